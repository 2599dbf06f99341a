// The engine host's time and size limits and its clock, in one place so that
// tests can shrink them: a deadline test then takes milliseconds, not minutes.
// Production code only reads them. Tests change them only while no engine
// process runs, and put them back with NullstillGrenser.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace PythonVert {

struct Grenser {
    std::uint64_t raskFristMs = 120000;       // per fast-engine request, from sending it
    std::uint64_t kanalFristMs = 1800000;     // per one-shot run (30 minutes)
    std::size_t maksLinje = 8388608;          // bytes of one output line, line feed not counted
    std::uint64_t maksTotal = 268435456;      // bytes of one one-shot run's output
    std::size_t maksVentende = 16;            // fast-engine requests waiting at once
    std::size_t maksForesporselLinje = 32768; // one request line, line feed included
    unsigned pollMs = 10;                     // the reader's sleep while the pipe is empty

    // Fault injection: the pump window cannot be made.
    bool hindrePumpeVindu = false;
    // Called by the pipe reader after it found the pipe empty, before it
    // decides whether the output has ended. Lets a test write at that moment.
    void (*vedTomPipe)() = nullptr;
};

Grenser& AktiveGrenser();

// Fault injection: the next this many posts to the pump window fail as posts
// to a full message queue do. Any thread.
std::atomic<int>& FeilendePoster();
void NullstillGrenser();

// The clock every deadline is measured with: milliseconds, like
// GetTickCount64. Any thread.
std::uint64_t Naa();
// Replaces the clock (nullptr puts GetTickCount64 back).
void SettKlokke(std::uint64_t (*klokke)());

} // namespace PythonVert
