#include "Shared/Logg.hpp"

#include "Shared/SrwLaas.hpp"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <string_view>

namespace {

// Longer values (or none) fall back to the root of drive C, where the
// appended "\Skarvlin" still fits in a classic path.
constexpr DWORD kMaksVariabelLengde = 259;

constexpr std::uint64_t kRoteringsGrense = 0x500000; // 5 MiB; only a larger file is rotated
constexpr std::size_t kMaksMeldingBytes = 4096;

// Room for a data-folder variable's longest usable value and its zero.
using Variabelplass = wchar_t[kMaksVariabelLengde + 1];

// The variable's value when it holds 1 to 259 characters, read into `plass`
// with one call; empty when it is missing, empty or longer.
std::wstring_view VariabelVerdi(const wchar_t* variabel, Variabelplass& plass) {
    const DWORD lengde = GetEnvironmentVariableW(variabel, plass, kMaksVariabelLengde + 1);
    return lengde >= 1 && lengde <= kMaksVariabelLengde ? std::wstring_view(plass, lengde) : std::wstring_view();
}

// The variable's value when it is usable, else "C:".
std::wstring_view DataRot(const wchar_t* variabel, Variabelplass& plass) {
    const std::wstring_view verdi = VariabelVerdi(variabel, plass);
    return verdi.empty() ? std::wstring_view(L"C:") : verdi;
}

// The folder "Skarvlin" under a data root.
std::wstring SkarvlinMappe(std::wstring_view rot) {
    std::wstring mappe(rot);
    mappe += L"\\Skarvlin";
    return mappe;
}

std::wstring DataMappe(const wchar_t* variabel) {
    Variabelplass plass;
    const std::wstring mappe = SkarvlinMappe(DataRot(variabel, plass));
    CreateDirectoryW(mappe.c_str(), nullptr);
    return mappe;
}

bool ErMappe(const std::wstring& sti) {
    const DWORD attributter = GetFileAttributesW(sti.c_str());
    return attributter != INVALID_FILE_ATTRIBUTES && (attributter & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ErSkille(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The folder part of a file path: everything before the last separator,
// without trailing separators; empty for a bare file name.
std::wstring ForeldreMappe(const std::wstring& sti) {
    std::size_t slutt = sti.find_last_of(L"\\/");
    if (slutt == std::wstring::npos) {
        return {};
    }
    while (slutt > 0 && ErSkille(sti[slutt - 1])) {
        --slutt;
    }
    return sti.substr(0, slutt);
}

class Handtak {
public:
    explicit Handtak(HANDLE h) : h_(h) {}
    ~Handtak() { Lukk(); }
    Handtak(const Handtak&) = delete;
    Handtak& operator=(const Handtak&) = delete;

    bool Gyldig() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    void Lukk() {
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
            h_ = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE h_;
};

// The open log file, kept between lines so that a line costs one write
// instead of a folder check, an open and a close. Only touched under the log
// lock. Closed when the data folder moves (its variable changed), around a
// rotation, after a failed write, and at unload.
//
// The log belongs to its name, not to the file it once opened: others may
// append to it, rotate it, rename it or delete it (the user clearing the log
// or sending it in) while it is open here. So a handle serves for a
// quarter-second at the most, and the next line after that opens the name
// afresh. The size for the rotation test is seeded from the file at each
// opening and counted up by each write in between.
class LoggFil {
public:
    ~LoggFil() { Lukk(); }

    // The log file under the data root `rot` (the variable's value or "C:"),
    // opened when it is not open there yet. False when it cannot be opened.
    bool Hent(std::wstring_view rot) {
        if (fil_ != INVALID_HANDLE_VALUE && rot == rot_ && GetTickCount64() - aapnet_ < kFornyMs) {
            return true;
        }
        Lukk();
        const std::wstring mappe = SkarvlinMappe(rot);
        CreateDirectoryW(mappe.c_str(), nullptr);
        // Append-only access: every write lands at the end of the file, also
        // when another process has the log open. Others may read, append,
        // rename and delete it while it is open here.
        fil_ = CreateFileW((mappe + L"\\plugin_log.txt").c_str(),
                           FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (fil_ == INVALID_HANDLE_VALUE) {
            return false;
        }
        rot_.assign(rot);
        LARGE_INTEGER storrelse{};
        storrelse_ = GetFileSizeEx(fil_, &storrelse) ? static_cast<std::uint64_t>(storrelse.QuadPart) : 0;
        aapnet_ = GetTickCount64();
        return true;
    }

    // Hands `linje` to the file; closes it when the write fails, so that the
    // next line opens it afresh.
    void Skriv(const std::string& linje) {
        DWORD skrevet = 0;
        if (WriteFile(fil_, linje.data(), static_cast<DWORD>(linje.size()), &skrevet, nullptr)) {
            storrelse_ += skrevet;
        } else {
            Lukk();
        }
    }

    std::uint64_t Storrelse() const { return storrelse_; }

    // The line being built, kept so that its buffer (at most the cut
    // message and its marker) is reused.
    std::string& Linje() { return linje_; }

    void Lukk() {
        if (fil_ != INVALID_HANDLE_VALUE) {
            CloseHandle(fil_);
            fil_ = INVALID_HANDLE_VALUE;
        }
        rot_.clear();
    }

private:
    // Soon enough for the log to follow its name after another process's
    // rotation or the user's rename; an opening every quarter-second costs
    // nothing next to the lines it saves from a file that is gone.
    static constexpr ULONGLONG kFornyMs = 250;

    HANDLE fil_ = INVALID_HANDLE_VALUE;
    std::wstring rot_;
    std::uint64_t storrelse_ = 0;
    ULONGLONG aapnet_ = 0;
    std::string linje_;
};

SrwLaas& LoggLaas() {
    static SrwLaas laas;
    return laas;
}

LoggFil& AapenLogg() {
    static LoggFil fil;
    return fil;
}

void SkrivLoggLinjeLaast(const std::string& melding) {
    // The variable is looked up at every line (tests move it), without a
    // string made for it.
    Variabelplass plass;
    const std::wstring_view rot = DataRot(L"APPDATA", plass);
    LoggFil& fil = AapenLogg();
    if (!fil.Hent(rot)) {
        return;
    }
    if (fil.Storrelse() > kRoteringsGrense) {
        // The name is what rotates: another process may have rotated it
        // already and this handle be left on the old generation. Closed, the
        // file may be moved; a failed move leaves the line to go on into the
        // large file.
        const std::wstring mappe = SkarvlinMappe(rot);
        fil.Lukk();
        const std::wstring sti = mappe + L"\\plugin_log.txt";
        WIN32_FILE_ATTRIBUTE_DATA info;
        if (GetFileAttributesExW(sti.c_str(), GetFileExInfoStandard, &info) &&
            ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) > kRoteringsGrense) {
            MoveFileExW(sti.c_str(), (mappe + L"\\plugin_log.previous.txt").c_str(),
                        MOVEFILE_REPLACE_EXISTING);
        }
        if (!fil.Hent(rot)) {
            return;
        }
    }

    std::string& linje = fil.Linje();
    if (melding.size() > kMaksMeldingBytes) {
        linje.assign(melding, 0, kMaksMeldingBytes);
        linje += " ... [forkortet, ";
        linje += std::to_string(melding.size());
        linje += " bytes]";
    } else {
        linje = melding;
    }
    linje += "\r\n";
    fil.Skriv(linje);
}

// Writes `data` into the already created `fil`; false on a short or failed
// write or when the flush to disk fails.
bool SkrivOgTving(HANDLE fil, const std::string& data) {
    if (data.size() > 0xFFFFFFFFull) {
        return false;
    }
    DWORD skrevet = 0;
    if (!WriteFile(fil, data.data(), static_cast<DWORD>(data.size()), &skrevet, nullptr) ||
        skrevet != data.size()) {
        return false;
    }
    return FlushFileBuffers(fil) != 0;
}

// Writes `data` into the staging file (already created by the caller in
// `fil`) and renames it over `maal`; removes the staging file on failure.
bool FullforFlytting(Handtak& fil, const std::wstring& mellom, const std::wstring& maal,
                     const std::string& data) {
    const bool skrevet = SkrivOgTving(fil.Get(), data);
    fil.Lukk();
    if (skrevet &&
        MoveFileExW(mellom.c_str(), maal.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DeleteFileW(mellom.c_str());
    return false;
}

} // namespace

bool LesDataVariabel(const wchar_t* variabel, std::wstring& verdi) {
    Variabelplass plass;
    verdi.assign(VariabelVerdi(variabel, plass));
    return !verdi.empty();
}

// Creates `mappe` with every missing level. Each prefix that ends before a
// separator is tried in turn and its failure ignored (drive letters, UNC
// server names and "\\?\" prefixes cannot be created and need not be); what
// counts is that the whole folder exists at the end.
bool LagMappeMedForeldre(const std::wstring& mappe) {
    if (mappe.empty() || ErMappe(mappe)) {
        return true;
    }
    for (std::size_t i = 1; i < mappe.size(); ++i) {
        if (ErSkille(mappe[i]) && !ErSkille(mappe[i - 1])) {
            CreateDirectoryW(mappe.substr(0, i).c_str(), nullptr);
        }
    }
    CreateDirectoryW(mappe.c_str(), nullptr);
    return ErMappe(mappe);
}

std::wstring AppDataMappe() {
    return DataMappe(L"APPDATA");
}

std::wstring LokalDataMappe() {
    return DataMappe(L"LOCALAPPDATA");
}

void LukkLogg() {
    try {
        std::lock_guard<SrwLaas> laas(LoggLaas());
        AapenLogg().Lukk();
    } catch (...) {
    }
}

void LoggLinje(const std::string& melding) {
    try {
        std::lock_guard<SrwLaas> laas(LoggLaas());
        SkrivLoggLinjeLaast(melding);
    } catch (...) {
        // The log must never disturb its caller.
    }
}

std::wstring LangSti(const std::wstring& sti) {
    const DWORD behov = GetLongPathNameW(sti.c_str(), nullptr, 0);
    if (behov == 0) {
        return sti;
    }
    std::wstring lang(behov, L'\0');
    const DWORD lengde = GetLongPathNameW(sti.c_str(), lang.data(), behov);
    if (lengde == 0 || lengde >= behov) {
        return sti;
    }
    lang.resize(lengde);
    return lang;
}

bool SkrivAtomisk(const std::wstring& maal, const std::string& data) {
    try {
        if (!LagMappeMedForeldre(ForeldreMappe(maal))) {
            return false;
        }
        std::random_device tilfeldig;
        const std::uint32_t tall = static_cast<std::uint32_t>(tilfeldig());
        const std::wstring mellom =
            maal + L".staging-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(tall);

        Handtak fil(CreateFileW(mellom.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        if (!fil.Gyldig()) {
            return false;
        }
        return FullforFlytting(fil, mellom, maal, data);
    } catch (...) {
        return false;
    }
}

bool SkrivAtomiskTmp(const std::wstring& maal, const std::string& data) {
    try {
        const std::wstring mellom = maal + L".tmp";
        Handtak fil(CreateFileW(mellom.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!fil.Gyldig()) {
            return false;
        }
        return FullforFlytting(fil, mellom, maal, data);
    } catch (...) {
        return false;
    }
}
