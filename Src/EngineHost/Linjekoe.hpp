// Lines from one source's reader thread to the UI thread. The reader appends
// and wakes the pump window only when no wake-up is outstanding; the window
// takes the lines out one at a time. Under load one message carries many
// lines: a posted message and its dispatch cost more than relaying a line.
#pragma once

#include "Shared/SrwLaas.hpp"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace PythonVert::Intern {

struct KoetLinje {
    std::string tekst;
    std::uint32_t generasjon = 0; // the fast engine's at reading; 0 on the channels
    bool token = false;           // the reader's BarerToken answer, so that it is asked once
};

class Linjekoe {
public:
    explicit Linjekoe(UINT vekkemelding) : vekkemelding_(vekkemelding) {}
    Linjekoe(const Linjekoe&) = delete;
    Linjekoe& operator=(const Linjekoe&) = delete;

    // Reader thread. Appends the line, and posts the wake-up when none is
    // outstanding; a failed post is tried again until it succeeds, `stopp`
    // is set or the window is gone. Lines are never dropped here: one whose
    // wake-up could not be posted is still taken out by the next wake-up or
    // by the source's end.
    void Legg(HWND vindu, KoetLinje linje, const std::atomic<bool>& stopp);

    // UI thread. The oldest line; false when there is none, and the next
    // line appended posts a wake-up again.
    bool Ta(KoetLinje& ut);

    // UI thread, for a handler that stops with lines left: posts a wake-up
    // that serves them later. False when the post failed; the lines are
    // then the caller's to serve now.
    bool VekkIgjen(HWND vindu);

    // UI thread, when no reader of this source runs any more (shutdown):
    // throws the lines away and forgets the outstanding wake-up.
    void Toem();

    std::size_t Lengde();

private:
    SrwLaas laas_;
    std::deque<KoetLinje> linjer_;
    bool vekket_ = false; // a wake-up is posted and has not yet found the queue empty
    const UINT vekkemelding_;
};

// The pump window's queue of the source whose line message this is: a
// channel's or the fast engine's. Any thread.
Linjekoe& KoeFor(UINT linjeMelding);

} // namespace PythonVert::Intern
