#include "Updater/Registrering.hpp"

#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "Updater/Navn.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace {

const wchar_t kRot[] = L"SOFTWARE\\GRAPHISOFT\\Archicad";
const wchar_t kAntallVerdi[] = L"Include Number";
const char kLanFlat[] = "lan.flat:///";
constexpr std::size_t kLanFlatLengde = sizeof kLanFlat - 1;
constexpr DWORD kNavnRom = 256;
constexpr DWORD kAntallRomBytes = 64;
constexpr DWORD kAdresseRomBytes = 2048;
constexpr DWORD kKortStiRom = 520;

class Nokkel {
public:
    Nokkel() = default;
    ~Nokkel() {
        if (h_ != nullptr) {
            RegCloseKey(h_);
        }
    }
    Nokkel(const Nokkel&) = delete;
    Nokkel& operator=(const Nokkel&) = delete;

    HKEY* Ut() { return &h_; }
    HKEY Get() const { return h_; }
    bool Gyldig() const { return h_ != nullptr; }

private:
    HKEY h_ = nullptr;
};

std::function<std::wstring(const std::wstring&)>& KortStiOppslag() {
    static std::function<std::wstring(const std::wstring&)> oppslag;
    return oppslag;
}

std::wstring SystemetsKortSti(const std::wstring& sti) {
    std::wstring kort(kKortStiRom, L'\0');
    const DWORD lengde = GetShortPathNameW(sti.c_str(), kort.data(), kKortStiRom);
    if (lengde == 0 || lengde >= kKortStiRom) {
        return L"";
    }
    kort.resize(lengde);
    return kort;
}

std::wstring Underliste(const std::wstring& undernokkel) {
    return std::wstring(kRot) + L"\\" + undernokkel + L"\\Add-On Manager\\Include";
}

std::wstring Oppforingsnavn(unsigned nummer) {
    return L"#" + std::to_wstring(nummer) + L".";
}

