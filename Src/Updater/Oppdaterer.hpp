// The background updater: one update run per add-on load on a thread of its
// own, and the status record that the panel reads. The run never calls the
// host; what it installs takes over at the next Archicad start.
#pragma once

#include "Updater/Installasjon.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// UI thread. Starts the updater thread once per add-on load; a thread that
// the system refuses raises std::system_error, and no later call retries.
void StartOppdaterer();

// UI thread, at unload: asks the run to stop, breaks off its open requests
// and its unpacking, and waits for it: the run returns from a download or an
// unpacking at once and stops at its next check.
void StoppOppdaterer();

// The status as the bridge's `hentOppdatering` answers it:
// {"status":...,"apx_klar":...,"motor_klar":...,"detalj":...}. Any thread.
std::string OppdateringsstatusJson();

// A JSON string literal of the text: quotes and backslashes escaped, bytes
// below 0x20 dropped, everything else copied.
std::string RenJsonStreng(const std::string& tekst);

// Sets the status, and the detail when `detalj` is not empty.
void SettStatus(const std::string& status, const std::string& detalj);

// Where and how a run works. The defaults are the add-on's own.
struct Oppdateringsoppsett {
    std::wstring modulsti;                            // "": the running module
    std::wstring mutexNavn = L"Local\\SkarvlinOppdaterer"; // keeps runs of one logon session apart
    std::function<void(Stoppunkt)> vedSjekk;          // tests: sees each stop check
    std::uint32_t tarFristMs = 120000;
    std::function<std::int64_t()> klokke;             // tests: seconds since 1970; empty: the system clock
};

// One update run (the thread's body, without its exception guard). Its
// requests go through `avbrudd`, so that a stop from another thread breaks
// off a download at once; the form without one only reads the flag.
void OppdaterHvisNy(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stopp, HttpAvbrudd& avbrudd);
void OppdaterHvisNy(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stopp);

// The thread's body: the run, with every exception turned into "ingen".
void OppdatererTraad(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stopp, HttpAvbrudd& avbrudd);
void OppdatererTraad(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stopp);

// For tests, before StartOppdaterer: the set-up the thread's run uses.
void SettOppdateringsoppsett(const Oppdateringsoppsett& oppsett);
// For tests, after StoppOppdaterer: the updater as at load (status "ingen",
// thread neither started nor stopped, the add-on's own set-up).
void NullstillOppdaterer();
