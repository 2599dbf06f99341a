/*
 * Keeps the single set of limits, the fault counter and the clock pointer behind their accessors.
 */
#include "EngineHost/Grenser.hpp"

#include <windows.h>

#include <atomic>

namespace PythonVert {
namespace {

Grenser aktive;

std::uint64_t SystemKlokke() {
    return GetTickCount64();
}

std::atomic<std::uint64_t (*)()> klokka{&SystemKlokke};

std::atomic<int> feilendePoster{0};

} // namespace

Grenser& AktiveGrenser() {
    return aktive;
}

std::atomic<int>& FeilendePoster() {
    return feilendePoster;
}

void NullstillGrenser() {
    // The clock is not reset here; SettKlokke(nullptr) does that.
    aktive = Grenser{};
    feilendePoster = 0;
}

std::uint64_t Naa() {
    return klokka.load()();
}

void SettKlokke(std::uint64_t (*klokke)()) {
    // Null is replaced before storing, so Naa can call the pointer unchecked.
    klokka.store(klokke != nullptr ? klokke : &SystemKlokke);
}

} // namespace PythonVert
