#include "Shared/Logg.hpp"

#include "Shared/SrwLaas.hpp"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <random>

namespace {

// Longer values (or none) fall back to the root of drive C, where the
// appended "\Skarvlin" still fits in a classic path.
constexpr DWORD kMaksVariabelLengde = 259;

constexpr std::uint64_t kRoteringsGrense = 0x500000; // 5 MiB; only a larger file is rotated
constexpr std::size_t kMaksMeldingBytes = 4096;

// The variable's value when it holds 1 to 259 characters, else "C:".
std::wstring DataRot(const wchar_t* variabel) {
    std::wstring verdi;
    return LesDataVariabel(variabel, verdi) ? verdi : std::wstring(L"C:");
}

std::wstring DataMappe(const wchar_t* variabel) {
    std::wstring mappe = DataRot(variabel) + L"\\Skarvlin";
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
// rotation, when the file has been deleted under it, and at unload.
class LoggFil {
public:
    ~LoggFil() { Lukk(); }

    // The log file in `mappe`, opened when it is not open there yet; its
    // size in `storrelse`. False when it cannot be opened.
    bool Hent(const std::wstring& mappe, std::uint64_t& storrelse) {
        if (fil_ != INVALID_HANDLE_VALUE && mappe == mappe_) {
            if (Storrelse(storrelse)) {
                return true;
            }
            Lukk(); // deleted under the handle, or no longer usable: start anew
        }
        Lukk();
        CreateDirectoryW(mappe.c_str(), nullptr);
        // Append-only access: every write lands at the end of the file, also
        // when another process has the log open. Others may read, append and
        // also rename or delete it (a rotation by another copy of the add-on,
        // the user clearing the log) while it stays open here.
        fil_ = CreateFileW((mappe + L"\\plugin_log.txt").c_str(),
                           FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (fil_ == INVALID_HANDLE_VALUE) {
            return false;
        }
        mappe_ = mappe;
        if (!Storrelse(storrelse)) {
            storrelse = 0;
        }
        return true;
    }

    HANDLE Get() const { return fil_; }

    void Lukk() {
        if (fil_ != INVALID_HANDLE_VALUE) {
            CloseHandle(fil_);
            fil_ = INVALID_HANDLE_VALUE;
        }
        mappe_.clear();
    }

private:
    // The size of the open file; false when the file has been deleted (its
    // name is gone or goes with the last handle) and lines would be lost.
    bool Storrelse(std::uint64_t& storrelse) const {
        FILE_STANDARD_INFO info{};
        if (!GetFileInformationByHandleEx(fil_, FileStandardInfo, &info, sizeof(info)) ||
            info.DeletePending || info.NumberOfLinks == 0) {
            return false;
        }
        storrelse = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
        return true;
    }

    HANDLE fil_ = INVALID_HANDLE_VALUE;
    std::wstring mappe_;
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
    const std::wstring mappe = DataRot(L"APPDATA") + L"\\Skarvlin";
    LoggFil& fil = AapenLogg();
    std::uint64_t storrelse = 0;
    if (!fil.Hent(mappe, storrelse)) {
        return;
    }
    if (storrelse > kRoteringsGrense) {
        // The name is what rotates: another process may have rotated it
        // already and this handle be left on the old generation. Closed, the
        // file may be moved; a failed move leaves the line to go on into the
        // large file.
        fil.Lukk();
        const std::wstring sti = mappe + L"\\plugin_log.txt";
        WIN32_FILE_ATTRIBUTE_DATA info;
        if (GetFileAttributesExW(sti.c_str(), GetFileExInfoStandard, &info) &&
            ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) > kRoteringsGrense) {
            MoveFileExW(sti.c_str(), (mappe + L"\\plugin_log.previous.txt").c_str(),
                        MOVEFILE_REPLACE_EXISTING);
        }
        if (!fil.Hent(mappe, storrelse)) {
            return;
        }
    }

    std::string linje;
    if (melding.size() > kMaksMeldingBytes) {
        linje.reserve(kMaksMeldingBytes + 48);
        linje.assign(melding, 0, kMaksMeldingBytes);
        linje += " ... [forkortet, ";
        linje += std::to_string(melding.size());
        linje += " bytes]";
    } else {
        linje.reserve(melding.size() + 2);
        linje = melding;
    }
    linje += "\r\n";

    DWORD skrevet = 0;
    if (!WriteFile(fil.Get(), linje.data(), static_cast<DWORD>(linje.size()), &skrevet, nullptr)) {
        fil.Lukk(); // this line is lost; the next one opens the file afresh
    }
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
    verdi.clear();
    const DWORD behov = GetEnvironmentVariableW(variabel, nullptr, 0);
    if (behov < 2 || behov - 1 > kMaksVariabelLengde) {
        return false;
    }
    std::wstring tekst(behov, L'\0');
    const DWORD lengde = GetEnvironmentVariableW(variabel, tekst.data(), behov);
    if (lengde < 1 || lengde >= behov) {
        return false;
    }
    tekst.resize(lengde);
    verdi = std::move(tekst);
    return true;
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
