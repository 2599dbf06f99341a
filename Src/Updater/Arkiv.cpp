#include "Updater/Arkiv.hpp"

#include "Shared/Tekst.hpp"
#include "Updater/Navn.hpp"

#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr std::uint32_t kSluttSignatur = 0x06054b50;
constexpr std::uint32_t kOppforingSignatur = 0x02014b50;
constexpr std::size_t kSluttBytes = 22;
constexpr std::size_t kOppforingBytes = 46;
constexpr std::size_t kMaksKommentar = 65535;
constexpr std::uint32_t kMaksKatalog = 64u << 20; // far beyond any engine package's directory
constexpr std::uint16_t kUtf8Flagg = 1u << 11;
constexpr std::uint32_t kUnixType = 0170000;
constexpr std::uint32_t kUnixLenke = 0120000;
constexpr std::uint8_t kUnixVert = 3;

struct LukkFil {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};
using Fil = std::unique_ptr<void, LukkFil>;

Fil AapneForLesing(const std::wstring& sti) {
    HANDLE h = CreateFileW(sti.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return Fil(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool LesVed(HANDLE fil, std::uint64_t posisjon, std::string& ut, std::size_t antall) {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(posisjon);
    if (!SetFilePointerEx(fil, pos, nullptr, FILE_BEGIN)) {
        return false;
    }
    ut.resize(antall);
    DWORD lest = 0;
    return ReadFile(fil, ut.data(), static_cast<DWORD>(antall), &lest, nullptr) && lest == antall;
}

std::uint16_t Tall16(const std::string& b, std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
}

std::uint32_t Tall32(const std::string& b, std::size_t i) {
    return static_cast<std::uint32_t>(Tall16(b, i)) | (static_cast<std::uint32_t>(Tall16(b, i + 2)) << 16);
}

// The components of a safe entry name joined by "\", "." and empty ones
// left out; false for a component that Windows would change (a trailing dot
// or blank makes two names one file).
bool Normaliser(const std::wstring& navn, std::wstring& sti) {
    sti.clear();
    std::size_t start = 0;
    while (start <= navn.size()) {
        std::size_t slutt = navn.find_first_of(L"/\\", start);
        if (slutt == std::wstring::npos) {
            slutt = navn.size();
        }
        const std::wstring del = navn.substr(start, slutt - start);
        if (!del.empty() && del != L".") {
            if (del.back() == L'.' || del.back() == L' ') {
                return false;
            }
            if (!sti.empty()) {
                sti.push_back(L'\\');
            }
            sti.append(del);
        }
        start = slutt + 1;
    }
    return true;
}

// Every component's folder path of a relative path ("a\b\c" gives "a", "a\b").
void LeggTilForeldre(const std::wstring& sti, std::set<std::wstring>& mapper) {
    for (std::size_t i = sti.find(L'\\'); i != std::wstring::npos; i = sti.find(L'\\', i + 1)) {
        mapper.insert(sti.substr(0, i));
    }
}

// Calls `besok` for every entry below `mappe` (relative path, attributes),
// folders before their contents. False when a folder cannot be listed.
bool GaaGjennom(const std::wstring& mappe, const std::wstring& relativ,
                const std::function<bool(const std::wstring&, DWORD)>& besok) {
    const std::wstring her = relativ.empty() ? mappe : mappe + L"\\" + relativ;
    WIN32_FIND_DATAW funn;
    HANDLE h = FindFirstFileW((her + L"\\*").c_str(), &funn);
    if (h == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    struct LukkSok {
        void operator()(HANDLE s) const { FindClose(s); }
    };
    const std::unique_ptr<void, LukkSok> sok(h);
    std::vector<std::pair<std::wstring, DWORD>> oppforinger;
    do {
        const std::wstring navn = funn.cFileName;
        if (navn != L"." && navn != L"..") {
            oppforinger.emplace_back(relativ.empty() ? navn : relativ + L"\\" + navn, funn.dwFileAttributes);
        }
    } while (FindNextFileW(h, &funn));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        return false;
    }
    for (const auto& [sti, attributter] : oppforinger) {
        if (!besok(sti, attributter)) {
            return false;
        }
        const bool mappeUtenLenke =
            (attributter & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributter & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (mappeUtenLenke && !GaaGjennom(mappe, sti, besok)) {
            return false;
        }
    }
    return true;
}

bool Crc32AvFil(const std::wstring& sti, std::uint64_t& storrelse, std::uint32_t& crc) {
    const Fil fil = AapneForLesing(sti);
    if (!fil) {
        return false;
    }
    std::string rom(1 << 20, '\0');
    storrelse = 0;
    crc = 0;
    for (;;) {
        DWORD lest = 0;
        if (!ReadFile(fil.get(), rom.data(), static_cast<DWORD>(rom.size()), &lest, nullptr)) {
            return false;
        }
        if (lest == 0) {
            return true;
        }
        crc = Crc32(crc, rom.data(), lest);
        storrelse += lest;
    }
}

} // namespace

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t antall) {
    static const std::array<std::uint32_t, 256> tabell = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    const auto* b = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < antall; ++i) {
        crc = tabell[(crc ^ b[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

bool ErTryggtArkivnavn(const std::string& navn) {
    if (navn.empty() || navn[0] == '/' || navn[0] == '\\' || navn.find(':') != std::string::npos ||
        navn.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slutt = navn.find_first_of("/\\", start);
        if (navn.compare(start, slutt == std::string::npos ? std::string::npos : slutt - start, "..") == 0) {
            return false;
        }
        if (slutt == std::string::npos) {
            return true;
        }
        start = slutt + 1;
    }
}

bool LesArkiv(const std::wstring& zip, std::vector<Arkivoppforing>& oppforinger, std::string& feil) {
    oppforinger.clear();
    const Fil fil = AapneForLesing(zip);
    LARGE_INTEGER storrelse{};
    if (!fil || !GetFileSizeEx(fil.get(), &storrelse)) {
        feil = "the archive cannot be read";
        return false;
    }
    const std::uint64_t lengde = static_cast<std::uint64_t>(storrelse.QuadPart);
    if (lengde < kSluttBytes) {
        feil = "not a ZIP archive";
        return false;
    }
    // The end record sits in the last bytes, before a comment of at most 64 KiB.
    const std::uint64_t halelengde = std::min<std::uint64_t>(lengde, kSluttBytes + kMaksKommentar);
    std::string hale;
    if (!LesVed(fil.get(), lengde - halelengde, hale, static_cast<std::size_t>(halelengde))) {
        feil = "the archive cannot be read";
        return false;
    }
    std::size_t slutt = std::string::npos;
    for (std::size_t i = hale.size() - kSluttBytes + 1; i-- > 0;) {
        if (Tall32(hale, i) == kSluttSignatur && i + kSluttBytes + Tall16(hale, i + 20) == hale.size()) {
            slutt = i;
            break;
        }
    }
    if (slutt == std::string::npos) {
        feil = "not a ZIP archive";
        return false;
    }
    const std::uint16_t antall = Tall16(hale, slutt + 10);
    const std::uint32_t katalogBytes = Tall32(hale, slutt + 12);
    const std::uint32_t katalogStart = Tall32(hale, slutt + 16);
    if (antall == 0xFFFF || katalogBytes == 0xFFFFFFFF || katalogStart == 0xFFFFFFFF ||
        Tall16(hale, slutt + 4) != 0 || Tall16(hale, slutt + 6) != 0 || Tall16(hale, slutt + 8) != antall) {
        feil = "a ZIP64 or multi-part archive";
        return false;
    }
    std::string katalog;
    if (katalogBytes > kMaksKatalog || std::uint64_t{katalogStart} + katalogBytes > lengde - halelengde + slutt ||
        !LesVed(fil.get(), katalogStart, katalog, katalogBytes)) {
        feil = "the archive's directory cannot be read";
        return false;
    }

    std::map<std::wstring, bool> sett; // lower-cased path -> is a folder
    std::size_t i = 0;
    for (std::uint32_t n = 0; n < antall; ++n) {
        if (i + kOppforingBytes > katalog.size() || Tall32(katalog, i) != kOppforingSignatur) {
            feil = "the archive's directory is damaged";
            return false;
        }
        const std::uint8_t vert = static_cast<std::uint8_t>(Tall16(katalog, i + 4) >> 8);
        const std::uint16_t flagg = Tall16(katalog, i + 8);
        Arkivoppforing o;
        o.crc32 = Tall32(katalog, i + 16);
        const std::uint32_t pakket = Tall32(katalog, i + 20);
        const std::uint32_t utpakket = Tall32(katalog, i + 24);
        const std::size_t navnBytes = Tall16(katalog, i + 28);
        const std::size_t ekstra = Tall16(katalog, i + 30);
        const std::size_t kommentar = Tall16(katalog, i + 32);
        const std::uint32_t eksterne = Tall32(katalog, i + 38);
        if (i + kOppforingBytes + navnBytes + ekstra + kommentar > katalog.size()) {
            feil = "the archive's directory is damaged";
            return false;
        }
        const std::string navn = katalog.substr(i + kOppforingBytes, navnBytes);
        i += kOppforingBytes + navnBytes + ekstra + kommentar;
        if (pakket == 0xFFFFFFFF || utpakket == 0xFFFFFFFF) {
            feil = "a ZIP64 entry: " + navn;
            return false;
        }
        if (!ErTryggtArkivnavn(navn)) {
            feil = "an entry outside the folder: " + navn;
            return false;
        }
        const bool unixLenke = vert == kUnixVert && ((eksterne >> 16) & kUnixType) == kUnixLenke;
        if (unixLenke || (eksterne & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            feil = "a link entry: " + navn;
            return false;
        }
        bool ascii = true;
        for (const char c : navn) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        }
        const std::wstring bred = Utf8TilBredStrikt(navn);
        if ((!ascii && (flagg & kUtf8Flagg) == 0) || bred.empty()) {
            feil = "an entry name that is not UTF-8: " + navn;
            return false;
        }
        o.erMappe = navn.back() == '/' || navn.back() == '\\';
        o.storrelse = utpakket;
        if (!Normaliser(bred, o.sti)) {
            feil = "an entry name that Windows would change: " + navn;
            return false;
        }
        if (o.sti.empty()) {
            continue; // the target folder itself
        }
        const auto [plass, ny] = sett.emplace(SmaaBokstaver(o.sti), o.erMappe);
        if (!ny && !(plass->second && o.erMappe)) {
            feil = "two entries for one path: " + navn;
            return false;
        }
        oppforinger.push_back(std::move(o));
    }
    return true;
}

bool MappeStemmerMedArkiv(const std::wstring& mappe, const std::vector<Arkivoppforing>& oppforinger,
                          std::string& avvik) {
    std::map<std::wstring, const Arkivoppforing*> filer;
    std::set<std::wstring> mapper;
    for (const auto& o : oppforinger) {
        const std::wstring nokkel = SmaaBokstaver(o.sti);
        if (o.erMappe) {
            mapper.insert(nokkel);
        } else {
            filer.emplace(nokkel, &o);
        }
        LeggTilForeldre(nokkel, mapper);
    }
    std::set<std::wstring> sett;
    const bool lest = GaaGjennom(mappe, L"", [&](const std::wstring& sti, DWORD attributter) {
        const std::wstring nokkel = SmaaBokstaver(sti);
        if ((attributter & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            avvik = "a link: " + BredTilUtf8Strikt(sti);
            return false;
        }
        if ((attributter & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (mapper.count(nokkel) == 0) {
                avvik = "a folder the archive does not hold: " + BredTilUtf8Strikt(sti);
                return false;
            }
            return true;
        }
        const auto funnet = filer.find(nokkel);
        if (funnet == filer.end()) {
            avvik = "a file the archive does not hold: " + BredTilUtf8Strikt(sti);
            return false;
        }
        std::uint64_t storrelse = 0;
        std::uint32_t crc = 0;
        if (!Crc32AvFil(mappe + L"\\" + sti, storrelse, crc) || storrelse != funnet->second->storrelse ||
            crc != funnet->second->crc32) {
            avvik = "a file that differs from the archive: " + BredTilUtf8Strikt(sti);
            return false;
        }
        sett.insert(nokkel);
        return true;
    });
    if (!lest) {
        if (avvik.empty()) {
            avvik = "the folder cannot be listed";
        }
        return false;
    }
    for (const auto& [nokkel, o] : filer) {
        if (sett.count(nokkel) == 0) {
            avvik = "a file of the archive is missing: " + BredTilUtf8Strikt(o->sti);
            return false;
        }
    }
    return true;
}

bool SpylMappe(const std::wstring& mappe) {
    return GaaGjennom(mappe, L"", [&](const std::wstring& sti, DWORD attributter) {
        if ((attributter & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return true;
        }
        HANDLE h = CreateFileW((mappe + L"\\" + sti).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool ok = FlushFileBuffers(h) != 0;
        CloseHandle(h);
        return ok;
    });
}
