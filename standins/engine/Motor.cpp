// clang-format off
// Stand-in for the outside import engine SkarvlinVert: a Windows console
// program that the engine host starts as the packaged program
// (SkarvlinVert.exe, flags only) or as the configured interpreter
// (python.exe, whose first argument is the script path, which must exist as a
// file relative to the working folder). It answers with one JSON object per
// output line, reads map packages (ZIP files, see make_sample_package.py) and
// can be made to misbehave in every way the host must survive.
//
// Scenarios
// =========
// Words are chosen per process by the environment variable
// SKARVLIN_STANDIN_SCENARIO (words separated by commas) and per run or
// request by any flag value of the form "standin:WORDS" or
// "standin:WORDS/VALUE" (VALUE, possibly empty, is then the flag's real value;
// e.g. --pakke "standin:vent=50,crlf/skarvlin-eksempel"). Both sets apply.
//
// | Word                | One-shot run                                   | Server mode (--tjener)                          |
// |---------------------|------------------------------------------------|-------------------------------------------------|
// | exit=N              | end with exit code N (any int, negative too)   | env: exit with N once the first request line    |
// |                     | after the normal output                        | has arrived, unanswered; request: the whole     |
// |                     |                                                | process exits with N when that request arrives  |
// |                     |                                                | (requests still waiting are never answered)     |
// | stille              | write no line at all; with heng, hang silently | the request writes no line (not even ferdig)    |
// | ingen-resultat      | leave out the result ("innlogget",             | the reply line is left out; "ferdig" follows    |
// |                     | "lokal_pakke", build data + "byggedata_klar")  |                                                 |
// | heng                | hang until killed after the first line         | env: read every request, answer none;           |
// |                     |                                                | request: hang after its first line (no ferdig;  |
// |                     |                                                | the process then never ends by itself)          |
// | ingen-svar          | -                                              | never answer this request (no line at all)      |
// | vent=MS             | sleep MS ms before each line                   | sleep MS ms before each line of the request     |
// | kode=N              | -                                              | "ferdig" carries "kode":N                       |
// | ferdig-uten-kode    | -                                              | "ferdig" without "kode"                         |
// | ferdig-kode-tekst   | -                                              | "ferdig" with "kode":"0"                        |
// | ferdig-kode-desimal | -                                              | "ferdig" with "kode":0.5                        |
// | ferdig-kode-stor    | -                                              | "ferdig" with "kode":2147483648                 |
// | ferdig-uten-fid     | -                                              | "ferdig" without "fid" (the request never ends) |
// | uten-fid            | -                                              | reply lines without "fid" ("ferdig" keeps it)   |
// | ukjent-fid          | -                                              | reply lines carry the request's id + "x"        |
// | avvis-tjener        | -                                              | env: refuse "--tjener" as an older engine does  |
// |                     |                                                | ("unrecognized arguments", exit 2)              |
// | slutt-lese          | -                                              | env: read the token, then stop reading input;   |
// |                     |                                                | request: stop reading after this request; the   |
// |                     |                                                | process stays alive until killed                |
// | crlf                | lines end with CR LF                           | lines end with CR LF                            |
// | uten-lf             | the last line has no final line feed (each     | -                                               |
// |                     | line feed is written with the next line)       |                                                 |
// | delt                | every line is written in three pieces, 5 ms    | the same                                        |
// |                     | apart                                          |                                                 |
// | lang=N              | first write one "info" line of exactly N bytes | the same, with "fid"                            |
// |                     | (line feed not counted), e.g. 8388608, 8388609 |                                                 |
// | tekst               | also write a text line, a JSON array line, a   | the same (the JSON lines carry "fid")           |
// |                     | JSON line with leading blanks and a JSON line  |                                                 |
// |                     | without "type"                                 |                                                 |
// | stderr              | every line goes to standard error              | the same                                        |
// | barnebarn           | start a grandchild (this program) that         | env: at start; request: when it arrives         |
// |                     | inherits the output and sleeps                 |                                                 |
// |                     | SKARVLIN_STANDIN_SOV_MS ms (default 60000)     |                                                 |
// | feil=KODE           | write {"type":"error","kode":KODE,...} in      | the same, then "ferdig" with kode 1 (or kode=N) |
// |                     | place of the result, exit 5 (or exit=N)        |                                                 |
// | token-odelagt       | "--logg-inn" writes its token line without the | -                                               |
// |                     | closing brace (not valid JSON)                 |                                                 |
// | uten-token          | "--logg-inn" writes no token line              | -                                               |
// | token-linje         | also write a "token" line (with the token of   | the same, with "fid"                            |
// |                     | SKARVLIN_STANDIN_NY_TOKEN) before the answer   |                                                 |
// | dobbel-klar         | the import writes "byggedata_klar" twice       | -                                               |
// | feil-saa-klar       | the import writes an "error" line, then goes   | -                                               |
// |                     | on to its plan, build data and "byggedata_klar"|                                                 |
// | nestet-token        | also write an "info" line whose member "data"  | the same, with "fid"                            |
// |                     | is {"type":"token","token":...} (that token)   |                                                 |
// | mye=BYTES           | first write "info" lines of 1,000 bytes each   | the same, with "fid"                            |
// |                     | until BYTES bytes are out                      |                                                 |
// | tell=N              | first write N "info" lines numbered "n":0..N-1 | the same, with "fid"                            |
// | etter-ferdig        | -                                              | one more reply line with the same "fid" after   |
// |                     |                                                | "ferdig"                                        |
// | krasj               | env: end at start as a crash does: recorded as | the same                                        |
// |                     | below, exit code 0xC0000005                    |                                                 |
//
// A crash of the stand-in (an unhandled exception, or the word krasj) writes
// "stand-in engine crashed: exception 0x..." to standard error and, with
// SKARVLIN_STANDIN_LOGG set, the file krasj-<pid>.txt beside the run records,
// so that the tests that started it can see how it ended.
//
// Other environment variables:
// | SKARVLIN_STANDIN_LOGG     | folder for a record of each run: kjoring-<start>-<pid>.json (<start>:    |
// |                           | the start time, 20 digits, so names sort in start order) with "program",  |
// |                           | "pid", "kommandolinje", "argv" (as the standard parser split them, the    |
// |                           | script path included in python mode), "arbeidsmappe", "skript", "tjener", |
// |                           | "stdin" (the bytes that arrived, as text), "stdin_slutt" (input ended),    |
// |                           | "foresporsler" (each request line), "exit" (the exit code the program     |
// |                           | chose, null while it runs or when it was killed). Rewritten whole after   |
// |                           | every change.                                                             |
// | SKARVLIN_STANDIN_PAKKER   | the account's packages: every *.zip in this folder (default: the folder   |
// |                           | "standin-pakker" beside the program)                                      |
// | SKARVLIN_STANDIN_NY_TOKEN | the token that "--logg-inn" hands out (default "standin-token-1")         |
// | SKARVLIN_STANDIN_SOV_MS   | the grandchild's sleep in ms                                              |
//
// | SKARVLIN_STANDIN_TJENESTE | the service state, a JSON file read at each request (default:             |
// |                           | %LOCALAPPDATA%\SkarvlinVertStandin\tjeneste.json): "nyeste" (the newest   |
// |                           | add-on release), "minimum" (the oldest the service still serves), "notat", |
// |                           | "url" for the version check, "avviste_tokens" (tokens refused as expired), |
// |                           | "vent_ms" (every request waits this long before it answers)               |
//
// Without a scenario the engine behaves: a token that is empty, begins with
// "ugyldig" or is listed in "avviste_tokens" is refused with a "token" error
// where a command needs one (the placement check and requests about a
// "lokal-" package need none);
// packages opened with "--lokal-import" are kept under
// %LOCALAPPDATA%\SkarvlinVertStandin\lokale and listed by "--lokale"; the
// import takes the build data and texture from the package (format:
// make_sample_package.py), applies "rydd_forrige", "erstatt_ids" and the
// "tema"/"lag" choices of innstillinger.json, and keeps the project's own
// georeferencing when georef.json shows a survey point. Settings sets and
// export orders live in the memory of one engine process.
// clang-format on

#include "Zip.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern const bool kPythonModus;

namespace Standin {
namespace {

// ---------------------------------------------------------------- text

std::string Utf8(const std::wstring& w) {
    if (w.empty()) {
        return {};
    }
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Bred(const std::string& s) {
    if (s.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// A JSON string literal; bytes from 0x80 up are copied as they are.
std::string Q(const std::string& s) {
    std::string ut = "\"";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            ut += "\\\"";
            break;
        case '\\':
            ut += "\\\\";
            break;
        case '\n':
            ut += "\\n";
            break;
        case '\r':
            ut += "\\r";
            break;
        case '\t':
            ut += "\\t";
            break;
        default:
            if (b < 0x20) {
                char hex[8];
                wsprintfA(hex, "\\u%04x", b);
                ut += hex;
            } else {
                ut += c;
            }
        }
    }
    return ut + "\"";
}

// Appends one element to a comma-separated list.
void LeggTilListe(std::string& liste, const std::string& element) {
    if (!liste.empty()) {
        liste += ',';
    }
    liste += element;
}

std::optional<std::wstring> Miljo(const wchar_t* navn) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(navn, buffer, 32768);
    if (n == 0 || n >= 32768) {
        return std::nullopt;
    }
    return std::wstring(buffer, n);
}

std::string Base64(const std::string& data) {
    static const char* tegn = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string ut;
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16 |
                           static_cast<unsigned char>(data[i + 1]) << 8 |
                           static_cast<unsigned char>(data[i + 2]);
        ut += tegn[v >> 18 & 63];
        ut += tegn[v >> 12 & 63];
        ut += tegn[v >> 6 & 63];
        ut += tegn[v & 63];
    }
    if (i + 1 == data.size()) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16;
        ut += tegn[v >> 18 & 63];
        ut += tegn[v >> 12 & 63];
        ut += "==";
    } else if (i + 2 == data.size()) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1])
                                                                           << 8;
        ut += tegn[v >> 18 & 63];
        ut += tegn[v >> 12 & 63];
        ut += tegn[v >> 6 & 63];
        ut += '=';
    }
    return ut;
}

