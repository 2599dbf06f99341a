// State and steps shared by the setup program's files. UI thread only.
#pragma once

#include "Setup.hpp"

#include "WebView2Lag.hpp"

#include <string>

namespace skarvlin::setup::detail {

inline constexpr UINT_PTR kTimerArchicad = 1;   // every 1500 ms while Archicad is open
inline constexpr UINT_PTR kTimerFremdrift = 2;  // every 400 ms while the core runs
inline constexpr UINT_PTR kTimerForhandsvisning = 3;  // every 350 ms while a preview runs

struct Tilstand {
    const Plattform* plattform = nullptr;
    HINSTANCE instans = nullptr;
    HWND vindu = nullptr;
    bool forhandsvisning = false;
    int forventetAntallFiler = 2400;
    std::wstring archicadMappe;
    std::wstring archicadExe;
    // The core's log while the core runs, and after it failed, when the log
    // stays for the user; empty when there is none to open (or keep).
    std::wstring loggSti;
    // The run's own folder under the temporary folder, holding the written
    // core and its log, until both are tidied away; empty when nothing is left.
    std::wstring kjerneMappe;
    bool installerer = false;
    webview2::ICoreWebView2Controller* kontroller = nullptr;
    webview2::ICoreWebView2* visning = nullptr;
    HANDLE kjerne = nullptr;  // the running core, from its start until it has ended
    int simulerteSteg = 0;
};

// The running program's state; null outside KjorSetup, so that a late
// callback finds nothing to act on.
extern Tilstand* g_tilstand;

std::wstring Utf16(std::string_view tekst);
std::string Utf8(std::wstring_view tekst);

// The temporary folder, ending in a backslash.
std::wstring TempMappe();

// Sends {"type":<type>[,<nyttelast>]} to the page; nothing before the web view exists.
void SendMelding(const char* type, const std::string& nyttelast = {});
// "ac" with the Archicad state; answers whether Archicad was running.
bool SendArchicadTilstand();
void SendFeil(const std::string& melding);

// Writes RCDATA `nummer` byte for byte to `sti`; true when the resource
// exists, is not empty and was written whole.
bool SkrivRessurs(int nummer, const std::wstring& sti);

void StartInstallasjon();
void OppdaterFremdrift();
void SimulerFremdrift();
// Closes the core's process handle, stops the progress timers and tries once
// more to remove what the ended core left.
void AvsluttInstallasjon();

}  // namespace skarvlin::setup::detail
