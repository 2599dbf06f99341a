#include "SkarvlinPalette/PanelCache.hpp"

#include "EngineHost/VertKonfig.hpp"
#include "NativeImport/Sha256.hpp"
#include "Shared/Http.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"

#include <windows.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <system_error>

namespace {

std::mutex oppdateringsLaas;
std::atomic<int> iGang{0};

// The page's address: "panel_url" as it is when it begins with "http", else
// behind the server address.
std::string SideAdresse(const std::string& baseUrl, const std::string& panelUrl) {
    return panelUrl.rfind("http", 0) == 0 ? panelUrl : baseUrl + panelUrl;
}

// The file's size; false when it cannot be asked.
bool FilStorrelse(const std::wstring& sti, unsigned long long& storrelse) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(sti.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    storrelse = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Whether the page ends with its closing tag (any case), white space after it
// aside. Every built page does; a body cut short anywhere before it does not,
// whatever the connection made of the cut.
bool Avsluttet(const std::string& side) {
    static const std::string kSlutt = "</html>";
    std::size_t slutt = side.size();
    while (slutt > 0 && ErBlank(side[slutt - 1])) {
        --slutt;
    }
    if (slutt < kSlutt.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kSlutt.size(); ++i) {
        const char c = side[slutt - kSlutt.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != kSlutt[i]) {
            return false;
        }
    }
    return true;
}

// Whether the page matches the digest the version answer names for it; a
// version answer that names none leaves the other checks to judge the page.
bool StemmerMedDigest(const std::string& side, const std::string& digest) {
    return digest.empty() || Sha256Hex(side) == digest;
}

// Whether the cache may live in the local data folder at all. Without a
// usable LOCALAPPDATA that folder is "Skarvlin" at the root of drive C, which
// any user of the computer can create in advance: a page planted there would
// get the whole bridge. Logs why when it may not.
bool EgenDataMappe(const char* folge) {
    std::wstring verdi;
    if (LesDataVariabel(L"LOCALAPPDATA", verdi)) {
        return true;
    }
    LoggLinje(std::string("panel: LOCALAPPDATA mangler eller er ubrukelig - hurtiglager i roten av C: brukes ikke, ") +
              folge);
    return false;
}

void SlettCache() {
    DeleteFileW(PanelHtmlSti().c_str());
    DeleteFileW(PanelEtagSti().c_str());
}

// The thread's body: one refresh, then the module reference taken by
// StartPanelOppdatering is given back by a call that never returns here, so
// an unload during the refresh never leaves this thread in unloaded code.
DWORD WINAPI PanelTraad(void* modul) {
    try {
        OppdaterPanelHurtiglager();
    } catch (...) {
        // Out of memory: the cache stays as it was.
    }
    --iGang;
    FreeLibraryAndExitThread(static_cast<HMODULE>(modul), 0);
}

} // namespace

std::wstring PanelHtmlSti() {
    return LokalDataMappe() + L"\\panel-cache.html";
}

std::wstring PanelEtagSti() {
    return LokalDataMappe() + L"\\panel-cache.etag";
}

std::string LesHeleFil(const std::wstring& sti) {
    HANDLE fil = CreateFileW(sti.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fil == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string innhold;
    char buffer[65536];
    DWORD lest = 0;
    while (ReadFile(fil, buffer, sizeof(buffer), &lest, nullptr) && lest > 0) {
        innhold.append(buffer, lest);
    }
    CloseHandle(fil);
    return innhold;
}

bool GyldigPanel(const std::string& side) {
    return side.size() >= kPanelMinBytes && side.size() <= kPanelMaksBytes &&
           side.find(kPanelMarkor) != std::string::npos && Avsluttet(side);
}

std::string VelgPanelHtml(const std::string& innebygd) {
    if (!EgenDataMappe("bruker innbakt")) {
        return innebygd;
    }
    const std::wstring sti = PanelHtmlSti();
    unsigned long long storrelse = 0;
    if (!FilStorrelse(sti, storrelse) || storrelse == 0) {
        return innebygd;
    }
    // A file too large to be a page is not read into memory at all.
    const std::string side = storrelse <= kPanelMaksBytes ? LesHeleFil(sti) : std::string();
    if (GyldigPanel(side)) {
        LoggLinje("panel: viser hurtiglagret panel (" + std::to_string(side.size()) + " bytes)");
        return side;
    }
    LoggLinje("panel: hurtiglager forkastet (ugyldig) - bruker innbakt");
    SlettCache();
    return innebygd;
}

void OppdaterPanelHurtiglager() {
    // Two palette creations close together give two refreshes; one at a time
    // keeps the page and its ETag a pair.
    std::lock_guard<std::mutex> vakt(oppdateringsLaas);
    const std::string baseUrl = PythonVert::HentBaseUrl();
    if (baseUrl.empty() || !EgenDataMappe("henter ikke nytt panel")) {
        return;
    }
    // The version answer names the page, so it is asked for only where the
    // page itself may come from.
    const std::string versjonsAdresse = baseUrl + "/api/plugin/versjon";
    if (!TryggAdresse(versjonsAdresse)) {
        LoggLinje("panel: avviser serveradresse uten https - beholder naavaerende");
        return;
    }
    HttpSvar versjon;
    if (!HentHttp(versjonsAdresse, "", versjon, kVersjonMaksBytes) || versjon.status != 200) {
        return;
    }
    const std::string panelUrl = LesTekstFra(versjon.body, "panel_url");
    if (panelUrl.empty()) {
        unsigned long long storrelse = 0;
        if (FilStorrelse(PanelHtmlSti(), storrelse) && storrelse > 0) {
            SlettCache();
            LoggLinje("panel: kanalen slo funksjonen AV - hurtiglager slettet, innbakt panel vises ved neste aapning");
        }
        return;
    }
    const std::string adresse = SideAdresse(baseUrl, panelUrl);
    // The page gets the whole bridge, the stored sign-in key included: it is
    // taken only from where nobody on the network can replace it.
    if (!TryggAdresse(adresse)) {
        LoggLinje("panel: avviser paneladresse uten https - beholder naavaerende");
        return;
    }
    HttpSvar side;
    if (!HentHttp(adresse, LesHeleFil(PanelEtagSti()), side, kPanelMaksBytes) || side.status == 304) {
        return;
    }
    // A body cut short where no length was announced (none at all, or chunks
    // whose last one never came) can arrive as if it were whole: only its
    // end and the digest tell.
    if (side.status == 200 && GyldigPanel(side.body) &&
        StemmerMedDigest(side.body, LesTekstFra(versjon.body, "panel_sha256"))) {
        // The ETag follows the page only once the page is in place: after a
        // failed write the old ETag makes the next refresh fetch the page again.
        if (!SkrivAtomisk(PanelHtmlSti(), side.body)) {
            return;
        }
        if (!side.etag.empty()) {
            SkrivAtomisk(PanelEtagSti(), side.etag);
        }
        LoggLinje("panel: nytt panel hurtiglagret (" + std::to_string(side.body.size()) +
                  " bytes) - vises ved neste aapning");
        return;
    }
    LoggLinje("panel: server svarte " + std::to_string(side.status) + " eller ugyldig innhold - beholder naavaerende");
}

int PanelOppdateringerIGang() {
    return iGang.load();
}

void StartPanelOppdatering() {
    HMODULE modul = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PanelTraad),
                            &modul)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "panel cache: no module reference");
    }
    ++iGang;
    HANDLE traad = CreateThread(nullptr, 0, &PanelTraad, modul, 0, nullptr);
    if (traad == nullptr) {
        const DWORD feil = GetLastError();
        --iGang;
        FreeLibrary(modul);
        throw std::system_error(static_cast<int>(feil), std::system_category(), "panel cache: no thread");
    }
    CloseHandle(traad);
}
