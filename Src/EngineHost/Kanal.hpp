// The one-shot channels: import, sign-in and local package. Each runs at most
// one engine process at a time; its event lines and, last, the end line
// {"type":"ferdig","kode":c} reach the run's receiver on the UI thread.
#pragma once

#include "EngineHost/Handtak.hpp"
#include "EngineHost/Mottaker.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace PythonVert {

struct Kanal {
    Kanal(unsigned linjeMelding, unsigned sluttMelding)
        : linjeMelding(linjeMelding), sluttMelding(sluttMelding) {}

    std::atomic<bool> opptatt{false}; // claimed until its end message has been handled
    LinjeMottaker mottaker;           // UI thread only
    const unsigned linjeMelding;
    const unsigned sluttMelding;
    Handtak prosess; // duplicate of the running engine's handle, for cancelling
    std::thread arbeider;
    std::atomic<bool> stopp{false}; // the shutdown waits for the worker: it must not wait for a post
};

// UI thread. True: the engine runs and `mottaker` will get every event line
// and last one end line. False: nothing runs and `mottaker` is never called.
bool KjorImport(const std::vector<std::wstring>& argumenter, const std::string& inndata,
                LinjeMottaker mottaker);
bool KjorInnlogging(const std::vector<std::wstring>& argumenter, const std::string& inndata,
                    LinjeMottaker mottaker);
bool KjorLokal(const std::vector<std::wstring>& argumenter, const std::string& inndata,
               LinjeMottaker mottaker);

// UI thread. Ends the channel's engine with exit code 1 when one runs; the
// run then ends as usual.
void AvbrytImport();
void AvbrytInnlogging();

// UI thread. The common body of the three start functions.
bool KjorAsyncKanal(Kanal& kanal, const std::vector<std::wstring>& argumenter, const std::string& inndata,
                    LinjeMottaker mottaker);

// Whether the channel is claimed (a run is under way or its end not yet handled).
bool ImportOpptatt();
bool InnloggingOpptatt();
bool LokalOpptatt();

} // namespace PythonVert
