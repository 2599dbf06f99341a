// Benchmark of the engine host: the round trip of one fast-engine request
// against the stand-in engine's server mode, and the throughput of event
// lines from an engine process through the pipe, the reader thread and the
// pump window to the line receiver on the UI thread.
//
// For the throughput the program runs itself as the engine: started with
// "--skriv-linjer N BYTES" it writes N JSON event lines of about BYTES bytes
// each and ends.
#include "EngineHost/Intern.hpp"
#include "EngineHost/Kanal.hpp"
#include "EngineHost/Prosess.hpp"
#include "EngineHost/PumpeVindu.hpp"
#include "EngineHost/RaskMotor.hpp"
#include "EngineHost/VertKonfig.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "Shared/Tokenlinje.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Klokke = std::chrono::steady_clock;

std::wstring EgenSti() {
    wchar_t sti[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, sti, MAX_PATH);
    return std::wstring(sti, n);
}

int SkrivLinjer(long antall, long bytes) {
    HANDLE ut = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string fyll(static_cast<std::size_t>(std::max(0L, bytes - 40)), 'x');
    std::string blokk;
    for (long i = 0; i < antall; ++i) {
        blokk += "{\"type\":\"progress\",\"n\":" + std::to_string(i) + ",\"d\":\"" + fyll + "\"}\n";
        if (blokk.size() >= 65536 || i + 1 == antall) {
            DWORD skrevet = 0;
            WriteFile(ut, blokk.data(), static_cast<DWORD>(blokk.size()), &skrevet, nullptr);
            blokk.clear();
        }
    }
    return 0;
}

