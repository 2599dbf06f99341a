#include "EngineHost/PumpeVindu.hpp"

#include "EngineHost/Grenser.hpp"
#include "EngineHost/Intern.hpp"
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

bool ErKanalLinje(UINT m) {
    return m == kImportLinje || m == kInnloggingLinje || m == kLokalLinje;
}
bool ErKanalSlutt(UINT m) {
    return m == kImportSlutt || m == kInnloggingSlutt || m == kLokalSlutt;
}

} // namespace

namespace Intern {

HWND PumpeVinduHandtak() {
    return pumpeVindu;
}

void PaaUiTraad() {
    assert(pumpeVindu == nullptr || GetCurrentThreadId() == uiTraad);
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
    if (melding == kRaskLinje) {
        RaskLinje(static_cast<std::uint32_t>(w), reinterpret_cast<std::string*>(l));
        return 0;
    }
    if (melding == kRaskSlutt) {
        RaskSlutt(static_cast<std::uint32_t>(w));
        return 0;
    }
    if (ErKanalLinje(melding)) {
        auto* linje = reinterpret_cast<std::string*>(l);
        if (linje == nullptr) {
            return 0;
        }
        if (!ErTokenLinje(*linje)) {
            LoggLinje("PUMPE (traad " + std::to_string(GetCurrentThreadId()) + "): " + *linje);
        }
        KanalLinje(melding, linje); // frees the copy
        return 0;
    }
    if (ErKanalSlutt(melding)) {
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
            if (ErKanalLinje(msg.message) || msg.message == kRaskLinje) {
                delete reinterpret_cast<std::string*>(msg.lParam);
            }
        }
        DestroyWindow(pumpeVindu); // its timer goes with it
        pumpeVindu = nullptr;
        uiTraad = 0;
    }
    // A class left behind would point into this module after it is unloaded,
    // and a second load would create its window with that dead procedure.
    UnregisterClassW(kKlasse, VertsModul());
    NullstillRaskMotor();
}

} // namespace PythonVert