// A text value, read with room for `romBytes` bytes; nothing when it is
// missing, not text or larger.
std::optional<std::wstring> LesTekstverdi(HKEY nokkel, const std::wstring& navn, DWORD romBytes) {
    std::vector<wchar_t> rom(romBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD storrelse = romBytes;
    DWORD type = 0;
    if (RegQueryValueExW(nokkel, navn.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(rom.data()), &storrelse) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    std::wstring verdi(rom.data(), storrelse / sizeof(wchar_t));
    while (!verdi.empty() && verdi.back() == L'\0') {
        verdi.pop_back();
    }
    return verdi;
}

bool SkrivTekstverdi(HKEY nokkel, const std::wstring& navn, const std::wstring& verdi) {
    const auto bytes = static_cast<DWORD>((verdi.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(nokkel, navn.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(verdi.c_str()), bytes) ==
           ERROR_SUCCESS;
}

// An Include list as it stands: its count, and every numbered entry that
// holds a value, listed or not.
struct Liste {
    // False when the count is there but is no decimal count stored as text,
    // when an entry number is too large to append after, or when the values
    // cannot be listed. Such a list is not edited: nobody can tell which
    // entries Archicad takes from it.
    bool lesbar = true;
    std::string grunn;          // why it is not readable, for the log
    bool listet = true;         // false: the values could not be listed at all
    unsigned antall = 0;        // "Include Number"; 0 when it is missing
    unsigned hoyeste = 0;       // the highest entry number that holds a value
    std::map<unsigned, std::wstring> oppforinger; // the entries readable as text
};

// A decimal count of at most `std::numeric_limits<unsigned>::max() - 1`;
// nothing for an empty text, for a non-digit before the count grows too
// large, and for a count that does (which sets `forStort`, when given).
std::optional<unsigned> LesDesimaltall(std::wstring_view tekst, bool* forStort = nullptr) {
    if (tekst.empty()) {
        return std::nullopt;
    }
    unsigned long long antall = 0;
    for (wchar_t c : tekst) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        antall = antall * 10 + static_cast<unsigned>(c - L'0');
        if (antall >= std::numeric_limits<unsigned>::max()) {
            if (forStort != nullptr) {
                *forStort = true;
            }
            return std::nullopt;
        }
    }
    return static_cast<unsigned>(antall);
}

// The number of a value named as an entry ("#1.", "#2." ...); nothing for
// other names ("#0.", "#07." included), and for numbers too large to append
// after (`forStort` set).
std::optional<unsigned> Oppforingsnummer(const std::wstring& navn, bool& forStort) {
    forStort = false;
    if (navn.size() < 3 || navn.front() != L'#' || navn.back() != L'.' || navn[1] == L'0') {
        return std::nullopt;
    }
    return LesDesimaltall(std::wstring_view(navn).substr(1, navn.size() - 2), &forStort);
}

Liste LesListe(HKEY nokkel) {
    Liste liste;
    auto ulesbar = [&liste](const std::string& grunn) {
        liste.lesbar = false;
        liste.grunn = grunn;
    };
    const std::wstring antallNavn = SmaaBokstaver(kAntallVerdi);
    // Value names are at most 16,383 characters.
    std::vector<wchar_t> navnRom(16384, L'\0');
    for (DWORD i = 0;; ++i) {
        DWORD lengde = static_cast<DWORD>(navnRom.size());
        DWORD type = 0;
        const LSTATUS svar =
            RegEnumValueW(nokkel, i, navnRom.data(), &lengde, nullptr, &type, nullptr, nullptr);
        if (svar == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (svar != ERROR_SUCCESS) {
            ulesbar("verdiene kan ikke listes, feil " + std::to_string(svar));
            liste.listet = false;
            break;
        }
        const std::wstring navn(navnRom.data(), lengde);
        // Value names ignore case, as the registry compares them.
        if (SmaaBokstaver(navn) == antallNavn) {
            const auto tekst = LesTekstverdi(nokkel, navn, kAntallRomBytes);
            const auto antall = tekst ? LesDesimaltall(*tekst) : std::nullopt;
            if (!antall) {
                ulesbar("\"Include Number\" er ikke et desimaltall lagret som tekst");
            } else {
                liste.antall = *antall;
            }
            continue;
        }
        bool forStort = false;
        const auto nummer = Oppforingsnummer(navn, forStort);
        if (forStort) {
            ulesbar("oppforingsnummeret i " + BredTilUtf8Strikt(navn.substr(0, 32)) + " er for stort");
            continue;
        }
        if (!nummer) {
            continue;
        }
        liste.hoyeste = std::max(liste.hoyeste, *nummer);
        if (const auto verdi = LesTekstverdi(nokkel, navn, kAdresseRomBytes)) {
            liste.oppforinger[*nummer] = *verdi;
        }
    }
    return liste;
}

// The log line of a list that is left alone because it cannot be read.
void LoggUlesbarListe(const std::wstring& undernokkel, const Liste& liste, const char* hva) {
    LoggLinje("oppdaterer: Add-On Manager-listen i \"" + BredTilUtf8Strikt(undernokkel) + "\" kan ikke leses (" +
              liste.grunn + ") - " + hva);
}

std::wstring Ascii(const std::string& tekst) {
    return std::wstring(tekst.begin(), tekst.end());
}

// Every subkey name of the root, in enumeration order.
std::vector<std::wstring> Undernokler() {
    std::vector<std::wstring> navn;
    Nokkel rot;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRot, 0, KEY_READ, rot.Ut()) != ERROR_SUCCESS) {
        return navn;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t rom[kNavnRom];
        DWORD lengde = kNavnRom;
        if (RegEnumKeyExW(rot.Get(), i, rom, &lengde, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        navn.emplace_back(rom, lengde);
    }
    return navn;
}

// The entry's path in long form, lower-cased, for comparisons.
std::wstring SammenligningsSti(const std::wstring& sti) {
    return SmaaBokstaver(LangSti(sti));
}

// The path that a stored entry names; "" for an entry that is not an ASCII
// "lan.flat:///" address (the add-on writes no other kind).
std::wstring OppforingTilSti(const std::wstring& verdi) {
    std::string ascii;
    for (wchar_t c : verdi) {
        if (c >= 128) {
            return L"";
        }
        ascii.push_back(static_cast<char>(c));
    }
    return LanFlatUrlTilSti(ascii);
}

} // namespace

int VersjonAvNokkelnavn(const std::wstring& navn) {
    std::size_t i = 0;
    while (i < navn.size() && (navn[i] < L'0' || navn[i] > L'9')) {
        ++i;
    }
    long long versjon = 0;
    for (; i < navn.size() && navn[i] >= L'0' && navn[i] <= L'9'; ++i) {
        versjon = versjon * 10 + (navn[i] - L'0');
        if (versjon > std::numeric_limits<int>::max()) {
            return 0;
        }
    }
    return static_cast<int>(versjon);
}

Tallmengde InstallerteArchicadVersjoner() {
    Tallmengde versjoner;
    for (const auto& navn : Undernokler()) {
        const int versjon = VersjonAvNokkelnavn(navn);
        if (versjon <= 0) {
            continue;
        }
        Nokkel behandler;
        const std::wstring sti = std::wstring(kRot) + L"\\" + navn + L"\\Add-On Manager";
        if (RegOpenKeyExW(HKEY_CURRENT_USER, sti.c_str(), 0, KEY_READ, behandler.Ut()) == ERROR_SUCCESS) {
            versjoner.insert(versjon);
        }
    }
    return versjoner;
}

bool RegistrerIAddOnManager(const std::wstring& undernokkel, const std::string& adresse) {
    Nokkel nokkel;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Underliste(undernokkel).c_str(), 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, nokkel.Ut(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const Liste liste = LesListe(nokkel.Get());
    if (!liste.lesbar) {
        LoggUlesbarListe(undernokkel, liste, "registrerer ikke");
        return false;
    }
    const std::wstring onsket = SmaaBokstaver(Ascii(adresse));
    for (const auto& [nummer, verdi] : liste.oppforinger) {
        if (SmaaBokstaver(verdi) != onsket) {
            continue;
        }
        if (nummer <= liste.antall) {
            return true;
        }
        // Written earlier beyond the count (a count write that failed):
        // listing it is enough, a second copy would load the add-on twice.
        return SkrivTekstverdi(nokkel.Get(), kAntallVerdi, std::to_wstring(nummer));
    }
    // After every entry that holds something, listed or not, so that no
    // other add-on's entry is ever written over.
    const unsigned ny = std::max(liste.antall, liste.hoyeste) + 1;
    return SkrivTekstverdi(nokkel.Get(), Oppforingsnavn(ny), Ascii(adresse)) &&
           SkrivTekstverdi(nokkel.Get(), kAntallVerdi, std::to_wstring(ny));
}

Ompeking PekOmRegistreringer(const std::wstring& tilleggsmappe, const std::string& nyAdresse) {
    Ompeking resultat;
    const std::wstring prefiks = SammenligningsSti(tilleggsmappe) + L"\\";
    const std::wstring ny = Ascii(nyAdresse);
    const std::wstring nySmaa = SmaaBokstaver(ny);
    for (const auto& navn : Undernokler()) {
        if (VersjonAvNokkelnavn(navn) != kVertsVersjon) {
            continue;
        }
        Nokkel nokkel;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Underliste(navn).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nokkel.Ut()) != ERROR_SUCCESS) {
            continue;
        }
        const Liste liste = LesListe(nokkel.Get());
        if (!liste.lesbar) {
            LoggUlesbarListe(navn, liste, "peker ikke om");
            continue;
        }
        for (const auto& [nummer, verdi] : liste.oppforinger) {
            if (nummer > liste.antall) {
                continue;
            }
            const std::wstring sti = SammenligningsSti(OppforingTilSti(verdi));
            if (sti.size() <= prefiks.size() || sti.compare(0, prefiks.size(), prefiks) != 0) {
                continue;
            }
            const std::wstring rest = sti.substr(prefiks.size());
            if (rest.find(L'\\') != std::wstring::npos || !ErEgenApx(rest)) {
                continue;
            }
            if (SmaaBokstaver(verdi) == nySmaa) {
                ++resultat.allerede;
            } else if (SkrivTekstverdi(nokkel.Get(), Oppforingsnavn(nummer), ny)) {
                ++resultat.endret;
            }
        }
    }
    return resultat;
}

namespace {

// What registering one version came to.
struct Versjonsregistrering {
    int registrert = 0; // subkeys whose list names the add-on afterwards
    int nokler = 0;     // subkeys of that version
};

Versjonsregistrering RegistrerNyesteFor(const std::wstring& tilleggsmappe, int versjon) {
    Versjonsregistrering resultat;
    std::vector<std::wstring> nokler;
    for (const auto& navn : Undernokler()) {
        if (VersjonAvNokkelnavn(navn) == versjon) {
            nokler.push_back(navn);
        }
    }
    resultat.nokler = static_cast<int>(nokler.size());
    const std::wstring monster = tilleggsmappe + L"\\*-ac" + std::to_wstring(versjon) + L".apx";
    std::wstring nyest;
    std::uint64_t nyestTid = 0;
    for (const auto& oppforing : ListMappe(monster)) {
        if (oppforing.erMappe || !ErEgenApxFor(oppforing.navn, versjon)) {
            continue;
        }
        // The first listed wins a tie.
        if (nyest.empty() || oppforing.skrevet > nyestTid) {
            nyest = oppforing.navn;
            nyestTid = oppforing.skrevet;
        }
    }
    if (nyest.empty()) {
        return resultat;
    }
    const std::string adresse = LagLanFlatUrl(tilleggsmappe + L"\\" + nyest);
    if (adresse.empty()) {
        LoggLinje("oppdaterer: kan ikke lage lan.flat-URL for apx-stien (ikke-ASCII uten 8.3-kortsti) - hopper "
                  "over registrering");
        return resultat;
    }
    for (const auto& navn : nokler) {
        if (RegistrerIAddOnManager(navn, adresse)) {
            ++resultat.registrert;
        }
    }
    return resultat;
}

} // namespace

int RegistrerForVersjon(const std::wstring& tilleggsmappe, int versjon) {
    return RegistrerNyesteFor(tilleggsmappe, versjon).registrert;
}

bool ErRegistrert(const std::wstring& fil) {
    const std::wstring onsket = SammenligningsSti(fil);
    for (const auto& navn : Undernokler()) {
        Nokkel nokkel;
        const LSTATUS apnet =
            RegOpenKeyExW(HKEY_CURRENT_USER, Underliste(navn).c_str(), 0, KEY_QUERY_VALUE, nokkel.Ut());
        if (apnet == ERROR_FILE_NOT_FOUND) {
            continue;
        }
        if (apnet != ERROR_SUCCESS) {
            // A list that cannot be opened may name the file.
            return true;
        }
        // Every entry counts, listed or not, and whatever the count holds:
        // a file that an entry names is never taken for stale.
        const Liste liste = LesListe(nokkel.Get());
        if (!liste.listet) {
            return true;
        }
        for (const auto& oppforing : liste.oppforinger) {
            if (SammenligningsSti(OppforingTilSti(oppforing.second)) == onsket) {
                return true;
            }
        }
    }
    return false;
}

void LesGenerasjoner(const std::wstring& fil, Generasjoner& generasjoner) {
    std::ifstream inn{std::filesystem::path(fil), std::ios::binary};
    std::string linje;
    while (std::getline(inn, linje)) {
        if (!linje.empty() && linje.back() == '\r') {
            linje.pop_back();
        }
        const std::size_t likhet = linje.find('=');
        if (likhet == std::string::npos) {
            continue;
        }
        const std::string nokkel = linje.substr(0, likhet);
        if (nokkel == "valgt") {
            generasjoner.valgt = LesTallmengde(linje.substr(likhet + 1));
        } else if (nokkel == "sett") {
            generasjoner.sett = LesTallmengde(linje.substr(likhet + 1));
        }
    }
}

Tallmengde LesTallmengde(const std::string& tekst) {
    Tallmengde mengde;
    long long tall = 0;
    bool harSiffer = false;
    bool forStort = false;
    auto lukk = [&] {
        if (harSiffer && !forStort) {
            mengde.insert(static_cast<int>(tall));
        }
        tall = 0;
        harSiffer = false;
        forStort = false;
    };
    for (char c : tekst) {
        if (c >= '0' && c <= '9') {
            tall = tall * 10 + (c - '0');
            harSiffer = true;
            if (tall > std::numeric_limits<int>::max()) {
                // A number that does not fit names no version; it is dropped.
                forStort = true;
                tall = 0;
            }
        } else if (c == ',') {
            lukk();
        }
    }
    lukk();
    return mengde;
}

std::string TallmengdeTilTekst(const Tallmengde& mengde) {
    std::string tekst;
    for (int tall : mengde) {
        if (!tekst.empty()) {
            tekst += ',';
        }
        tekst += std::to_string(tall);
    }
    return tekst;
}

namespace {

std::wstring GenerasjonsFil(const std::wstring& tilleggsmappe) {
    return tilleggsmappe + L"\\generasjoner.cfg";
}

} // namespace

Tallmengde VentendeGenerasjoner(const std::wstring& tilleggsmappe) {
    Generasjoner generasjoner;
    LesGenerasjoner(GenerasjonsFil(tilleggsmappe), generasjoner);
    Tallmengde ventende;
    for (int versjon : generasjoner.valgt) {
        if (generasjoner.sett.count(versjon) == 0) {
            ventende.insert(versjon);
        }
    }
    return ventende;
}

void OppdaterGenerasjoner(const std::wstring& tilleggsmappe) {
    const std::wstring fil = GenerasjonsFil(tilleggsmappe);
    Generasjoner generasjoner;
    LesGenerasjoner(fil, generasjoner);
    if (generasjoner.valgt.empty()) {
        return;
    }
    Tallmengde sett = generasjoner.sett;
    for (int versjon : InstallerteArchicadVersjoner()) {
        if (generasjoner.sett.count(versjon) != 0) {
            continue;
        }
        if (generasjoner.valgt.count(versjon) == 0) {
            sett.insert(versjon);
            continue;
        }
        const Versjonsregistrering r = RegistrerNyesteFor(tilleggsmappe, versjon);
        LoggLinje("oppdaterer: ny Archicad " + std::to_string(versjon) + " funnet - registrerte i " +
                  std::to_string(r.registrert) + " nokkel(er)");
        // A chosen version counts as seen only once every one of its lists
        // names the add-on; until then its files are kept and the next run
        // tries again.
        if (r.registrert > 0 && r.registrert == r.nokler) {
            sett.insert(versjon);
        } else {
            LoggLinje("oppdaterer: Archicad " + std::to_string(versjon) + " er registrert i " +
                      std::to_string(r.registrert) + " av " + std::to_string(r.nokler) +
                      " nokkel(er) - prover igjen ved neste kjoring");
        }
    }
    if (sett != generasjoner.sett) {
        // Written through a staging file, so a crash mid-write never leaves
        // the user's choice empty. A failed write is tried again next run.
        SkrivAtomisk(fil, "valgt=" + TallmengdeTilTekst(generasjoner.valgt) + "\r\nsett=" +
                              TallmengdeTilTekst(sett) + "\r\n");
    }
}

std::wstring KortSti(const std::wstring& sti) {
    const auto& oppslag = KortStiOppslag();
    return oppslag ? oppslag(sti) : SystemetsKortSti(sti);
}

void SettKortStiOppslag(std::function<std::wstring(const std::wstring&)> oppslag) {
    KortStiOppslag() = std::move(oppslag);
}

std::string LagLanFlatUrl(const std::wstring& sti) {
    std::wstring kilde = KortSti(sti);
    if (kilde.empty()) {
        kilde = sti;
    }
    std::string adresse = kLanFlat;
    for (wchar_t c : kilde) {
        if (c >= 128) {
            return "";
        }
        if (c == L'\\') {
            adresse += '/';
        } else if (c == L' ') {
            adresse += "%20";
        } else {
            adresse += static_cast<char>(c);
        }
    }
    return adresse;
}

std::wstring LanFlatUrlTilSti(const std::string& adresse) {
    if (adresse.size() < kLanFlatLengde || adresse.compare(0, kLanFlatLengde, kLanFlat) != 0) {
        return L"";
    }
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::wstring sti;
    for (std::size_t i = kLanFlatLengde; i < adresse.size(); ++i) {
        const char c = adresse[i];
        if (c == '%' && i + 2 < adresse.size() && hex(adresse[i + 1]) >= 0 && hex(adresse[i + 2]) >= 0) {
            sti.push_back(static_cast<wchar_t>(hex(adresse[i + 1]) * 16 + hex(adresse[i + 2])));
            i += 2;
        } else if (c == '/') {
            sti.push_back(L'\\');
        } else {
            sti.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
    }
    return sti;
}
