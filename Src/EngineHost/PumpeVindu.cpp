#include "EngineHost/PumpeVindu.hpp"

#include "EngineHost/Grenser.hpp"
#include "EngineHost/Intern.hpp"
#include "EngineHost/Linjekoe.hpp"
#include "EngineHost/RaskMotor.hpp"
#include "Shared/Logg.hpp"

#include <cassert>
#include <memory>
#include <string>

namespace PythonVert {

using namespace Intern;

namespace {

constexpr wchar_t kKlasse[] = L"SkarvlinPumpe";
constexpr UINT_PTR kTidtaker = 1;
constexpr UINT kTidtakerPeriode = 1000;

HWND pumpeVindu = nullptr;
DWORD uiTraad = 0;

// The class belongs to the host program, which outlives the add-on.
HINSTANCE VertsModul() {
    return GetModuleHandleW(nullptr);
}

// Lines served per wake-up before the handler leaves the rest to a new one,
// so that a flood of lines still lets the thread's other messages through.
constexpr int kLinjerPerVekking = 256;

bool ErKanalLinje(UINT m) {
    return m == kImportLinje || m == kInnloggingLinje || m == kLokalLinje;
}
bool ErKanalSlutt(UINT m) {
    return m == kImportSlutt || m == kInnloggingSlutt || m == kLokalSlutt;
}

// The line message of the source that this end message ends.
UINT LinjeMeldingFor(UINT slutt) {
    switch (slutt) {
    case kImportSlutt:
        return kImportLinje;
    case kInnloggingSlutt:
        return kInnloggingLinje;
    case kLokalSlutt:
        return kLokalLinje;
    default:
        return kRaskLinje;
    }
}

void Lever(UINT linjeMelding, const KoetLinje& linje) {
    if (linjeMelding == kRaskLinje) {
        RaskLinje(linje.generasjon, linje.tekst);
        return;
    }
    if (!linje.token) {
        LoggLinje("PUMPE (traad " + std::to_string(GetCurrentThreadId()) + "): " + linje.tekst);
    }
    KanalLinje(linjeMelding, linje.tekst);
}

// Serves the source's queued lines in their order, taking each out before
// its receiver runs: a receiver that pumps messages (the native import does)
// serves the following lines from its own call, and this loop goes on after
// them, so no line comes twice or is passed over. `alle`: up to the last,
// as the source's end message needs before the end goes out.
void Betjen(UINT linjeMelding, bool alle) {
    Linjekoe& koe = KoeFor(linjeMelding);
    KoetLinje linje;
    for (int n = 0; alle || n < kLinjerPerVekking; ++n) {
        if (!koe.Ta(linje)) {
            return;
        }
        Lever(linjeMelding, linje);
    }
    if (!koe.VekkIgjen(pumpeVindu)) {
        Betjen(linjeMelding, true);
    }
}

} // namespace

namespace Intern {

HWND PumpeVinduHandtak() {
    return pumpeVindu;
}

void PaaUiTraad() {
    assert(pumpeVindu == nullptr || GetCurrentThreadId() == uiTraad);
}

Linjekoe& KoeFor(UINT linjeMelding) {
    static Linjekoe import{kImportLinje};
    static Linjekoe innlogging{kInnloggingLinje};
    static Linjekoe lokal{kLokalLinje};
    static Linjekoe rask{kRaskLinje};
    switch (linjeMelding) {
    case kImportLinje:
        return import;
    case kInnloggingLinje:
        return innlogging;
    case kLokalLinje:
        return lokal;
    default:
        assert(linjeMelding == kRaskLinje);
        return rask;
    }
}

} // namespace Intern

bool SikrePumpeVindu() {
    if (pumpeVindu != nullptr) {
        return true;
    }
    WNDCLASSEXW klasse{};
    klasse.cbSize = sizeof(klasse);
    klasse.lpfnWndProc = &PumpeVinduProc;
    klasse.hInstance = VertsModul();
    klasse.lpszClassName = kKlasse;
    RegisterClassExW(&klasse); // a class that already exists is used as it is
    if (!AktiveGrenser().hindrePumpeVindu) {
        pumpeVindu =
            CreateWindowExW(0, kKlasse, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, VertsModul(), nullptr);
    }
    if (pumpeVindu != nullptr) {
        uiTraad = GetCurrentThreadId();
        SetTimer(pumpeVindu, kTidtaker, kTidtakerPeriode, nullptr);
    }
    LoggLinje("SikrePumpeVindu: opprettet paa traad " + std::to_string(GetCurrentThreadId()));
    return pumpeVindu != nullptr;
}

LRESULT CALLBACK PumpeVinduProc(HWND vindu, UINT melding, WPARAM w, LPARAM l) {
    if (melding == WM_TIMER && w == kTidtaker) {
        SjekkRaskeFrister();
        return 0;
    }
    if (melding == kRaskLinje || ErKanalLinje(melding)) {
        Betjen(melding, false); // a wake-up: the lines wait in the source's queue
        return 0;
    }
    // An end goes out after every line its source queued before it, also
    // those whose wake-up is still to come or could not be posted.
    if (melding == kRaskSlutt) {
        Betjen(kRaskLinje, true);
        RaskSlutt(static_cast<std::uint32_t>(w));
        return 0;
    }
    if (ErKanalSlutt(melding)) {
        Betjen(LinjeMeldingFor(melding), true);
        KanalSlutt(melding, static_cast<int>(static_cast<std::uint32_t>(w)));
        return 0;
    }
    return DefWindowProcW(vindu, melding, w, l);
}

void StoppAlleProsesser() {
    StoppRaskMotor();
    StoppKanaler();
    if (pumpeVindu != nullptr) {
        MSG msg;
        while (PeekMessageW(&msg, pumpeVindu, kForsteMelding, kSisteMelding, PM_REMOVE)) {
        }
        DestroyWindow(pumpeVindu); // its timer goes with it
        pumpeVindu = nullptr;
        uiTraad = 0;
    }
    // A class left behind would point into this module after it is unloaded,
    // and a second load would create its window with that dead procedure.
    UnregisterClassW(kKlasse, VertsModul());
    // The readers are joined: what they queued is never served, and a
    // source's next line must post its wake-up again.
    for (const UINT m : {kImportLinje, kInnloggingLinje, kLokalLinje, kRaskLinje}) {
        KoeFor(m).Toem();
    }
    NullstillRaskMotor();
}

} // namespace PythonVert
