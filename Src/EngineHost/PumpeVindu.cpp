#include "EngineHost/PumpeVindu.hpp"

#include <windows.h>

namespace PythonVert {
namespace {

constexpr wchar_t kKlasse[] = L"SkarvlinPumpeVindu";
constexpr UINT_PTR kTidtaker = 1;

HWND pumpeVindu = nullptr;

LRESULT CALLBACK PumpeProsedyre(HWND vindu, UINT melding, WPARAM w, LPARAM l) {
    return DefWindowProcW(vindu, melding, w, l);
}

HINSTANCE EgenModul() {
    HMODULE modul = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PumpeProsedyre), &modul);
    return modul;
}

} // namespace

GSErrCode SikrePumpeVindu() {
    if (pumpeVindu != nullptr) {
        return 0;
    }
    WNDCLASSEXW klasse{};
    klasse.cbSize = sizeof(klasse);
    klasse.lpfnWndProc = &PumpeProsedyre;
    klasse.hInstance = EgenModul();
    klasse.lpszClassName = kKlasse;
    RegisterClassExW(&klasse);
    pumpeVindu = CreateWindowExW(0, kKlasse, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, klasse.hInstance, nullptr);
    if (pumpeVindu == nullptr) {
        return static_cast<GSErrCode>(0x81060001u);
    }
    SetTimer(pumpeVindu, kTidtaker, 1000, nullptr);
    return 0;
}

void StoppAlleProsesser() {
    if (pumpeVindu != nullptr) {
        KillTimer(pumpeVindu, kTidtaker);
        DestroyWindow(pumpeVindu);
        pumpeVindu = nullptr;
    }
    UnregisterClassW(kKlasse, EgenModul());
}

} // namespace PythonVert