bool Pump(const std::function<bool()>& ferdig, unsigned ms) {
    const ULONGLONG slutt = GetTickCount64() + ms;
    while (!ferdig()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        if (ferdig()) {
            break;
        }
        if (GetTickCount64() >= slutt) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

void Konfigurer(const std::wstring& mappe, const std::wstring& program) {
    std::filesystem::create_directories(std::filesystem::path(mappe) / L"Skarvlin");
    const std::string tekst = "vert_exe=" + BredTilUtf8Strikt(program) + "\n";
    FILE* f = _wfopen((mappe + L"\\Skarvlin\\vert.cfg").c_str(), L"wb");
    fwrite(tekst.data(), 1, tekst.size(), f);
    fclose(f);
    PythonVert::NullstillVertKonfig();
}

double Persentil(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void RundTur(const std::wstring& bin) {
    Konfigurer(_wgetenv(L"APPDATA"), bin + L"\\SkarvlinVert.exe");
    const std::vector<std::wstring> args = {
        PythonVert::kVertSkript, L"--json",        L"--server", L"https://bench",
        L"--versjon-sjekk",      L"--naavaerende", L"0.10.1",   L"--token-stdin"};
    auto enGang = [&](bool& ok) {
        bool ferdig = false;
        int kode = -1;
        const auto start = Klokke::now();
        ok = PythonVert::KjorRask(
            args, "bench-token", [](const std::string&) {},
            [&](int k) {
                kode = k;
                ferdig = true;
            });
        ok = ok && Pump([&] { return ferdig; }, 20000) && kode == 0;
        return std::chrono::duration<double, std::micro>(Klokke::now() - start).count();
    };
    bool ok = false;
    const double forste = enGang(ok);
    if (!ok) {
        std::printf("fast engine: the first request failed\n");
        return;
    }
    std::vector<double> tider;
    for (int i = 0; i < 300 && ok; ++i) {
        tider.push_back(enGang(ok));
    }
    if (!ok) {
        std::printf("fast engine: a request failed\n");
        return;
    }
    double sum = 0;
    for (double t : tider) {
        sum += t;
    }
    std::printf("fast engine round trip (\"--versjon-sjekk\", %zu requests one after the other):\n",
                tider.size());
    std::printf("  first request incl. engine start: %.0f us\n", forste);
    std::printf("  median %.0f us, mean %.0f us, p95 %.0f us, min %.0f us\n", Persentil(tider, 0.5),
                sum / static_cast<double>(tider.size()), Persentil(tider, 0.95), Persentil(tider, 0.0));

    // Sixteen at once: how long until all have their exit code.
    int igjen = 16;
    const auto start = Klokke::now();
    for (int i = 0; i < 16; ++i) {
        PythonVert::KjorRask(
            args, "bench-token", [](const std::string&) {}, [&](int) { --igjen; });
    }
    Pump([&] { return igjen == 0; }, 20000);
    std::printf("  16 requests at once: all ended after %.0f us\n",
                std::chrono::duration<double, std::micro>(Klokke::now() - start).count());
    PythonVert::StoppRaskMotor();
}

// Event lines from an engine process through the pipe, the reader thread
// and the pump window to the import channel's receiver on this thread.
void Gjennomstromning(const char* hva, const std::wstring& program, const std::vector<std::wstring>& args) {
    Konfigurer(_wgetenv(L"APPDATA"), program);
    long mottatt = 0;
    std::size_t bytesMottatt = 0;
    bool ferdig = false;
    const auto start = Klokke::now();
    const bool ok = PythonVert::KjorImport(args, "", [&](const std::string& linje) {
        if (linje.rfind("{\"type\":\"ferdig\"", 0) == 0) {
            ferdig = true;
            return;
        }
        ++mottatt;
        bytesMottatt += linje.size() + 1;
    });
    if (!ok || !Pump([&] { return ferdig; }, 600000)) {
        std::printf("throughput: the run failed\n");
        return;
    }
    const double s = std::chrono::duration<double>(Klokke::now() - start).count();
    std::printf("event lines engine -> UI receiver, %s: %ld lines in %.2f s, %.0f lines/s, %.2f MiB/s\n", hva,
                mottatt, s, static_cast<double>(mottatt) / s,
                static_cast<double>(bytesMottatt) / s / 1048576.0);
}

// The pipe reader alone, on an in-process pipe with a writer thread: what
// the reading and cutting cost without the process, the log and the posts.
// The pipe has the engine output pipe's buffer.
void BareLeseren(long antall, long bytes) {
    HANDLE lese = nullptr, skrive = nullptr;
    CreatePipe(&lese, &skrive, nullptr, PythonVert::kUtdataBuffer);
    std::string fyll(static_cast<std::size_t>(std::max(0L, bytes - 40)), 'x');
    std::thread skriver([&] {
        std::string blokk;
        for (long i = 0; i < antall; ++i) {
            blokk += "{\"type\":\"progress\",\"n\":" + std::to_string(i) + ",\"d\":\"" + fyll + "\"}\n";
            if (blokk.size() >= 65536 || i + 1 == antall) {
                DWORD n = 0;
                WriteFile(skrive, blokk.data(), static_cast<DWORD>(blokk.size()), &n, nullptr);
                blokk.clear();
            }
        }
        CloseHandle(skrive);
    });
    long mottatt = 0;
    const auto start = Klokke::now();
    PythonVert::LesLinjer(
        lese, [&](const std::string&) { ++mottatt; }, nullptr, 0);
    const double s = std::chrono::duration<double>(Klokke::now() - start).count();
    skriver.join();
    CloseHandle(lese);
    std::printf("pipe reader alone, %ld lines of %ld bytes: %.0f lines/s, %.1f MiB/s\n", mottatt, bytes,
                static_cast<double>(mottatt) / s,
                static_cast<double>(mottatt) * static_cast<double>(bytes) / s / 1048576.0);
}

// One plugin-log line, for scale: every relayed channel line is logged twice.
void LoggLinjen() {
    const int antall = 5000;
    const auto start = Klokke::now();
    for (int i = 0; i < antall; ++i) {
        LoggLinje("CLI> {\"type\":\"progress\",\"n\":" + std::to_string(i) + "}");
    }
    const double us = std::chrono::duration<double, std::micro>(Klokke::now() - start).count() / antall;
    std::printf("one plugin-log line: %.0f us\n", us);
}

// What one relayed channel line costs at each step, apart: the worker's
// token check, the log line that the worker and the pump window each make, and the
// post from a worker thread to a window with its dispatch on this thread (a
// bare message to a window of the bench's own, so that only the message
// queue is measured).
std::atomic<long> bareMottatt{0};
LRESULT CALLBACK BarVindu(HWND vindu, UINT melding, WPARAM w, LPARAM l) {
    if (melding == WM_APP + 1) {
        delete reinterpret_cast<std::string*>(l);
        ++bareMottatt;
        return 0;
    }
    return DefWindowProcW(vindu, melding, w, l);
}

void StegForSteg() {
    const std::string linje100 = "{\"type\":\"progress\",\"n\":12345,\"d\":\"" + std::string(60, 'x') + "\"}";
    const std::string linje4k =
        "{\"type\":\"progress\",\"n\":12345,\"d\":\"" + std::string(4056, 'x') + "\"}";
    auto perLinje = [](int antall, const std::function<void()>& steg) {
        const auto start = Klokke::now();
        for (int i = 0; i < antall; ++i) {
            steg();
        }
        return std::chrono::duration<double, std::micro>(Klokke::now() - start).count() / antall;
    };
    bool token = false;
    std::printf(
        "steps of one relayed line (us per line; the worker makes the token check, the worker and the "
        "pump window each write a log line):\n");
    std::printf("  token check, 100 / 4,096 bytes: %.1f / %.1f\n",
                perLinje(20000, [&] { token ^= BarerToken(linje100); }),
                perLinje(5000, [&] { token ^= BarerToken(linje4k); }));
    std::printf("  log line, 100 / 4,096 bytes: %.1f / %.1f\n",
                perLinje(5000, [&] { LoggLinje("CLI> " + linje100); }),
                perLinje(2000, [&] { LoggLinje("CLI> " + linje4k); }));

    WNDCLASSEXW klasse{};
    klasse.cbSize = sizeof(klasse);
    klasse.lpfnWndProc = &BarVindu;
    klasse.hInstance = GetModuleHandleW(nullptr);
    klasse.lpszClassName = L"SkarvlinBenchBar";
    RegisterClassExW(&klasse);
    HWND vindu = CreateWindowExW(0, klasse.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 klasse.hInstance, nullptr);
    const long antall = 20000;
    bareMottatt = 0;
    const auto start = Klokke::now();
    std::thread poster([&] {
        for (long i = 0; i < antall; ++i) {
            auto* kopi = new std::string(linje100);
            while (!PostMessageW(vindu, WM_APP + 1, 0, reinterpret_cast<LPARAM>(kopi))) {
                Sleep(1);
            }
        }
    });
    Pump([&] { return bareMottatt.load() == antall; }, 600000);
    const double s = std::chrono::duration<double>(Klokke::now() - start).count();
    poster.join();
    std::printf(
        "  post from a thread and dispatch here, bare message with a heap copy: %.1f (%.0f messages/s)\n",
        s * 1e6 / antall, antall / s);
    MSG msg;
    const double tomTitt = perLinje(5000, [&] { PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); });
    std::printf("  one look into an empty message queue: %.1f\n", tomTitt);
    DestroyWindow(vindu);
    UnregisterClassW(klasse.lpszClassName, klasse.hInstance);
    if (token) {
        std::printf("(a progress line read as a token line)\n");
    }
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc >= 4 && std::wstring(argv[1]) == L"--skriv-linjer") {
        return SkrivLinjer(std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10));
    }
    LocalFree(argv);

    // A private data folder: the plugin log and the configuration go there.
    const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                       (L"skarvlin-bench-engine-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(data);
    SetEnvironmentVariableW(L"APPDATA", data.wstring().c_str());
    SetEnvironmentVariableW(L"SKARVLIN_STANDIN_LOGG", nullptr);
    const std::wstring self = EgenSti();
    const std::wstring bin = self.substr(0, self.find_last_of(L"\\/"));

    PythonVert::SikrePumpeVindu();
    RundTur(bin);
    Gjennomstromning("stand-in engine, 1,000-byte lines", bin + L"\\SkarvlinVert.exe",
                     {PythonVert::kVertSkript, L"--json", L"--server", L"standin:mye=20000000/https://bench",
                      L"--lokale"});
    Gjennomstromning("this program as engine, 100-byte lines", self,
                     {PythonVert::kVertSkript, L"--skriv-linjer", L"20000", L"100"});
    Gjennomstromning("this program as engine, 4,096-byte lines", self,
                     {PythonVert::kVertSkript, L"--skriv-linjer", L"5000", L"4096"});
    LoggLinjen();
    StegForSteg();
    BareLeseren(200000, 100);
    BareLeseren(20000, 4096);
    PythonVert::StoppAlleProsesser();

    // The log holds its file open; Wine deletes a held file only when it
    // closes, and remove_all would go round it for ever.
    LukkLogg();
    std::error_code feil;
    std::filesystem::remove_all(data, feil);
    return 0;
}
