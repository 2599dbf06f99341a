// What the engine host's own files share and nobody else calls.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace PythonVert::Intern {

// Window messages of the pump window.
inline constexpr UINT kImportLinje = 0x81A5;
inline constexpr UINT kImportSlutt = 0x81A6;
inline constexpr UINT kInnloggingLinje = 0x81A7;
inline constexpr UINT kInnloggingSlutt = 0x81A8;
inline constexpr UINT kLokalLinje = 0x81A9;
inline constexpr UINT kLokalSlutt = 0x81AA;
inline constexpr UINT kRaskLinje = 0x81AD;
inline constexpr UINT kRaskSlutt = 0x81AE;
inline constexpr UINT kForsteMelding = 0x81A5;
inline constexpr UINT kSisteMelding = 0x81AE;

// The pump window's handle; null when there is none.
HWND PumpeVinduHandtak();

// Posts a message to the pump window; false when the post failed.
bool Post(HWND vindu, UINT melding, WPARAM w, LPARAM l);
// Posts and, while the post fails, tries again every few milliseconds until
// it succeeds, the window is gone or `stopp` is set. For the messages that end
// a run: without them a channel stays busy for ever.
bool PostTilDetNaar(HWND vindu, UINT melding, WPARAM w, LPARAM l, const std::atomic<bool>& stopp);

// UTF-16 to UTF-8 with invalid UTF-16 replaced by U+FFFD.
std::string BredTilUtf8(const std::wstring& tekst);

// Debug check that UI-thread-only code runs on the pump window's thread.
void PaaUiTraad();

// Handlers on the UI thread, called by the pump window's procedure, one
// queued line at a time.
void KanalLinje(UINT melding, const std::string& linje);
void KanalSlutt(UINT melding, int kode);
void RaskLinje(std::uint32_t generasjon, const std::string& linje);
void RaskSlutt(std::uint32_t generasjon);
void SjekkRaskeFrister();

// Shutdown steps, UI thread.
void StoppKanaler();
void NullstillRaskMotor();

} // namespace PythonVert::Intern
