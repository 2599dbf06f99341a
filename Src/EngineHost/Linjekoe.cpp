/*
 * Passes lines between threads under one lock, with vekket_ limiting the wake-ups. Legg sets it
 * and posts; Ta clears it only on finding the queue empty, so whoever stops earlier must call
 * VekkIgjen.
 */
#include "EngineHost/Linjekoe.hpp"

#include "EngineHost/Intern.hpp"

#include <mutex>
#include <utility>

namespace PythonVert::Intern {

void Linjekoe::Legg(HWND vindu, KoetLinje linje, const std::atomic<bool>& stopp) {
    bool vekk = false;
    {
        std::lock_guard<SrwLaas> vakt(laas_);
        linjer_.push_back(std::move(linje));
        vekk = !vekket_;
        vekket_ = true;
    }
    // Posted outside the lock, because the retry may sleep while the UI thread needs the lock in
    // Ta.
    if (vekk && !PostTilDetNaar(vindu, vekkemelding_, 0, 0, stopp)) {
        std::lock_guard<SrwLaas> vakt(laas_);
        vekket_ = false;
    }
}

bool Linjekoe::Ta(KoetLinje& ut) {
    std::lock_guard<SrwLaas> vakt(laas_);
    if (linjer_.empty()) {
        vekket_ = false;
        return false;
    }
    ut = std::move(linjer_.front());
    linjer_.pop_front();
    return true;
}

bool Linjekoe::VekkIgjen(HWND vindu) {
    return Post(vindu, vekkemelding_, 0, 0);
}

void Linjekoe::Toem() {
    // Declared before the lock guard, so the old lines are freed after the lock is released.
    std::deque<KoetLinje> bort;
    std::lock_guard<SrwLaas> vakt(laas_);
    bort.swap(linjer_);
    vekket_ = false;
}

std::size_t Linjekoe::Lengde() {
    std::lock_guard<SrwLaas> vakt(laas_);
    return linjer_.size();
}

} // namespace PythonVert::Intern
