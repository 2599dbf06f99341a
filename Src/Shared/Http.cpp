#include "Shared/Http.hpp"

#include "Shared/Json.hpp"
#include "Shared/Tekst.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cwctype>

namespace {

constexpr wchar_t kBrukeragent[] = L"Skarvlin-Plugin/1.0";
constexpr DWORD kMaksVert = 255;
constexpr DWORD kMaksSti = 1023;
constexpr DWORD kEtagBuffer = 256; // UTF-16 characters, the terminating zero included

std::atomic<int> fristNavn{5000};
std::atomic<int> fristKobling{5000};
std::atomic<int> fristSending{8000};
std::atomic<int> fristMottak{8000};

std::atomic<std::uint32_t> fartGrunn{HttpFartskrav{}.grunnMs};
std::atomic<std::uint32_t> fartMinste{HttpFartskrav{}.minsteFart};
std::atomic<std::uint32_t> fartMakstid{HttpFartskrav{}.makstidMs};

// WinHTTP goes on running its own code after a call into it has returned:
// it looks names up on a thread of the process's thread pool, and a lookup
// that outlasts its time-out runs on to its end after the request has failed;
// even a lookup that finished in time still returns through WinHTTP after the
// waiting request has gone on. The module came in with the add-on, so when
// the host unloads the add-on it would be unmapped under such a thread, which
// then crashes the host. Pinned before the first request, it stays for the
// life of the process. A module that could not be pinned leaves the request
// as it was; the next request tries again.
void HoldWinHttpLastet() {
    static std::atomic<bool> festet{false};
    HMODULE modul = nullptr;
    if (!festet.load() && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winhttp.dll", &modul) != 0) {
        festet = true;
    }
}

// One WinHTTP handle, closed when it goes out of scope.
class HttpHandtak {
public:
    explicit HttpHandtak(HINTERNET h) : h_(h) {}
    ~HttpHandtak() {
        if (h_ != nullptr) {
            WinHttpCloseHandle(h_);
        }
    }
    HttpHandtak(const HttpHandtak&) = delete;
    HttpHandtak& operator=(const HttpHandtak&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

// The request handle of one GET, lent to an HttpAvbrudd while it is open so
// that a stop from another thread can close it; closed here only when the
// stop did not close it already.
class Foresporselshandtak {
public:
    Foresporselshandtak(HINTERNET h, HttpAvbrudd* avbrudd) : h_(h), avbrudd_(avbrudd) {
        laant_ = h_ != nullptr && avbrudd_ != nullptr && avbrudd_->Ta(h_);
        if (h_ != nullptr && avbrudd_ != nullptr && !laant_) {
            // Broken off before it could be lent: no request goes out.
            WinHttpCloseHandle(h_);
            h_ = nullptr;
        }
    }
    ~Foresporselshandtak() {
        if (h_ != nullptr && (!laant_ || avbrudd_->GiTilbake(h_))) {
            WinHttpCloseHandle(h_);
        }
    }
    Foresporselshandtak(const Foresporselshandtak&) = delete;
    Foresporselshandtak& operator=(const Foresporselshandtak&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
    HttpAvbrudd* avbrudd_;
    bool laant_ = false;
};

// When the body reader must give up: a stop, or the overall deadline.
class Lesevakt {
public:
    Lesevakt(const HttpAvbrudd* avbrudd, ULONGLONG start) : avbrudd_(avbrudd), start_(start) {}
    void SettFrist(std::uint64_t ms) { frist_ = ms; }
    bool Fortsett() const {
        if (avbrudd_ != nullptr && avbrudd_->Avbrutt()) {
            return false;
        }
        return GetTickCount64() - start_ <= frist_;
    }

private:
    const HttpAvbrudd* avbrudd_;
    ULONGLONG start_;
    std::uint64_t frist_ = UINT64_MAX;
};

// The value of one response header as text; false when it is absent or does
// not fit `tegn` characters (its terminating zero included).
bool LesHode(HINTERNET foresporsel, DWORD hode, DWORD tegn, std::wstring& verdi) {
    std::wstring buffer(tegn, L'\0');
    DWORD bytes = tegn * sizeof(wchar_t);
    if (!WinHttpQueryHeaders(foresporsel, hode, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    buffer.resize(bytes / sizeof(wchar_t));
    verdi = buffer;
    return true;
}

std::int32_t LesStatus(HINTERNET foresporsel) {
    DWORD status = 0;
    DWORD bytes = sizeof(status);
    if (!WinHttpQueryHeaders(foresporsel, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &bytes, WINHTTP_NO_HEADER_INDEX)) {
        return 0;
    }
    return static_cast<std::int32_t>(status);
}

// The announced Content-Length; false when the response announces none (or
// one that is not a plain decimal number).
bool LesInnholdslengde(HINTERNET foresporsel, std::uint64_t& lengde) {
    std::wstring tekst;
    if (!LesHode(foresporsel, WINHTTP_QUERY_CONTENT_LENGTH, 32, tekst) || tekst.empty()) {
        return false;
    }
    std::uint64_t verdi = 0;
    for (const wchar_t c : tekst) {
        if (c < L'0' || c > L'9' || verdi > (UINT64_MAX - 9) / 10) {
            return false;
        }
        verdi = verdi * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    lengde = verdi;
    return true;
}

// Whether a response with this status can carry a body at all.
bool HarKropp(std::int32_t status) {
    return status >= 200 && status != 204 && status != 304;
}

// The If-None-Match header line, or "" when none is to be sent. An ETag that
// is not valid UTF-8 or holds a line break is never put into the request.
std::wstring BetingelsesHode(const std::string& etag) {
    if (etag.empty() || etag.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    const std::wstring bred = Utf8TilBredStrikt(etag);
    if (bred.empty()) {
        return {};
    }
    return L"If-None-Match: " + bred + L"\r\n";
}

// Reads the whole body into `kropp`. False when a query or a read fails (a
// time-out included) or `vakt` says stop between two reads; a body that would
// pass `maksBytes` is emptied and `overCap` set.
bool LesKropp(HINTERNET foresporsel, std::size_t maksBytes, const Lesevakt& vakt, std::string& kropp,
              bool& overCap) {
    overCap = false;
    DWORD tilgjengelig = 0;
    if (!vakt.Fortsett() || !WinHttpQueryDataAvailable(foresporsel, &tilgjengelig)) {
        return false;
    }
    while (tilgjengelig != 0) {
        if (!vakt.Fortsett()) {
            return false;
        }
        if (tilgjengelig > maksBytes - kropp.size()) {
            kropp.clear();
            overCap = true;
            return true;
        }
        const std::size_t start = kropp.size();
        kropp.resize(start + tilgjengelig);
        DWORD lest = 0;
        if (!WinHttpReadData(foresporsel, kropp.data() + start, tilgjengelig, &lest)) {
            kropp.resize(start);
            return false;
        }
        kropp.resize(start + lest);
        if (!WinHttpQueryDataAvailable(foresporsel, &tilgjengelig)) {
            return false;
        }
    }
    return true;
}

// The size the overall deadline is measured for: the announced length when
// there is one, never more than the cap.
std::uint64_t ForventetStorrelse(HINTERNET foresporsel, std::size_t maksBytes) {
    std::uint64_t annonsert = 0;
    if (LesInnholdslengde(foresporsel, annonsert)) {
        return std::min<std::uint64_t>(annonsert, maksBytes);
    }
    return maksBytes;
}

bool ErLoopbackVert(std::wstring vert) {
    for (wchar_t& c : vert) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return vert == L"127.0.0.1" || vert == L"localhost" || vert == L"[::1]" || vert == L"::1";
}

} // namespace

bool DelOppUrl(const std::string& adresse, std::wstring& vert, std::wstring& sti, bool& https,
               std::uint16_t& port) {
    const std::wstring bred = Utf8TilBredStrikt(adresse);
    if (bred.empty()) {
        return false;
    }
    URL_COMPONENTS deler{};
    deler.dwStructSize = sizeof(deler);
    // Lengths of -1 ask for pointers into the address instead of copies.
    deler.dwSchemeLength = static_cast<DWORD>(-1);
    deler.dwHostNameLength = static_cast<DWORD>(-1);
    deler.dwUrlPathLength = static_cast<DWORD>(-1);
    deler.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(bred.c_str(), static_cast<DWORD>(bred.size()), 0, &deler)) {
        return false;
    }
    if (deler.nScheme != INTERNET_SCHEME_HTTP && deler.nScheme != INTERNET_SCHEME_HTTPS) {
        return false;
    }
    if (deler.lpszHostName == nullptr || deler.dwHostNameLength == 0 || deler.dwHostNameLength > kMaksVert) {
        return false;
    }
    std::wstring helSti;
    if (deler.lpszUrlPath != nullptr) {
        helSti.assign(deler.lpszUrlPath, deler.dwUrlPathLength);
    }
    if (deler.lpszExtraInfo != nullptr) {
        helSti.append(deler.lpszExtraInfo, deler.dwExtraInfoLength);
    }
    if (helSti.size() > kMaksSti) {
        return false;
    }
    vert.assign(deler.lpszHostName, deler.dwHostNameLength);
    sti = helSti.empty() ? L"/" : helSti;
    https = deler.nScheme == INTERNET_SCHEME_HTTPS;
    port = deler.nPort;
    return true;
}

bool TryggAdresse(const std::string& adresse) {
    std::wstring vert;
    std::wstring sti;
    bool https = false;
    std::uint16_t port = 0;
    if (!DelOppUrl(adresse, vert, sti, https, port)) {
        return false;
    }
    return https || ErLoopbackVert(vert);
}

bool HentHttp(const std::string& adresse, const std::string& etag, HttpSvar& svar, std::size_t maksBytes,
              HttpAvbrudd* avbrudd) {
    Lesevakt vakt(avbrudd, GetTickCount64());
    HoldWinHttpLastet();
    std::wstring vert;
    std::wstring sti;
    bool https = false;
    std::uint16_t port = 0;
    if (!DelOppUrl(adresse, vert, sti, https, port)) {
        return false;
    }

    const HttpHandtak okt(WinHttpOpen(kBrukeragent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
    if (!okt) {
        return false;
    }
    const HttpTidsfrister frister = HentHttpTidsfrister();
    if (!WinHttpSetTimeouts(okt.get(), frister.navneoppslag, frister.tilkobling, frister.sending, frister.mottak)) {
        return false;
    }
    const HttpHandtak kobling(WinHttpConnect(okt.get(), vert.c_str(), port, 0));
    if (!kobling) {
        return false;
    }
    const Foresporselshandtak foresporsel(WinHttpOpenRequest(kobling.get(), L"GET", sti.c_str(), nullptr,
                                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                             https ? WINHTTP_FLAG_SECURE : 0),
                                          avbrudd);
    if (!foresporsel) {
        return false;
    }
    // The wait for the response headers has a time-out of its own; it gets
    // the receive time-out, so that a server that answers nothing is given up.
    DWORD svarFrist = static_cast<DWORD>(frister.mottak);
    WinHttpSetOption(foresporsel.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &svarFrist, sizeof(svarFrist));

    const std::wstring betingelse = BetingelsesHode(etag);
    const BOOL sendt = betingelse.empty()
                           ? WinHttpSendRequest(foresporsel.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
                           : WinHttpSendRequest(foresporsel.get(), betingelse.c_str(),
                                                static_cast<DWORD>(betingelse.size()), WINHTTP_NO_REQUEST_DATA,
                                                0, 0, 0);
    if (!sendt || !WinHttpReceiveResponse(foresporsel.get(), nullptr)) {
        return false;
    }

    const std::int32_t status = LesStatus(foresporsel.get());
    std::string nyEtag = svar.etag;
    std::wstring etagBred;
    if (LesHode(foresporsel.get(), WINHTTP_QUERY_ETAG, kEtagBuffer, etagBred)) {
        nyEtag = BredTilUtf8Strikt(etagBred);
    }

    vakt.SettFrist(HttpFrist(HentHttpFartskrav(), ForventetStorrelse(foresporsel.get(), maksBytes)));
    std::string kropp;
    bool overCap = false;
    if (!LesKropp(foresporsel.get(), maksBytes, vakt, kropp, overCap)) {
        return false;
    }
    // A connection that ends early looks like the end of the body; only the
    // announced length tells a cut-short body apart.
    std::uint64_t annonsert = 0;
    if (!overCap && HarKropp(status) && LesInnholdslengde(foresporsel.get(), annonsert) &&
        annonsert != kropp.size()) {
        return false;
    }
    if (status == 0) {
        return false;
    }
    svar.status = status;
    svar.body = std::move(kropp);
    svar.etag = std::move(nyEtag);
    return true;
}

std::string LesTekstFra(const std::string& json, const std::string& navn) {
    return LesJsonTekst(json, navn);
}

HttpTidsfrister HentHttpTidsfrister() {
    HttpTidsfrister frister;
    frister.navneoppslag = fristNavn.load();
    frister.tilkobling = fristKobling.load();
    frister.sending = fristSending.load();
    frister.mottak = fristMottak.load();
    return frister;
}

void SettHttpTidsfrister(const HttpTidsfrister& frister) {
    fristNavn = frister.navneoppslag;
    fristKobling = frister.tilkobling;
    fristSending = frister.sending;
    fristMottak = frister.mottak;
}

void HttpAvbrudd::Avbryt() {
    std::vector<void*> apne;
    {
        std::lock_guard<std::mutex> laas(laas_);
        avbrutt_ = true;
        apne.swap(apne_);
    }
    // Closing a request handle makes a send or read that waits on it in
    // another thread fail at once; that thread then leaves the handle alone.
    for (void* h : apne) {
        WinHttpCloseHandle(static_cast<HINTERNET>(h));
    }
}

bool HttpAvbrudd::Avbrutt() const {
    if (flagg_.load()) {
        return true;
    }
    std::lock_guard<std::mutex> laas(laas_);
    return avbrutt_;
}

void HttpAvbrudd::Tilbakestill() {
    std::lock_guard<std::mutex> laas(laas_);
    avbrutt_ = false;
}

bool HttpAvbrudd::Ta(void* handtak) {
    std::lock_guard<std::mutex> laas(laas_);
    if (avbrutt_ || flagg_.load()) {
        return false;
    }
    apne_.push_back(handtak);
    return true;
}

bool HttpAvbrudd::GiTilbake(void* handtak) {
    std::lock_guard<std::mutex> laas(laas_);
    const auto funnet = std::find(apne_.begin(), apne_.end(), handtak);
    if (funnet == apne_.end()) {
        return false;
    }
    apne_.erase(funnet);
    return true;
}

HttpFartskrav HentHttpFartskrav() {
    HttpFartskrav krav;
    krav.grunnMs = fartGrunn.load();
    krav.minsteFart = fartMinste.load();
    krav.makstidMs = fartMakstid.load();
    return krav;
}

void SettHttpFartskrav(const HttpFartskrav& krav) {
    fartGrunn = krav.grunnMs;
    fartMinste = krav.minsteFart;
    fartMakstid = krav.makstidMs;
}

std::uint64_t HttpFrist(const HttpFartskrav& krav, std::uint64_t bytes) {
    const std::uint64_t fart = std::max<std::uint32_t>(krav.minsteFart, 1);
    // Whole seconds and the rest apart, so that no size can overflow.
    const std::uint64_t overforing = bytes / fart * 1000 + bytes % fart * 1000 / fart;
    return std::min<std::uint64_t>(krav.grunnMs + overforing, krav.makstidMs);
}
