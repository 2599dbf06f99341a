// The add-on's own HTTP access: one synchronous GET over WinHTTP with fixed
// time-outs, an optional ETag condition and a cap on the body. Used on the
// panel cache's and the updater's background threads; never on the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The reply of one GET. The caller owns it; HentHttp fills it only when it
// answers true. Members go in reverse order: the etag first, then the body.
struct HttpSvar {
    std::int32_t status = 0; // 0 when no status could be read
    std::string body;        // empty when the body would have passed the cap
    std::string etag;        // as sent, quotes included; unchanged without an ETag header
};

// Breaks off the GETs of one caller from another thread. The body reader
// looks at `flagg` between reads; `Avbryt` also closes the request handles
// that are open, so that a send or a read that is waiting returns at once
// instead of after its time-out (Windows' WinHTTP cancels a synchronous call
// on a closed handle; Wine's lets it run to its time-out).
class HttpAvbrudd {
public:
    explicit HttpAvbrudd(const std::atomic<bool>& flagg) : flagg_(flagg) {}
    HttpAvbrudd(const HttpAvbrudd&) = delete;
    HttpAvbrudd& operator=(const HttpAvbrudd&) = delete;

    // Any thread. Every GET under way fails, and every later one fails
    // without a request, until `Tilbakestill`.
    void Avbryt();
    // The flag is set or `Avbryt` was called.
    bool Avbrutt() const;
    // For a new run in the same load (tests): forgets an earlier `Avbryt`.
    void Tilbakestill();

    // HentHttp's own: takes an open request handle into the list that
    // `Avbryt` closes; false (the handle not taken) when already broken off.
    bool Ta(void* handtak);
    // Gives the handle back; false when `Avbryt` closed it already, so the
    // caller must not close it again.
    bool GiTilbake(void* handtak);

private:
    const std::atomic<bool>& flagg_;
    mutable std::mutex laas_;
    bool avbrutt_ = false;
    std::vector<void*> apne_;
};

// One GET of an http or https address. True when a complete response with a
// status code arrived; any status (304 and 500 included) counts. A body larger
// than `maksBytes` gives true with an empty body. False, with `svar`
// untouched, for an address that cannot be split, a failed connection, send
// or receive, a time-out, or a body cut short (a failed read, or fewer bytes
// than the announced Content-Length), a body that did not arrive within the
// overall deadline (see HttpFartskrav), or a GET broken off through
// `avbrudd`. Any thread; blocks until done.
bool HentHttp(const std::string& adresse, const std::string& etag, HttpSvar& svar, std::size_t maksBytes,
              HttpAvbrudd* avbrudd = nullptr);

// Splits a UTF-8 address with WinHTTP's URL cracker. False for invalid UTF-8,
// a scheme other than http or https, an empty host, a host over 255 or a path
// (query included) over 1,023 characters. `port` is the scheme's default when
// the address names none.
bool DelOppUrl(const std::string& adresse, std::wstring& vert, std::wstring& sti, bool& https,
               std::uint16_t& port);

// Whether code or pages may be fetched from `adresse`: https, or plain http to
// a loopback host (127.0.0.1, ::1, localhost) only, since a page or a release
// from a plain-http address could be replaced by anyone on the network.
bool TryggAdresse(const std::string& adresse);

// The string member `navn` of a JSON text; "" when it is absent, not a string
// or the text is not JSON.
std::string LesTekstFra(const std::string& json, const std::string& navn);

// The four WinHTTP time-outs in milliseconds. The defaults are the product's;
// tests shorten them to reach a stalled server quickly.
struct HttpTidsfrister {
    int navneoppslag = 5000;
    int tilkobling = 5000;
    int sending = 8000;
    int mottak = 8000;
};
HttpTidsfrister HentHttpTidsfrister();
// For tests; any thread. Calls that have already started keep their values.
void SettHttpTidsfrister(const HttpTidsfrister& frister);

// The overall deadline of one GET, on top of the per-step time-outs: a body
// that trickles in keeps every read inside its time-out but may take hours.
// The deadline is `grunnMs` plus the time the expected size takes at
// `minsteFart` bytes a second (the announced length, else the cap), never
// more than `makstidMs`.
struct HttpFartskrav {
    std::uint32_t grunnMs = 60000;
    std::uint32_t minsteFart = 65536;
    std::uint32_t makstidMs = 7200000;
};
HttpFartskrav HentHttpFartskrav();
// For tests; any thread. Calls that have already started keep their values.
void SettHttpFartskrav(const HttpFartskrav& krav);
// The deadline in milliseconds for a body of `bytes` expected bytes.
std::uint64_t HttpFrist(const HttpFartskrav& krav, std::uint64_t bytes);