std::string Sha256Hex(const std::string& data) {
    unsigned char digest[32] = {};
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
        return {};
    }
    const NTSTATUS s = BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                  static_cast<ULONG>(data.size()), digest, sizeof(digest));
    BCryptCloseAlgorithmProvider(alg, 0);
    if (s != 0) {
        return {};
    }
    std::string hex;
    for (const unsigned char b : digest) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    return hex;
}

std::string JsonAv(const rapidjson::Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string Streng(const rapidjson::Value& objekt, const char* navn) {
    if (!objekt.IsObject()) {
        return {};
    }
    const auto m = objekt.FindMember(navn);
    return m != objekt.MemberEnd() && m->value.IsString()
               ? std::string(m->value.GetString(), m->value.GetStringLength())
               : std::string();
}

std::optional<std::string> LesFil(const std::wstring& sti) {
    HANDLE h = CreateFileW(sti.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::string innhold;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
        innhold.append(buffer, n);
    }
    CloseHandle(h);
    return innhold;
}

// Writes a staging file beside the target and renames it over the target, so
// a reader never sees half a file.
bool SkrivFil(const std::wstring& sti, const std::string& innhold) {
    const std::wstring staging = sti + L".standin-" + std::to_wstring(GetCurrentProcessId());
    HANDLE h = CreateFileW(staging.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD skrevet = 0;
    const bool ok = WriteFile(h, innhold.data(), static_cast<DWORD>(innhold.size()), &skrevet, nullptr) &&
                    skrevet == innhold.size();
    CloseHandle(h);
    // A reader that has the target open makes the rename fail for that
    // moment (under Wine even with delete sharing): try again for a while, so
    // that the last update of a record is never lost to a test reading it.
    bool flyttet = false;
    for (int forsok = 0; ok && !flyttet && forsok < 400; ++forsok) {
        flyttet = MoveFileExW(staging.c_str(), sti.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!flyttet) {
            Sleep(5);
        }
    }
    if (!flyttet) {
        DeleteFileW(staging.c_str());
        return false;
    }
    return true;
}

std::wstring EgenSti() {
    wchar_t sti[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, sti, MAX_PATH);
    return std::wstring(sti, n);
}

std::wstring MappeAv(const std::wstring& sti) {
    const auto p = sti.find_last_of(L"\\/");
    return p == std::wstring::npos ? std::wstring() : sti.substr(0, p);
}

// ---------------------------------------------------------------- scenario

struct Scenario {
    std::set<std::string> ord;
    std::map<std::string, std::string> verdier;

    void Legg(const std::string& liste) {
        std::size_t start = 0;
        while (start <= liste.size()) {
            const std::size_t slutt = std::min(liste.find(',', start), liste.size());
            const std::string ordet = liste.substr(start, slutt - start);
            if (!ordet.empty()) {
                const auto lik = ordet.find('=');
                if (lik == std::string::npos) {
                    ord.insert(ordet);
                } else {
                    verdier[ordet.substr(0, lik)] = ordet.substr(lik + 1);
                }
            }
            start = slutt + 1;
        }
    }
    bool Har(const char* navn) const { return ord.count(navn) != 0 || verdier.count(navn) != 0; }
    std::optional<long long> Tall(const char* navn) const {
        const auto v = verdier.find(navn);
        if (v == verdier.end()) {
            return std::nullopt;
        }
        try {
            return std::stoll(v->second);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::string Tekst(const char* navn) const {
        const auto v = verdier.find(navn);
        return v == verdier.end() ? std::string() : v->second;
    }
};

Scenario MiljoScenario() {
    Scenario s;
    if (const auto v = Miljo(L"SKARVLIN_STANDIN_SCENARIO")) {
        s.Legg(Utf8(*v));
    }
    return s;
}

// ---------------------------------------------------------------- output

// Standard output and standard error reach the host as one pipe; one lock
// keeps every line (or every piece of a split line) in one piece.
std::mutex utdataLaas;
bool forsteLinjeSkrevet = false;
bool ventendeLinjeskift = false;

void SkrivRaa(HANDLE h, const std::string& bytes) {
    std::size_t skrevet = 0;
    while (skrevet < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + skrevet, static_cast<DWORD>(bytes.size() - skrevet), &n, nullptr) ||
            n == 0) {
            return;
        }
        skrevet += n;
    }
}

// Writes one output line as the scenario says; the default is the whole line
// with its line feed in a single write.
void SkrivLinje(const Scenario& sc, const std::string& linje) {
    if (sc.Har("stille")) {
        if (sc.Har("heng")) {
            Sleep(INFINITE);
        }
        return;
    }
    if (const auto vent = sc.Tall("vent")) {
        Sleep(static_cast<DWORD>(*vent));
    }
    const std::string slutt = sc.Har("crlf") ? "\r\n" : "\n";
    std::string bytes;
    {
        std::lock_guard<std::mutex> laas(utdataLaas);
        if (sc.Har("uten-lf")) {
            bytes = (ventendeLinjeskift ? slutt : std::string()) + linje;
            ventendeLinjeskift = true;
        } else {
            bytes = linje + slutt;
        }
        HANDLE h = GetStdHandle(sc.Har("stderr") ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        if (sc.Har("delt") && bytes.size() >= 3) {
            const std::size_t del = bytes.size() / 3;
            SkrivRaa(h, bytes.substr(0, del));
            Sleep(5);
            SkrivRaa(h, bytes.substr(del, del));
            Sleep(5);
            SkrivRaa(h, bytes.substr(2 * del));
        } else {
            SkrivRaa(h, bytes);
        }
        forsteLinjeSkrevet = true;
    }
    if (sc.Har("heng")) {
        Sleep(INFINITE);
    }
}

// Lines on standard error that an argument parser writes; never affected by
// scenarios, so a refused flag always looks like an older engine.
void SkrivFeillinje(const std::string& linje) {
    std::lock_guard<std::mutex> laas(utdataLaas);
    SkrivRaa(GetStdHandle(STD_ERROR_HANDLE), linje + "\n");
}

// ---------------------------------------------------------------- record

class Opptak {
public:
    void Start(const std::wstring& kommandolinje, const std::vector<std::wstring>& argv) {
        const auto mappe = Miljo(L"SKARVLIN_STANDIN_LOGG");
        if (!mappe || mappe->empty()) {
            return;
        }
        CreateDirectoryW(mappe->c_str(), nullptr);
        // Wine hands a process id out again soon after its process ended, so
        // the id alone would let a later run overwrite an earlier record. The
        // whole start time, zero-padded, comes first: names sort in start
        // order, and two runs with one id never share a start time.
        FILETIME naa{};
        GetSystemTimeAsFileTime(&naa);
        const unsigned long long tid =
            (static_cast<unsigned long long>(naa.dwHighDateTime) << 32) | naa.dwLowDateTime;
        std::wstring start = std::to_wstring(tid);
        start.insert(0, 20 - std::min<std::size_t>(20, start.size()), L'0');
        sti_ = *mappe + L"\\kjoring-" + start + L"-" + std::to_wstring(GetCurrentProcessId()) + L".json";
        kommandolinje_ = Utf8(kommandolinje);
        for (const auto& a : argv) {
            argv_.push_back(Utf8(a));
        }
        wchar_t mappeNaa[MAX_PATH];
        arbeidsmappe_ = Utf8(std::wstring(mappeNaa, GetCurrentDirectoryW(MAX_PATH, mappeNaa)));
        Lagre();
    }
    void Skript(const std::wstring& sti) {
        std::lock_guard<std::mutex> laas(laas_);
        skript_ = Utf8(sti);
    }
    void Tjener() {
        std::lock_guard<std::mutex> laas(laas_);
        tjener_ = true;
    }
    void Stdin(const std::string& bytes, bool slutt) {
        {
            std::lock_guard<std::mutex> laas(laas_);
            stdin_ += bytes;
            stdinSlutt_ = stdinSlutt_ || slutt;
        }
        Lagre();
    }
    void Foresporsel(const std::string& linje) {
        {
            std::lock_guard<std::mutex> laas(laas_);
            foresporsler_.push_back(linje);
        }
        Lagre();
    }
    void Exit(int kode) {
        {
            std::lock_guard<std::mutex> laas(laas_);
            exit_ = kode;
        }
        Lagre();
    }

private:
    void Lagre() {
        std::lock_guard<std::mutex> laas(laas_);
        if (sti_.empty()) {
            return;
        }
        std::string j = "{\"program\":" + Q(kPythonModus ? "python" : "SkarvlinVert") +
                        ",\"pid\":" + std::to_string(GetCurrentProcessId()) +
                        ",\"kommandolinje\":" + Q(kommandolinje_) + ",\"argv\":[";
        for (std::size_t i = 0; i < argv_.size(); ++i) {
            j += i ? "," : "";
            j += Q(argv_[i]);
        }
        j += "],\"arbeidsmappe\":" + Q(arbeidsmappe_) + ",\"skript\":" + Q(skript_) +
             ",\"tjener\":" + (tjener_ ? "true" : "false") + ",\"stdin\":" + Q(stdin_) +
             ",\"stdin_slutt\":" + (stdinSlutt_ ? "true" : "false") + ",\"foresporsler\":[";
        for (std::size_t i = 0; i < foresporsler_.size(); ++i) {
            j += i ? "," : "";
            j += Q(foresporsler_[i]);
        }
        j += "],\"exit\":" + (exit_ ? std::to_string(*exit_) : std::string("null")) + "}";
        SkrivFil(sti_, j);
    }

    std::mutex laas_;
    std::wstring sti_;
    std::string kommandolinje_, arbeidsmappe_, skript_, stdin_;
    std::vector<std::string> argv_, foresporsler_;
    bool tjener_ = false, stdinSlutt_ = false;
    std::optional<int> exit_;
};

Opptak opptak;

// ---------------------------------------------------------------- flags

struct FlaggRegel {
    const char* navn;
    bool verdi;
};

constexpr FlaggRegel kFlagg[] = {
    {"--json", false},
    {"--server", true},
    {"--token-stdin", false},
    {"--tjener", false},
    {"--logg-inn", false},
    {"--meg", false},
    {"--liste", false},
    {"--lokale", false},
    {"--inventar", true},
    {"--prosjektkontroll", true},
    {"--georef-inn", true},
    {"--utsnitt", true},
    {"--versjon-sjekk", false},
    {"--naavaerende", true},
    {"--lokal-import", true},
    {"--sett", true},
    {"--sett-id", true},
    {"--sett-fil", true},
    {"--eksport-muligheter", true},
    {"--eksport-kandidater", true},
    {"--eksport-bestill", true},
    {"--eksport-epsg", true},
    {"--pakke", true},
    {"--eksporter-byggedata", true},
    {"--innstillinger", true},
    {"--eksport-id", true},
    {"--origo-ost", true},
    {"--origo-nord", true},
    {"--ac-versjon", true},
    {"--plugin-versjon", true},
    {"--os-versjon", true},
};

// The commands; exactly one of them per run or request.
constexpr const char* kKommandoer[] = {
    "--tjener",
    "--logg-inn",
    "--meg",
    "--liste",
    "--lokale",
    "--inventar",
    "--prosjektkontroll",
    "--utsnitt",
    "--versjon-sjekk",
    "--lokal-import",
    "--sett",
    "--eksport-muligheter",
    "--eksport-kandidater",
    "--eksport-bestill",
    "--pakke",
};

struct Flagg {
    std::map<std::string, std::string> verdier;
    std::vector<std::string> ukjente;
    std::string feil; // an argument-parser error other than unknown flags
    Scenario scenario;

    bool Har(const char* navn) const { return verdier.count(navn) != 0; }
    std::string Verdi(const char* navn) const {
        const auto v = verdier.find(navn);
        return v == verdier.end() ? std::string() : v->second;
    }
};

Flagg TolkFlagg(const std::vector<std::string>& argv, bool avvisTjener) {
    Flagg f;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        const FlaggRegel* regel = nullptr;
        for (const auto& r : kFlagg) {
            if (a == r.navn && !(avvisTjener && a == "--tjener")) {
                regel = &r;
            }
        }
        if (regel == nullptr) {
            f.ukjente.push_back(a);
            continue;
        }
        std::string verdi;
        if (regel->verdi) {
            if (i + 1 >= argv.size()) {
                f.feil = "argument " + a + ": expected one argument";
                continue;
            }
            verdi = argv[++i];
            if (verdi.rfind("standin:", 0) == 0) {
                const std::string rest = verdi.substr(8);
                const auto skille = rest.find('/');
                f.scenario.Legg(rest.substr(0, skille));
                verdi = skille == std::string::npos ? std::string() : rest.substr(skille + 1);
            }
        }
        f.verdier[a] = verdi;
    }
    int kommandoer = 0;
    for (const char* k : kKommandoer) {
        kommandoer += f.Har(k) ? 1 : 0;
    }
    if (f.feil.empty() && f.ukjente.empty() && kommandoer != 1) {
        f.feil = kommandoer == 0 ? "one of the command arguments is required"
                                 : "only one command argument is allowed";
    }
    return f;
}

std::string UkjenteTekst(const Flagg& f) {
    std::string t = "hent_og_importer.py: error: unrecognized arguments:";
    for (const auto& u : f.ukjente) {
        t += " " + u;
    }
    return t;
}

// ---------------------------------------------------------------- packages

constexpr const char* kManifest = "skarvlin-pakke.json";
constexpr const char* kByggedata = "byggedata.json";

struct Pakke {
    std::wstring sti;
    std::string id;
    bool lokal = false;
    rapidjson::Document manifest;
};

std::wstring PakkeMappe() {
    if (const auto m = Miljo(L"SKARVLIN_STANDIN_PAKKER")) {
        return *m;
    }
    return MappeAv(EgenSti()) + L"\\standin-pakker";
}

std::optional<std::wstring> LokalMappe() {
    const auto lokal = Miljo(L"LOCALAPPDATA");
    if (!lokal || lokal->empty()) {
        return std::nullopt;
    }
    return *lokal + L"\\SkarvlinVertStandin\\lokale";
}

// A package id or file name from inside a package becomes part of a path on
// this machine: only plain names are taken, so a package cannot reach
// outside the folder it is unpacked into.
bool TryggtNavn(const std::string& navn) {
    return !navn.empty() && navn != "." && navn != ".." && navn.size() <= 128 &&
           navn.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos;
}

// Opens a package file and reads its manifest; throws on anything that is
// not one of our packages.
Pakke AapnePakke(const std::wstring& sti, bool lokal) {
    ZipArkiv zip(sti);
    const auto manifest = zip.Les(kManifest);
    if (!manifest || !zip.Har(kByggedata)) {
        throw std::runtime_error("not a Skarvlin map package");
    }
    Pakke p;
    p.sti = sti;
    p.lokal = lokal;
    p.manifest.Parse(manifest->c_str(), manifest->size());
    if (p.manifest.HasParseError() || !p.manifest.IsObject() || !TryggtNavn(Streng(p.manifest, "id"))) {
        throw std::runtime_error("damaged package manifest");
    }
    p.id = (lokal ? "lokal-" : "") + Streng(p.manifest, "id");
    return p;
}

std::vector<Pakke> PakkerI(const std::wstring& mappe, bool lokal) {
    std::vector<std::wstring> filer;
    WIN32_FIND_DATAW funn;
    HANDLE s = FindFirstFileW((mappe + L"\\*.zip").c_str(), &funn);
    if (s != INVALID_HANDLE_VALUE) {
        do {
            if ((funn.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                filer.push_back(mappe + L"\\" + funn.cFileName);
            }
        } while (FindNextFileW(s, &funn));
        FindClose(s);
    }
    std::sort(filer.begin(), filer.end());
    std::vector<Pakke> pakker;
    for (const auto& f : filer) {
        try {
            pakker.push_back(AapnePakke(f, lokal));
        } catch (const std::exception&) {
            // A file that is not a package is not listed.
        }
    }
    return pakker;
}

std::optional<Pakke> FinnPakke(const std::string& id) {
    const bool lokal = id.rfind("lokal-", 0) == 0;
    std::optional<std::wstring> mappe = lokal ? LokalMappe() : std::optional<std::wstring>(PakkeMappe());
    if (!mappe) {
        return std::nullopt;
    }
    for (auto& p : PakkerI(*mappe, lokal)) {
        if (p.id == id) {
            return std::move(p);
        }
    }
    return std::nullopt;
}

// The list row of a package: the manifest's own members, with the id, the
// local mark, and the size and digest of the file.
std::string PakkeRad(const Pakke& p) {
    rapidjson::Document rad(rapidjson::kObjectType);
    auto& a = rad.GetAllocator();
    rad.AddMember("id", rapidjson::Value(p.id.c_str(), a), a);
    rad.AddMember("lokal", p.lokal, a);
    for (const auto& m : p.manifest.GetObject()) {
        const std::string navn = m.name.GetString();
        if (navn != "format" && navn != "id" && navn != "utsnitt_fil") {
            rad.AddMember(rapidjson::Value(navn.c_str(), a), rapidjson::Value(m.value, a), a);
        }
    }
    const auto innhold = LesFil(p.sti);
    rad.AddMember("file_bytes", static_cast<uint64_t>(innhold ? innhold->size() : 0), a);
    rad.AddMember("file_sha256", rapidjson::Value(Sha256Hex(innhold.value_or("")).c_str(), a), a);
    return JsonAv(rad);
}

// Sets a member of an object in place, so the members keep their order.
void SettMedlem(rapidjson::Value& objekt, const char* navn, rapidjson::Value verdi,
                rapidjson::Document::AllocatorType& a) {
    const auto m = objekt.FindMember(navn);
    if (m != objekt.MemberEnd()) {
        m->value = verdi;
    } else {
        objekt.AddMember(rapidjson::Value(navn, a), verdi, a);
    }
}

// ---------------------------------------------------------------- one run

// One run (one-shot) or one request (server mode): the lines it writes and
// the state it answers from.
class Kjoring {
public:
    Kjoring(Scenario sc, std::optional<std::string> fid, std::string token)
        : sc_(std::move(sc)), fid_(std::move(fid)), token_(std::move(token)) {}

    // Writes one event of the given type; `medlemmer` are further members,
    // already formatted, each beginning with a comma.
    void Hendelse(const std::string& type, const std::string& medlemmer = "") {
        SkrivLinje(sc_, "{\"type\":" + Q(type) + FidMedlem() + medlemmer + "}");
    }
    void Feil(const std::string& kode, const std::string& melding) {
        Hendelse("error", ",\"kode\":" + Q(kode) + ",\"melding\":" + Q(melding));
    }
    void Raa(const std::string& linje) { SkrivLinje(sc_, linje); }

    std::string FidMedlem() const {
        if (!fid_ || sc_.Har("uten-fid")) {
            return {};
        }
        return ",\"fid\":" + Q(sc_.Har("ukjent-fid") ? *fid_ + "x" : *fid_);
    }
    const Scenario& Sc() const { return sc_; }
    const std::string& Token() const { return token_; }
    const std::optional<std::string>& Fid() const { return fid_; }

private:
    Scenario sc_;
    std::optional<std::string> fid_;
    std::string token_;
};

// What the stand-in service knows besides the packages, read at each
// request so that a test can change it while the fast engine runs: the file
// named by SKARVLIN_STANDIN_TJENESTE, else tjeneste.json in the engine's
// local folder. An absent or unreadable file is an empty object.
rapidjson::Document Tjenestetilstand() {
    rapidjson::Document d(rapidjson::kObjectType);
    std::optional<std::wstring> sti = Miljo(L"SKARVLIN_STANDIN_TJENESTE");
    if (!sti) {
        if (const auto lokal = Miljo(L"LOCALAPPDATA"); lokal && !lokal->empty()) {
            sti = *lokal + L"\\SkarvlinVertStandin\\tjeneste.json";
        }
    }
    const auto tekst = sti ? LesFil(*sti) : std::nullopt;
    if (tekst) {
        rapidjson::Document lest;
        lest.Parse(tekst->c_str(), tekst->size());
        if (!lest.HasParseError() && lest.IsObject()) {
            return lest;
        }
    }
    return d;
}

// The token that a sign-in hands out; never the token the engine received.
std::string NyToken() {
    return Utf8(Miljo(L"SKARVLIN_STANDIN_NY_TOKEN").value_or(L"standin-token-1"));
}

// Text of the scenario lines that come before a run's own output.
void Forspill(Kjoring& k) {
    if (const auto lengde = k.Sc().Tall("lang")) {
        const std::string hode = "{\"type\":\"info\"" + k.FidMedlem() + ",\"melding\":\"";
        const std::string hale = "\"}";
        const auto n = static_cast<std::size_t>(std::max<long long>(0, *lengde));
        if (n >= hode.size() + hale.size()) {
            k.Raa(hode + std::string(n - hode.size() - hale.size(), 'x') + hale);
        } else {
            k.Raa(std::string(n, 'x'));
        }
    }
    if (const auto mengde = k.Sc().Tall("mye")) {
        const std::string hode = "{\"type\":\"info\"" + k.FidMedlem() + ",\"melding\":\"";
        const std::string linje = hode + std::string(1000 - hode.size() - 2, 'm') + "\"}";
        for (long long skrevet = 0; skrevet < *mengde; skrevet += static_cast<long long>(linje.size()) + 1) {
            k.Raa(linje);
        }
    }
    if (const auto antall = k.Sc().Tall("tell")) {
        for (long long i = 0; i < *antall; ++i) {
            k.Raa("{\"type\":\"info\"" + k.FidMedlem() + ",\"n\":" + std::to_string(i) + "}");
        }
    }
    if (k.Sc().Har("token-linje")) {
        k.Hendelse("token", ",\"token\":" + Q(NyToken()));
    }
    if (k.Sc().Har("nestet-token")) {
        k.Hendelse("info", ",\"data\":{\"type\":\"token\",\"token\":" + Q(NyToken()) + "}");
    }
    if (k.Sc().Har("tekst")) {
        k.Raa("Laster moduler ...");
        k.Raa("[1,2,3]");
        k.Raa("   {\"type\":\"info\"" + k.FidMedlem() + ",\"melding\":\"innrykket linje\"}");
        k.Raa("{\"melding\":\"linje uten type\"" + k.FidMedlem() + "}");
    }
}

bool TokenGodtatt(Kjoring& k) {
    if (k.Token().empty()) {
        k.Feil("token", "Ikke innlogget.");
        return false;
    }
    if (k.Token().rfind("ugyldig", 0) == 0) {
        k.Feil("token", "Nøkkelen ble ikke godtatt.");
        return false;
    }
    const auto tjeneste = Tjenestetilstand();
    if (tjeneste.HasMember("avviste_tokens") && tjeneste["avviste_tokens"].IsArray()) {
        for (const auto& t : tjeneste["avviste_tokens"].GetArray()) {
            if (t.IsString() && k.Token() == t.GetString()) {
                k.Feil("token", "Innloggingen er utløpt.");
                return false;
            }
        }
    }
    return true;
}

std::string Profil() {
    return ",\"id\":\"bruker-standin\",\"epost\":\"standin@skarvlin.test\",\"navn\":\"Stand-in Bruker\","
           "\"orgs\":[{\"id\":\"org-eksempel\",\"navn\":\"Eksempel "
           "AS\",\"rolle\":\"admin\",\"kan_kjope\":true}],"
           "\"personkonto\":\"konto-standin\",\"planer\":{\"personlig\":\"basis\"}";
}

std::optional<rapidjson::Document> LesJsonObjekt(const std::string& sti) {
    const auto tekst = LesFil(Bred(sti));
    if (!tekst) {
        return std::nullopt;
    }
    rapidjson::Document d;
    d.Parse(tekst->c_str(), tekst->size());
    if (d.HasParseError() || !d.IsObject()) {
        return std::nullopt;
    }
    return d;
}

// The settings sets and export orders of this engine process's account.
std::mutex kontoLaas;
std::vector<rapidjson::Document> kontoSett;
int settTeller = 0;
std::vector<std::string> eksporter; // rows as JSON text
int eksportTeller = 0;

int KjorSett(Kjoring& k, const Flagg& f) {
    const std::string handling = f.Verdi("--sett");
    std::optional<rapidjson::Document> data;
    if (f.Har("--sett-fil")) {
        data = LesJsonObjekt(f.Verdi("--sett-fil"));
        if (!data) {
            k.Feil("arg", "Fant ikke sett-filen.");
            return 1;
        }
    }
    std::lock_guard<std::mutex> laas(kontoLaas);
    const std::string id = f.Verdi("--sett-id");
    const auto finn = [&]() {
        return std::find_if(kontoSett.begin(), kontoSett.end(),
                            [&](const auto& s) { return Streng(s, "id") == id; });
    };
    if (handling == "liste") {
        std::string liste;
        for (const auto& s : kontoSett) {
            LeggTilListe(liste, JsonAv(s));
        }
        k.Hendelse("sett", ",\"handling\":\"liste\",\"sett\":[" + liste + "]");
        return 0;
    }
    if (handling == "lagre") {
        if (!data) {
            k.Feil("arg", "Mangler innhold.");
            return 1;
        }
        if (kontoSett.size() >= 50) {
            k.Feil("sett_fullt", "Kontoen har allerede 50 innstillingssett.");
            return 1;
        }
        rapidjson::Document s(rapidjson::kObjectType);
        auto& a = s.GetAllocator();
        s.AddMember("id", rapidjson::Value(("sett-" + std::to_string(++settTeller)).c_str(), a), a);
        s.AddMember("navn", rapidjson::Value(Streng(*data, "navn").c_str(), a), a);
        rapidjson::Value innhold(rapidjson::kObjectType);
        if (data->HasMember("innhold")) {
            innhold.CopyFrom((*data)["innhold"], a);
        }
        s.AddMember("innhold", innhold, a);
        s.AddMember("skjema_versjon", 1, a);
        s.AddMember("revisjon", 1, a);
        kontoSett.insert(kontoSett.begin(), std::move(s));
        k.Hendelse("sett", ",\"handling\":\"lagre\",\"sett\":" + JsonAv(kontoSett.front()));
        return 0;
    }
    if (handling == "oppdater") {
        const auto s = finn();
        if (s == kontoSett.end() || !data) {
            k.Feil("arg", "Ukjent innstillingssett.");
            return 1;
        }
        const auto revisjon = data->FindMember("revisjon");
        if (revisjon == data->MemberEnd() || !revisjon->value.IsInt() ||
            revisjon->value.GetInt() != (*s)["revisjon"].GetInt()) {
            k.Feil("konflikt", "Settet er endret et annet sted.");
            return 1;
        }
        auto& a = s->GetAllocator();
        if (data->HasMember("innhold")) {
            (*s)["innhold"].CopyFrom((*data)["innhold"], a);
        }
        (*s)["revisjon"].SetInt((*s)["revisjon"].GetInt() + 1);
        k.Hendelse("sett", ",\"handling\":\"oppdater\",\"sett\":" + JsonAv(*s));
        return 0;
    }
    if (handling == "slett") {
        const auto s = finn();
        if (s == kontoSett.end()) {
            k.Feil("arg", "Ukjent innstillingssett.");
            return 1;
        }
        kontoSett.erase(s);
        k.Hendelse("sett", ",\"handling\":\"slett\",\"id\":" + Q(id));
        return 0;
    }
    k.Feil("arg", "Ukjent handling.");
    return 1;
}

std::string Alternativer() {
    return "[{\"epsg\":25832,\"navn\":\"EUREF89 / UTM sone 32N\"},{\"epsg\":25833,\"navn\":\"EUREF89 / UTM "
           "sone 33N\"}]";
}

int KjorEksport(Kjoring& k, const Flagg& f) {
    std::lock_guard<std::mutex> laas(kontoLaas);
    if (f.Har("--eksport-muligheter")) {
        std::string rader;
        for (const auto& e : eksporter) {
            LeggTilListe(rader, e);
        }
        k.Hendelse("eksport_muligheter", ",\"ordre\":" + Q(f.Verdi("--eksport-muligheter")) +
                                             ",\"muligheter\":{\"kan_eksportere\":true,\"alternativer\":" +
                                             Alternativer() + ",\"eksporter\":[" + rader + "]}");
        return 0;
    }
    if (f.Har("--eksport-kandidater")) {
        k.Hendelse("eksport_kandidater",
                   ",\"ordre\":" + Q(f.Verdi("--eksport-kandidater")) +
                       ",\"kandidater\":[{\"epsg\":5972,\"navn\":\"ETRS89 / UTM 32N + NN2000\"}]");
        return 0;
    }
    const std::string epsg = f.Verdi("--eksport-epsg");
    if (epsg.empty() || epsg.find_first_not_of("0123456789") != std::string::npos) {
        k.Feil("arg", "Mangler EPSG-kode.");
        return 1;
    }
    const std::string rad = "{\"id\":" + Q("eksport-" + std::to_string(++eksportTeller)) +
                            ",\"epsg\":" + epsg +
                            ",\"status\":\"ferdig\",\"ordre\":" + Q(f.Verdi("--eksport-bestill")) + "}";
    eksporter.push_back(rad);
    k.Hendelse("eksport_bestilt", ",\"ordre\":" + Q(f.Verdi("--eksport-bestill")) + ",\"eksport\":" + rad);
    return 0;
}

bool ProsjektHarOrigo(const rapidjson::Value& referanse) {
    if (!referanse.IsObject() || !referanse.HasMember("surveyPoint")) {
        return false;
    }
    const auto& punkt = referanse["surveyPoint"];
    if (punkt.IsObject() && punkt.HasMember("geoReferencingParameters") &&
        !Streng(punkt["geoReferencingParameters"], "crsName").empty()) {
        return true;
    }
    if (punkt.IsObject() && punkt.HasMember("position") && punkt["position"].IsObject()) {
        for (const char* m : {"eastings", "northings"}) {
            const auto v = punkt["position"].FindMember(m);
            if (v != punkt["position"].MemberEnd() && v->value.IsNumber() && v->value.GetDouble() != 0.0) {
                return true;
            }
        }
    }
    return false;
}

// The EPSG code of a project's coordinate-system name: "EPSG:" and the code,
// or the name an import writes into the project for it (the build data's
// "crs" "navn", "ETRS89 / UTM zone 32N" for 25832). Other names have none.
std::optional<long long> EpsgAvNavn(const std::string& navn) {
    if (navn.rfind("EPSG:", 0) == 0 && navn.size() > 5 &&
        navn.find_first_not_of("0123456789", 5) == std::string::npos && navn.size() < 16) {
        return std::stoll(navn.substr(5));
    }
    const std::string utm = "ETRS89 / UTM zone ";
    if (navn.rfind(utm, 0) == 0 && navn.size() == utm.size() + 3 && navn.back() == 'N') {
        const std::string sone = navn.substr(utm.size(), 2);
        if (sone.find_first_not_of("0123456789") == std::string::npos) {
            const int n = std::stoi(sone);
            if (n >= 28 && n <= 38) {
                return 25800 + n;
            }
        }
    }
    return std::nullopt;
}

// Whether the project's system (as it reads back from the project) is the
// map's system given as an EPSG code.
bool SammeSystem(const std::string& prosjektCrs, const std::string& epsg) {
    const auto kode = EpsgAvNavn(prosjektCrs);
    return kode ? std::to_string(*kode) == epsg : prosjektCrs == "EPSG:" + epsg;
}

int KjorProsjektkontroll(Kjoring& k, const Flagg& f) {
    const auto valg = LesJsonObjekt(f.Verdi("--prosjektkontroll"));
    const auto referanseTekst = LesFil(Bred(f.Verdi("--georef-inn")));
    rapidjson::Document referanse;
    if (referanseTekst) {
        referanse.Parse(referanseTekst->c_str(), referanseTekst->size());
    }
    if (!valg || !referanseTekst || referanse.HasParseError() || !referanse.IsObject()) {
        k.Feil("arg", "Mangler valg eller prosjektreferanse.");
        return 1;
    }
    std::string epsg = "null";
    for (const rapidjson::Value* kilde : {static_cast<const rapidjson::Value*>(&*valg),
                                          valg->HasMember("pakke") ? &(*valg)["pakke"] : nullptr}) {
        if (epsg == "null" && kilde != nullptr && kilde->IsObject() && kilde->HasMember("epsg")) {
            const auto& e = (*kilde)["epsg"];
            if (e.IsInt() || (e.IsString() && e.GetStringLength() > 0)) {
                epsg = e.IsInt() ? std::to_string(e.GetInt()) : std::string(e.GetString());
            }
        }
    }
    std::string nullpunkt = "null";
    if (valg->HasMember("origo") && (*valg)["origo"].IsArray()) {
        nullpunkt = JsonAv((*valg)["origo"]);
    } else if (valg->HasMember("pakke") && (*valg)["pakke"].IsObject() &&
               (*valg)["pakke"].HasMember("nullpunkt")) {
        nullpunkt = JsonAv((*valg)["pakke"]["nullpunkt"]);
    }
    const bool harOrigo = ProsjektHarOrigo(referanse);
    std::string status = "ok";
    std::string melding;
    if (harOrigo) {
        const std::string crs = Streng(referanse["surveyPoint"]["geoReferencingParameters"], "crsName");
        if (!crs.empty() && epsg != "null" && !SammeSystem(crs, epsg)) {
            status = "conflict";
            melding = "The project is georeferenced in " + crs + ", the map in EPSG:" + epsg + ".";
        }
    }
    if (!k.Sc().Har("ingen-resultat")) {
        k.Hendelse("prosjektkontroll",
                   ",\"status\":" + Q(status) + ",\"harOrigo\":" + (harOrigo ? "true" : "false") +
                       ",\"epsg\":" + (epsg == "null" ? epsg : Q(epsg)) + ",\"nullpunkt\":" + nullpunkt +
                       ",\"forutsetning\":" + Q(*referanseTekst) + ",\"melding\":" + Q(melding));
    }
    return 0;
}

int KjorUtsnitt(Kjoring& k, const Flagg& f) {
    const std::string spek = f.Verdi("--utsnitt");
    int antall = 0;
    std::size_t start = 0;
    while (start <= spek.size()) {
        const std::size_t slutt = std::min(spek.find(',', start), spek.size());
        const std::string id = spek.substr(start, slutt - start);
        start = slutt + 1;
        if (id.empty()) {
            continue;
        }
        std::string data = "null";
        if (const auto p = FinnPakke(id)) {
            const std::string bilde = Streng(p->manifest, "utsnitt_fil");
            if (!bilde.empty()) {
                if (const auto bytes = ZipArkiv(p->sti).Les(bilde)) {
                    const bool png = bilde.size() > 4 && bilde.substr(bilde.size() - 4) == ".png";
                    data =
                        Q(std::string("data:image/") + (png ? "png" : "jpeg") + ";base64," + Base64(*bytes));
                }
            }
        }
        ++antall;
        if (!k.Sc().Har("ingen-resultat")) {
            k.Hendelse("utsnitt", ",\"pakke\":" + Q(id) + ",\"data_uri\":" + data);
        }
    }
    k.Hendelse("utsnitt_ferdig", ",\"antall\":" + std::to_string(antall));
    return 0;
}

std::string Pakkeliste(bool lokal) {
    std::vector<Pakke> pakker;
    if (!lokal) {
        pakker = PakkerI(PakkeMappe(), false);
    } else if (const auto m = LokalMappe()) {
        pakker = PakkerI(*m, true);
    }
    std::string rader;
    for (const auto& p : pakker) {
        LeggTilListe(rader, PakkeRad(p));
    }
    return "[" + rader + "]";
}

int KjorLokalImport(Kjoring& k, const Flagg& f) {
    const std::wstring sti = Bred(f.Verdi("--lokal-import"));
    k.Hendelse("fase", ",\"kode\":\"klargjor\"");
    Pakke p;
    try {
        p = AapnePakke(sti, true);
        ZipArkiv(sti).Kontroller();
    } catch (const std::exception& e) {
        k.Feil("lokal_ugyldig", std::string("Kartfilen kunne ikke leses: ") + e.what());
        return 1;
    }
    // The engine keeps its own copy, so that a later import of the "lokal-"
    // id finds the package even when the user's file has moved.
    if (const auto mappe = LokalMappe()) {
        std::error_code feil;
        std::filesystem::create_directories(*mappe, feil);
        const std::wstring kopi = *mappe + L"\\" + Bred(Streng(p.manifest, "id")) + L".zip";
        const auto innhold = LesFil(sti);
        if (!innhold || !SkrivFil(kopi, *innhold)) {
            k.Feil("lokal_ugyldig", "Kartfilen kunne ikke lagres lokalt.");
            return 1;
        }
        p.sti = kopi;
    }
    if (!k.Sc().Har("ingen-resultat")) {
        k.Hendelse("lokal_pakke", ",\"pakke\":" + PakkeRad(p));
    }
    return 0;
}

// Replaces every "tekstur_fil" that names an entry of the package by the full
// path of that entry unpacked beside the build data.
bool PakkUtTeksturer(rapidjson::Value& v, rapidjson::Document::AllocatorType& a, const ZipArkiv& zip,
                     const std::wstring& mappe, std::string& feil) {
    if (v.IsArray()) {
        for (auto& e : v.GetArray()) {
            if (!PakkUtTeksturer(e, a, zip, mappe, feil)) {
                return false;
            }
        }
    } else if (v.IsObject()) {
        for (auto& m : v.GetObject()) {
            if (std::string(m.name.GetString()) == "tekstur_fil" && m.value.IsString() &&
                zip.Har(m.value.GetString())) {
                const std::string navn = m.value.GetString();
                const std::string filnavn = navn.substr(navn.find_last_of('/') + 1);
                if (!TryggtNavn(filnavn)) {
                    feil = "Ugyldig filnavn i kartpakken: " + navn + ".";
                    return false;
                }
                const auto bytes = zip.Les(navn);
                const std::wstring ut = mappe + L"\\" + Bred(filnavn);
                if (!bytes || !SkrivFil(ut, *bytes)) {
                    feil = "Kunne ikke skrive teksturen " + navn + ".";
                    return false;
                }
                m.value.SetString(Utf8(ut).c_str(), a);
            } else if (!PakkUtTeksturer(m.value, a, zip, mappe, feil)) {
                return false;
            }
        }
    }
    return true;
}

// The import settings' choices per theme ("tema") and per layer ("lag"):
// an instruction whose theme or layer is switched off is left out, a new
// layer name, pen, surface, line type, fill pen or fill type replaces the
// package's.
void BrukInnstillinger(rapidjson::Document& bygg, const rapidjson::Value& innstillinger) {
    auto& a = bygg.GetAllocator();
    if (!bygg.HasMember("byggedata") || !bygg["byggedata"].IsArray()) {
        return;
    }
    const auto regel = [&](const char* gruppe, const std::string& navn) -> const rapidjson::Value* {
        const auto g = innstillinger.FindMember(gruppe);
        if (g == innstillinger.MemberEnd() || !g->value.IsObject()) {
            return nullptr;
        }
        const auto r = g->value.FindMember(navn.c_str());
        return r != g->value.MemberEnd() && r->value.IsObject() ? &r->value : nullptr;
    };
    const auto av = [](const rapidjson::Value* r) {
        return r != nullptr && r->HasMember("pa") && (*r)["pa"].IsBool() && !(*r)["pa"].GetBool();
    };
    const auto overstyr = [&](rapidjson::Value& instr, rapidjson::Value& geometrier,
                              const rapidjson::Value& r, const char* lagNavn) {
        if (const std::string lag = Streng(r, lagNavn); !lag.empty()) {
            SettMedlem(instr, "cad_lag", rapidjson::Value(lag.c_str(), a), a);
        }
        if (r.HasMember("penn") && r["penn"].IsInt()) {
            SettMedlem(instr, "penn", rapidjson::Value(r["penn"].GetInt()), a);
        }
        const std::pair<const char*, const char*> attr[] = {{"overflate", "overflate"},
                                                            {"linje", "linjetype"},
                                                            {"fyllpenn", "fyll_penn"},
                                                            {"fylltype", "fylltype"}};
        for (const auto& [fra, til] : attr) {
            const auto v = r.FindMember(fra);
            if (v == r.MemberEnd() || !(v->value.IsString() || v->value.IsInt())) {
                continue;
            }
            for (auto& g : geometrier.GetArray()) {
                if (g.IsObject() && g.HasMember("attr") && g["attr"].IsObject()) {
                    SettMedlem(g["attr"], til, rapidjson::Value(v->value, a), a);
                }
            }
        }
    };
    rapidjson::Value beholdt(rapidjson::kArrayType);
    rapidjson::Value lagNavn(rapidjson::kArrayType);
    std::set<std::string> sett;
    for (auto& i : bygg["byggedata"].GetArray()) {
        if (!i.IsObject() || !i.HasMember("instr") || !i["instr"].IsObject() || !i.HasMember("geometrier") ||
            !i["geometrier"].IsArray()) {
            beholdt.PushBack(i, a);
            continue;
        }
        const auto* tema = regel("tema", Streng(i["instr"], "tema"));
        const auto* lag = regel("lag", Streng(i["instr"], "cad_lag"));
        if (av(tema) || av(lag)) {
            continue;
        }
        if (tema != nullptr) {
            overstyr(i["instr"], i["geometrier"], *tema, "lag");
        }
        if (lag != nullptr) {
            overstyr(i["instr"], i["geometrier"], *lag, "nytt");
        }
        const std::string navn = Streng(i["instr"], "cad_lag");
        if (!navn.empty() && sett.insert(navn).second) {
            lagNavn.PushBack(rapidjson::Value(navn.c_str(), a), a);
        }
        beholdt.PushBack(i, a);
    }
    bygg["byggedata"] = beholdt;
    SettMedlem(bygg, "lag_navn", std::move(lagNavn), a);
}

int KjorImport(Kjoring& k, const Flagg& f) {
    const std::string id = f.Verdi("--pakke");
    k.Hendelse("fase", ",\"kode\":\"kobler_til\"");
    k.Hendelse("info", ",\"melding\":" + Q("Kobler til " + f.Verdi("--server")));
    if (id.rfind("lokal-", 0) != 0 && !TokenGodtatt(k)) {
        return 1;
    }
    const auto referanse = LesJsonObjekt(f.Verdi("--georef-inn"));
    if (!referanse) {
        k.Feil("georef", "georef.json mangler eller er ugyldig.");
        return 1;
    }
    const auto innstillinger = LesJsonObjekt(f.Verdi("--innstillinger"));
    if (!innstillinger) {
        k.Feil("arg", "innstillinger.json mangler eller er ugyldig.");
        return 1;
    }
    const std::string utSti = f.Verdi("--eksporter-byggedata");
    if (utSti.empty()) {
        k.Feil("arg", "Mangler --eksporter-byggedata.");
        return 1;
    }
    k.Hendelse("fase", ",\"kode\":\"nedlasting\"");
    const auto pakke = FinnPakke(id);
    if (!pakke) {
        k.Feil("ukjent_pakke", "Fant ikke kartpakken " + id + ".");
        return 1;
    }
    k.Hendelse("progress", ",\"steg\":\"nedlasting\",\"prosent\":50,\"antall\":0,\"behandlet\":0");
    k.Hendelse("progress", ",\"steg\":\"nedlasting\",\"prosent\":100,\"antall\":0,\"behandlet\":0");
    k.Hendelse("fase", ",\"kode\":\"klargjor\"");

    rapidjson::Document bygg;
    std::wstring mappe = MappeAv(Bred(utSti));
    if (mappe.empty()) {
        wchar_t naa[MAX_PATH];
        mappe.assign(naa, GetCurrentDirectoryW(MAX_PATH, naa));
    }
    try {
        const ZipArkiv zip(pakke->sti);
        const auto tekst = zip.Les(kByggedata);
        bygg.Parse(tekst->c_str(), tekst->size());
        if (bygg.HasParseError() || !bygg.IsObject()) {
            throw std::runtime_error("damaged build data");
        }
        std::string feil;
        if (!PakkUtTeksturer(bygg, bygg.GetAllocator(), zip, mappe, feil)) {
            k.Feil("ressurs", feil);
            return 1;
        }
    } catch (const std::exception& e) {
        // A local file the user picked was not a map; a damaged account
        // package is a download to stop.
        k.Feil(pakke->lokal ? "lokal_ugyldig" : "integritet", std::string("Kartpakken er skadet: ") + e.what());
        return 1;
    }
    auto& a = bygg.GetAllocator();
    SettMedlem(bygg, "pakke_id", rapidjson::Value(id.c_str(), a), a);
    const auto rydd = innstillinger->FindMember("rydd_forrige");
    const bool ryddForrige =
        rydd != innstillinger->MemberEnd() && rydd->value.IsBool() && rydd->value.GetBool();
    rapidjson::Value erstatt(rapidjson::kArrayType);
    if (innstillinger->HasMember("erstatt_ids") && (*innstillinger)["erstatt_ids"].IsArray()) {
        for (const auto& e : (*innstillinger)["erstatt_ids"].GetArray()) {
            if (e.IsString() && e.GetStringLength() > 0) {
                erstatt.PushBack(rapidjson::Value(e.GetString(), a), a);
            }
        }
    }
    if (ryddForrige && erstatt.Empty()) {
        erstatt.PushBack(rapidjson::Value(id.c_str(), a), a);
    }
    SettMedlem(bygg, "rydd_forrige", rapidjson::Value(ryddForrige), a);
    SettMedlem(bygg, "erstatt_ids", std::move(erstatt), a);
    // A project that already has its survey point keeps its georeferencing.
    if (ProsjektHarOrigo(*referanse) && bygg.HasMember("georef") && bygg["georef"].IsObject()) {
        SettMedlem(bygg["georef"], "skal_settes", rapidjson::Value(false), a);
    }
    BrukInnstillinger(bygg, *innstillinger);
    long long total = 0;
    if (bygg.HasMember("byggedata") && bygg["byggedata"].IsArray()) {
        for (const auto& i : bygg["byggedata"].GetArray()) {
            if (i.IsObject() && i.HasMember("geometrier") && i["geometrier"].IsArray()) {
                total += i["geometrier"].Size();
            }
        }
    }
    SettMedlem(bygg, "total_geometrier", rapidjson::Value(static_cast<int64_t>(total)), a);
    if (k.Sc().Har("feil-saa-klar")) {
        k.Feil("kontrakt", "Byggedataene passer ikke tillegget.");
    }
    k.Hendelse("import_plan", ",\"total\":" + std::to_string(total));
    if (k.Sc().Har("ingen-resultat")) {
        return 0;
    }
    if (!SkrivFil(Bred(utSti), JsonAv(bygg))) {
        k.Feil("ressurs", "Kunne ikke skrive byggedata.");
        return 1;
    }
    k.Hendelse("byggedata_klar", ",\"sti\":" + Q(utSti));
    if (k.Sc().Har("dobbel-klar")) {
        k.Hendelse("byggedata_klar", ",\"sti\":" + Q(utSti));
    }
    return 0;
}

// Dotted version numbers compared part by part as numbers; a missing part
// counts as 0 and a part that is not a number as 0.
int SammenlignVersjon(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const auto del = [](const std::string& s, std::size_t& p) {
            long long v = 0;
            while (p < s.size() && s[p] != '.') {
                v = s[p] >= '0' && s[p] <= '9' && v < 100000000 ? v * 10 + (s[p] - '0') : v;
                ++p;
            }
            ++p;
            return v;
        };
        const long long x = del(a, i), y = del(b, j);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// The service's answer to a version check of the installed add-on: the
// newest release and the oldest one the service still talks to come from the
// service state ("nyeste", "minimum", "notat", "url"); without them the
// installed version is both.
std::string Versjonssvar(const std::string& installert) {
    const auto tjeneste = Tjenestetilstand();
    const auto tekst = [&](const char* navn, const std::string& standard) {
        const std::string v = Streng(tjeneste, navn);
        return v.empty() ? standard : v;
    };
    const std::string nyeste = tekst("nyeste", installert);
    const std::string minimum = tekst("minimum", installert);
    const bool erNyeste = SammenlignVersjon(installert, nyeste) >= 0;
    const bool foreldet = SammenlignVersjon(installert, minimum) < 0;
    return ",\"installert\":" + Q(installert) + ",\"nyeste\":" + (erNyeste ? "true" : "false") +
           ",\"tilgjengelig\":" + Q(nyeste) + ",\"notat\":" + Q(Streng(tjeneste, "notat")) +
           ",\"url\":" + Q(tekst("url", "/min-side")) + ",\"foreldet\":" + (foreldet ? "true" : "false") +
           ",\"minimum\":" + Q(minimum);
}

// Runs one command; answers the exit code of a one-shot run or the "kode"
// of a request's "ferdig" line.
int KjorKommando(Kjoring& k, const Flagg& f) {
    Forspill(k);
    // A slow service, as the state says: every request waits first.
    if (const auto tjeneste = Tjenestetilstand(); tjeneste.HasMember("vent_ms") && tjeneste["vent_ms"].IsUint()) {
        Sleep(std::min(tjeneste["vent_ms"].GetUint(), 60000u));
    }
    if (const std::string kode = k.Sc().Tekst("feil"); !kode.empty()) {
        k.Feil(kode, "Feil fra standin-motoren.");
        return 5;
    }
    if (f.Har("--logg-inn")) {
        k.Hendelse("info", ",\"melding\":\"Venter på innlogging i nettleseren.\"");
        const std::string ny = NyToken();
        if (k.Sc().Har("token-odelagt")) {
            k.Raa("{\"type\":\"token\",\"token\":" + Q(ny));
        } else if (!k.Sc().Har("uten-token")) {
            k.Hendelse("token", ",\"token\":" + Q(ny));
        }
        if (!k.Sc().Har("ingen-resultat")) {
            k.Hendelse("innlogget", Profil());
        }
        return 0;
    }
    if (f.Har("--lokal-import")) {
        return KjorLokalImport(k, f);
    }
    if (f.Har("--pakke")) {
        return KjorImport(k, f);
    }
    if (f.Har("--versjon-sjekk")) {
        if (!k.Sc().Har("ingen-resultat")) {
            k.Hendelse("versjon", Versjonssvar(f.Verdi("--naavaerende")));
        }
        return 0;
    }
    if (f.Har("--lokale")) {
        if (!k.Sc().Har("ingen-resultat")) {
            k.Hendelse("pakker", ",\"pakker\":" + Pakkeliste(true));
        }
        return 0;
    }
    // Maps on this computer need no account: their placement check, their
    // contents and their coordinate-system questions are answered without a
    // token.
    if (f.Har("--prosjektkontroll")) {
        return KjorProsjektkontroll(k, f);
    }
    const bool lokalPakke = f.Verdi("--inventar").rfind("lokal-", 0) == 0 ||
                            f.Verdi("--eksport-muligheter").rfind("lokal-", 0) == 0 ||
                            f.Verdi("--eksport-kandidater").rfind("lokal-", 0) == 0 ||
                            f.Verdi("--eksport-bestill").rfind("lokal-", 0) == 0;
    if (!lokalPakke && !TokenGodtatt(k)) {
        return 1;
    }
    if (f.Har("--meg")) {
        if (!k.Sc().Har("ingen-resultat")) {
            k.Hendelse("meg", Profil());
        }
        return 0;
    }
    if (f.Har("--liste")) {
        if (!k.Sc().Har("ingen-resultat")) {
            k.Hendelse("pakker", ",\"pakker\":" + Pakkeliste(false));
        }
        return 0;
    }
    if (f.Har("--inventar")) {
        const auto p = FinnPakke(f.Verdi("--inventar"));
        if (!p) {
            k.Feil("ukjent_pakke", "Fant ikke kartpakken " + f.Verdi("--inventar") + ".");
            return 1;
        }
        if (!k.Sc().Har("ingen-resultat")) {
            const auto inv = p->manifest.FindMember("inventar");
            k.Hendelse("inventar",
                       ",\"pakke\":" + Q(p->id) + ",\"inventar\":" +
                           (inv == p->manifest.MemberEnd() ? std::string("null") : JsonAv(inv->value)));
        }
        return 0;
    }
    if (f.Har("--utsnitt")) {
        return KjorUtsnitt(k, f);
    }
    if (f.Har("--sett")) {
        return KjorSett(k, f);
    }
    return KjorEksport(k, f);
}

// ---------------------------------------------------------------- modes

void StartBarnebarn() {
    HANDLE ut = nullptr, feil = nullptr;
    const HANDLE selv = GetCurrentProcess();
    DuplicateHandle(selv, GetStdHandle(STD_OUTPUT_HANDLE), selv, &ut, 0, TRUE, DUPLICATE_SAME_ACCESS);
    DuplicateHandle(selv, GetStdHandle(STD_ERROR_HANDLE), selv, &feil, 0, TRUE, DUPLICATE_SAME_ACCESS);
    STARTUPINFOW oppstart{};
    oppstart.cb = sizeof(oppstart);
    oppstart.dwFlags = STARTF_USESTDHANDLES;
    oppstart.hStdOutput = ut;
    oppstart.hStdError = feil;
    PROCESS_INFORMATION info{};
    std::wstring linje = L"\"" + EgenSti() + L"\" --standin-sov";
    if (CreateProcessW(nullptr, linje.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &oppstart, &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    CloseHandle(ut);
    CloseHandle(feil);
}

// Standard input as a stream of lines; bytes read are put on record as they
// arrive.
class Inndata {
public:
    // The next line without its line feed (and a carriage return before it);
    // std::nullopt at the end of input.
    std::optional<std::string> Linje() {
        for (;;) {
            const auto lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string l = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                if (!l.empty() && l.back() == '\r') {
                    l.pop_back();
                }
                return l;
            }
            if (slutt_) {
                if (buffer_.empty()) {
                    return std::nullopt;
                }
                std::string l;
                l.swap(buffer_);
                return l;
            }
            Fyll();
        }
    }
    // Everything up to the end of input.
    std::string Alt() {
        while (!slutt_) {
            Fyll();
        }
        std::string alt;
        alt.swap(buffer_);
        return alt;
    }

private:
    void Fyll() {
        HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        const DWORD type = h == nullptr || h == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(h);
        if (type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK) {
            slutt_ = true;
            opptak.Stdin("", true);
            return;
        }
        char chunk[65536];
        DWORD n = 0;
        if (!ReadFile(h, chunk, sizeof(chunk), &n, nullptr) || n == 0) {
            slutt_ = true;
            opptak.Stdin("", true);
            return;
        }
        buffer_.append(chunk, n);
        opptak.Stdin(std::string(chunk, n), false);
    }

    std::string buffer_;
    bool slutt_ = false;
};

std::string FerdigLinje(const Scenario& sc, const std::string& fid, int kode) {
    std::string linje = "{\"type\":\"ferdig\"";
    if (!sc.Har("ferdig-uten-fid")) {
        linje += ",\"fid\":" + Q(fid);
    }
    if (sc.Har("ferdig-kode-tekst")) {
        linje += ",\"kode\":\"0\"";
    } else if (sc.Har("ferdig-kode-desimal")) {
        linje += ",\"kode\":0.5";
    } else if (sc.Har("ferdig-kode-stor")) {
        linje += ",\"kode\":2147483648";
    } else if (!sc.Har("ferdig-uten-kode")) {
        linje += ",\"kode\":" + std::to_string(sc.Tall("kode").value_or(kode));
    }
    return linje + "}";
}

// One request of server mode, on a thread of its own.
void BehandleForesporsel(const Scenario miljo, const std::string linje, const std::string token) {
    rapidjson::Document d;
    d.Parse(linje.c_str(), linje.size());
    const std::string fid = d.HasParseError() ? std::string() : Streng(d, "id");
    std::vector<std::string> argv;
    bool gyldig = !fid.empty() && d.HasMember("argv") && d["argv"].IsArray();
    if (gyldig) {
        for (const auto& a : d["argv"].GetArray()) {
            gyldig = gyldig && a.IsString();
            argv.push_back(a.IsString() ? std::string(a.GetString(), a.GetStringLength()) : std::string());
        }
    }
    Scenario sc = miljo;
    sc.ord.erase("heng"); // the process-wide word means: answer nothing at all
    if (!gyldig) {
        Kjoring k(sc, fid.empty() ? std::nullopt : std::optional<std::string>(fid), token);
        k.Feil("arg", "Ugyldig forespørsel.");
        if (!fid.empty()) {
            SkrivLinje(sc, FerdigLinje(sc, fid, 2));
        }
        return;
    }
    Flagg f = TolkFlagg(argv, false);
    for (const auto& o : f.scenario.ord) {
        sc.ord.insert(o);
    }
    for (const auto& [navn, verdi] : f.scenario.verdier) {
        sc.verdier[navn] = verdi;
    }
    if (sc.Har("ingen-svar")) {
        return;
    }
    Kjoring k(sc, fid, f.Har("--token-stdin") ? token : std::string());
    int kode = 0;
    if (!f.ukjente.empty()) {
        k.Feil("vert_utdatert", UkjenteTekst(f));
        kode = 2;
    } else if (!f.feil.empty() || f.Har("--tjener")) {
        k.Feil("arg", "hent_og_importer.py: error: " + (f.feil.empty() ? "nested server mode" : f.feil));
        kode = 2;
    } else {
        kode = KjorKommando(k, f);
    }
    if (sc.Har("feil") && !sc.Tall("kode")) {
        kode = 1;
    }
    Scenario ferdig = sc;
    ferdig.ord.erase("heng");
    SkrivLinje(ferdig, FerdigLinje(sc, fid, kode));
    if (sc.Har("etter-ferdig")) {
        k.Hendelse("info", ",\"melding\":\"etter ferdig\"");
    }
}

int KjorTjener() {
    opptak.Tjener();
    const Scenario miljo = MiljoScenario();
    if (miljo.Har("barnebarn")) {
        StartBarnebarn();
    }
    Inndata inn;
    const std::string token = inn.Linje().value_or("");
    if (miljo.Har("slutt-lese")) {
        Sleep(INFINITE);
    }
    std::vector<std::thread> arbeidere;
    while (const auto linje = inn.Linje()) {
        if (linje->empty()) {
            continue;
        }
        opptak.Foresporsel(*linje);
        if (const auto kode = miljo.Tall("exit")) {
            opptak.Exit(static_cast<int>(*kode));
            ExitProcess(static_cast<UINT>(*kode));
        }
        if (miljo.Har("heng")) {
            continue;
        }
        // Scenario words of the request that act on the whole process.
        rapidjson::Document d;
        d.Parse(linje->c_str(), linje->size());
        std::vector<std::string> argv;
        if (!d.HasParseError() && d.IsObject() && d.HasMember("argv") && d["argv"].IsArray()) {
            for (const auto& a : d["argv"].GetArray()) {
                if (a.IsString()) {
                    argv.push_back(a.GetString());
                }
            }
        }
        const Scenario egen = TolkFlagg(argv, false).scenario;
        if (const auto kode = egen.Tall("exit")) {
            opptak.Exit(static_cast<int>(*kode));
            ExitProcess(static_cast<UINT>(*kode));
        }
        if (egen.Har("barnebarn")) {
            StartBarnebarn();
        }
        arbeidere.emplace_back(BehandleForesporsel, miljo, *linje, token);
        if (egen.Har("slutt-lese")) {
            Sleep(INFINITE);
        }
    }
    for (auto& t : arbeidere) {
        t.join();
    }
    opptak.Exit(0);
    return 0;
}

int KjorEngangs(const Flagg& f) {
    Scenario sc = MiljoScenario();
    for (const auto& o : f.scenario.ord) {
        sc.ord.insert(o);
    }
    for (const auto& [navn, verdi] : f.scenario.verdier) {
        sc.verdier[navn] = verdi;
    }
    Inndata inn;
    const std::string innTekst = inn.Alt();
    std::string token;
    if (f.Har("--token-stdin")) {
        token = innTekst.substr(0, innTekst.find('\n'));
        if (!token.empty() && token.back() == '\r') {
            token.pop_back();
        }
    }
    if (sc.Har("barnebarn")) {
        StartBarnebarn();
    }
    Kjoring k(sc, std::nullopt, token);
    const int resultat = KjorKommando(k, f);
    return static_cast<int>(sc.Tall("exit").value_or(resultat));
}

// Records a crash where the tests look: a line on standard error and, with
// SKARVLIN_STANDIN_LOGG set, krasj-<pid>.txt beside the run records. Only
// plain Win32 calls: the process may be in any state here.
void MeldKrasj(unsigned long kode) {
    char tekst[96];
    const int n = wsprintfA(tekst, "stand-in engine crashed: exception 0x%08lx\n", kode);
    DWORD skrevet = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), tekst, static_cast<DWORD>(n), &skrevet, nullptr);
    wchar_t mappe[MAX_PATH];
    const DWORD lengde = GetEnvironmentVariableW(L"SKARVLIN_STANDIN_LOGG", mappe, MAX_PATH);
    if (lengde > 0 && lengde < MAX_PATH - 32) {
        wchar_t sti[MAX_PATH];
        wsprintfW(sti, L"%s\\krasj-%lu.txt", mappe, GetCurrentProcessId());
        HANDLE fil = CreateFileW(sti, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (fil != INVALID_HANDLE_VALUE) {
            WriteFile(fil, tekst, static_cast<DWORD>(n), &skrevet, nullptr);
            CloseHandle(fil);
        }
    }
}

// An unhandled exception is recorded, then goes on to end the process as any
// crash does.
LONG WINAPI VedKrasj(EXCEPTION_POINTERS* unntak) {
    MeldKrasj(unntak != nullptr && unntak->ExceptionRecord != nullptr
                  ? static_cast<unsigned long>(unntak->ExceptionRecord->ExceptionCode)
                  : 0ul);
    return EXCEPTION_CONTINUE_SEARCH;
}

int Hoved() {
    SetUnhandledExceptionFilter(VedKrasj);
    if (MiljoScenario().Har("krasj")) {
        // Recorded and ended as an access violation is; a real fault would
        // also make Wine print its crash line into the test program's own
        // output, which fails that whole program.
        MeldKrasj(0xC0000005ul);
        TerminateProcess(GetCurrentProcess(), 0xC0000005u);
    }
    int antall = 0;
    LPWSTR* liste = CommandLineToArgvW(GetCommandLineW(), &antall);
    std::vector<std::wstring> argv;
    for (int i = 1; liste != nullptr && i < antall; ++i) {
        argv.emplace_back(liste[i]);
    }
    LocalFree(liste);

    if (!argv.empty() && argv[0] == L"--standin-sov") {
        // The grandchild: holds the inherited output open and sleeps.
        const auto ms = Miljo(L"SKARVLIN_STANDIN_SOV_MS");
        Sleep(ms ? static_cast<DWORD>(std::wcstoul(ms->c_str(), nullptr, 10)) : 60000);
        return 0;
    }
    opptak.Start(GetCommandLineW(), argv);

    if (kPythonModus) {
        // The interpreter runs the script named first, relative to its
        // working folder; without it there is nothing to run.
        std::wstring skript;
        if (!argv.empty()) {
            wchar_t full[MAX_PATH];
            const DWORD n = GetFullPathNameW(argv[0].c_str(), MAX_PATH, full, nullptr);
            skript.assign(full, n > 0 && n < MAX_PATH ? n : 0);
        }
        const DWORD attr = skript.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(skript.c_str());
        if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            SkrivFeillinje("python.exe: can't open file " + Q(Utf8(argv.empty() ? L"" : argv[0])) +
                           ": [Errno 2] No such file or directory");
            opptak.Exit(2);
            return 2;
        }
        opptak.Skript(skript);
        argv.erase(argv.begin());
    }

    std::vector<std::string> flagg;
    for (const auto& a : argv) {
        flagg.push_back(Utf8(a));
    }
    const Flagg f = TolkFlagg(flagg, MiljoScenario().Har("avvis-tjener"));
    if (!f.ukjente.empty() || !f.feil.empty()) {
        SkrivFeillinje("usage: hent_og_importer.py [-h] [--json] [--server SERVER] [--token-stdin] ...");
        SkrivFeillinje(!f.ukjente.empty() ? UkjenteTekst(f) : "hent_og_importer.py: error: " + f.feil);
        opptak.Exit(2);
        return 2;
    }
    if (f.Har("--tjener")) {
        return KjorTjener();
    }
    const int kode = KjorEngangs(f);
    opptak.Exit(kode);
    return kode;
}

} // namespace
} // namespace Standin

int wmain() {
    return Standin::Hoved();
}
