// Stand-in installer core. Run as the setup program runs the real one
// ("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /LOG="<path>""), it writes its
// log in the real core's line format while it places its files, keeping the
// log open for writing with read sharing only, and ends with a chosen exit
// code, or never. A run that is not very silent would show a wizard, which
// cannot be answered here: it ends at once with exit code 2 and writes no
// log.
//
// Its record names the FNV-1a hash of its own program file ("egen_fnv"), so
// that a test can tell which bytes ran after the file itself is gone.
//
// A test steers it through the JSON file named by SKARVLIN_KJERNE_SKRIPT:
//   "opptak": a file where it records its command line and process id,
//   "mappe": where the files go (default: the local application data folder
//            followed by "\Skarvlin-standin"),
//   "filer": how many files (default 12), "apx_ved": the number of the file
//            that is "Skarvlin.apx" (1-based; 0 for none; default 10),
//   "tempo_ms": the pause after each file (default 20),
//   "uten_lf": the log's last line gets no line feed,
//   "uten_logg": it writes no log, as a core that fails before it opens one,
//   "kode": the exit code (0 to 4294967295) or "aldri" (wait until ended).
#include "Utf8.hpp"

#include <windows.h>
#include <shellapi.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using StandinTekst::Utf16;
using StandinTekst::Utf8;

std::string LesFil(const std::wstring& sti) {
    std::string tekst;
    HANDLE f = CreateFileW(sti.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return tekst;
    char buf[4096];
    DWORD lest = 0;
    while (ReadFile(f, buf, sizeof buf, &lest, nullptr) && lest > 0) tekst.append(buf, lest);
    CloseHandle(f);
    return tekst;
}

void SkrivHele(HANDLE f, const std::string& tekst) {
    DWORD skrevet = 0;
    WriteFile(f, tekst.data(), static_cast<DWORD>(tekst.size()), &skrevet, nullptr);
}

std::string Tidsstempel() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u   ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return buf;
}

struct Oppsett {
    std::wstring opptak;
    std::wstring mappe;
    int filer = 12;
    int apxVed = 10;
    DWORD tempoMs = 20;
    bool utenLf = false;
    bool utenLogg = false;
    bool aldri = false;
    DWORD kode = 0;
};

Oppsett LesOppsett() {
    Oppsett o;
    wchar_t buf[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH);
    o.mappe = (n > 0 && n < MAX_PATH ? std::wstring(buf) : std::wstring(L"C:")) + L"\\Skarvlin-standin";
    n = GetEnvironmentVariableW(L"SKARVLIN_KJERNE_SKRIPT", buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return o;
    std::string tekst = LesFil(buf);
    rapidjson::Document d;
    d.Parse(tekst.c_str(), tekst.size());
    if (d.HasParseError() || !d.IsObject()) return o;
    if (d.HasMember("opptak") && d["opptak"].IsString()) o.opptak = Utf16(d["opptak"].GetString());
    if (d.HasMember("mappe") && d["mappe"].IsString()) o.mappe = Utf16(d["mappe"].GetString());
    if (d.HasMember("filer") && d["filer"].IsInt()) o.filer = d["filer"].GetInt();
    if (d.HasMember("apx_ved") && d["apx_ved"].IsInt()) o.apxVed = d["apx_ved"].GetInt();
    if (d.HasMember("tempo_ms") && d["tempo_ms"].IsUint()) o.tempoMs = d["tempo_ms"].GetUint();
    if (d.HasMember("uten_lf") && d["uten_lf"].IsBool()) o.utenLf = d["uten_lf"].GetBool();
    if (d.HasMember("uten_logg") && d["uten_logg"].IsBool()) o.utenLogg = d["uten_logg"].GetBool();
    if (d.HasMember("kode")) {
        const auto& k = d["kode"];
        if (k.IsString() && std::string(k.GetString()) == "aldri") o.aldri = true;
        if (k.IsUint()) o.kode = k.GetUint();
    }
    return o;
}

std::string EgenFnv() {
    wchar_t sti[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, sti, MAX_PATH);
    return StandinTekst::Fnv64(LesFil(std::wstring(sti, n)));
}

void Registrer(const Oppsett& o, const std::vector<std::wstring>& argv) {
    if (o.opptak.empty()) return;
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    w.StartObject();
    w.Key("pid");
    w.Uint(GetCurrentProcessId());
    w.Key("argv");
    w.StartArray();
    for (const auto& a : argv) w.String(Utf8(a).c_str());
    w.EndArray();
    w.Key("kommandolinje");
    w.String(Utf8(GetCommandLineW()).c_str());
    w.Key("egen_fnv");
    w.String(EgenFnv().c_str());
    w.EndObject();
    HANDLE f = CreateFileW(o.opptak.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    SkrivHele(f, std::string(b.GetString(), b.GetSize()) + "\n");
    CloseHandle(f);
}

bool ErBryter(const std::wstring& a, const wchar_t* bryter) { return lstrcmpiW(a.c_str(), bryter) == 0; }

}  // namespace

int wmain() {
    int antall = 0;
    LPWSTR* raa = CommandLineToArgvW(GetCommandLineW(), &antall);
    std::vector<std::wstring> argv;
    for (int i = 0; i < antall; ++i) argv.emplace_back(raa[i]);
    LocalFree(raa);
    Oppsett o = LesOppsett();
    Registrer(o, argv);

    bool veryStille = false;
    std::wstring logg;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::wstring& a = argv[i];
        if (ErBryter(a, L"/VERYSILENT")) veryStille = true;
        if (a.size() > 5 && CompareStringOrdinal(a.c_str(), 5, L"/LOG=", 5, TRUE) == CSTR_EQUAL) logg = a.substr(5);
    }
    if (!veryStille) return 2;

    HANDLE f = INVALID_HANDLE_VALUE;
    if (!logg.empty() && !o.utenLogg) {
        f = CreateFileW(logg.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    }
    auto linje = [&](const std::string& tekst, bool lf = true) {
        if (f != INVALID_HANDLE_VALUE) SkrivHele(f, Tidsstempel() + tekst + (lf ? "\r\n" : ""));
    };
    linje("Log opened. (Time zone: UTC+01:00)");
    linje("Setup version: Inno Setup version 6.2.2");
    linje("Original Setup EXE: " + Utf8(argv.empty() ? std::wstring() : argv[0]));
    linje("Setup command line: " + Utf8(GetCommandLineW()));
    linje("Windows version: 10.0.19045  (NT platform: Yes)");
    linje("Starting the installation process.");
    CreateDirectoryW(o.mappe.c_str(), nullptr);
    for (int i = 1; i <= o.filer; ++i) {
        wchar_t navn[32];
        std::swprintf(navn, 32, L"fil-%04d.dat", i);
        std::wstring maal = o.mappe + L"\\" + (i == o.apxVed ? std::wstring(L"Skarvlin.apx") : std::wstring(navn));
        linje("-- File entry --");
        linje("Dest filename: " + Utf8(maal));
        linje("Installing the file.");
        HANDLE ut = CreateFileW(maal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ut != INVALID_HANDLE_VALUE) {
            SkrivHele(ut, Utf8(maal));
            CloseHandle(ut);
        }
        linje("Successfully installed the file.");
        if (o.tempoMs) Sleep(o.tempoMs);
    }
    if (o.aldri) Sleep(INFINITE);
    linje(o.kode == 0 ? "Installation process succeeded." : "Installation process failed.");
    linje("Log closed.", !o.utenLf);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    return static_cast<int>(o.kode);
}
