// Runs the stand-in update service (standins/update-service) for one test:
// a Linux Python program that listens on free ports of 127.0.0.1 (and one of
// 127.0.0.2) and answers
// from a route table that the test sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// How the service answers one path. The body is sent byte for byte.
struct TjenesteSvar {
    int status = 200;
    std::string kropp;
    std::optional<std::string> etag; // a matching If-None-Match then gets 304
    std::map<std::string, std::string> hoder;
    // "vanlig"; "kort" (announces `mangler` more bytes than it sends);
    // "avbrutt" (half the body, then a reset connection); "heng" (nothing for
    // `sekunder`); "heng_i_kropp" (half the body, then nothing); "omdiriger"
    // (to `til`); "chunket" (the body in chunks); "chunket_brutt" (chunks of
    // all but the last `mangler` bytes, then the connection closes without
    // the closing chunk); "uten_lengde" (neither a length nor chunks: the
    // closed connection ends the body); "uten_lengde_brutt" (the same without
    // the last `mangler` bytes); "drypp" (the whole body, `fart`
    // bytes a second).
    std::string modus = "vanlig";
    double sekunder = 30;
    int mangler = 100;
    std::string til;
    // Members of this (JSON object) body that the service sets to the
    // SHA-256, in lower-case hex, of another route's body: member -> route.
    std::map<std::string, std::string> digester;
    int fart = 1000;
};

// One request the service received.
struct TjenesteForesporsel {
    std::string kanal; // "http", "https", "https_fremmed" or "http_annen_vert"
    std::string sti;
    std::optional<std::string> ifNoneMatch;
    std::string brukeragent;
};

// A panel page of exactly `bytes` bytes filled with `fyll`, with the page
// generator's marker unless `markor` is false, and ending like a built page
// ("</html>" and a line feed) unless `avsluttet` is false.
std::string PanelSide(std::size_t bytes, char fyll = 'a', bool markor = true, bool avsluttet = true);

// Adds a DER-encoded certificate to the CurrentUser Root store of the test
// prefix (the prefix keeps it; one already there stays as it is); throws
// std::runtime_error when the store does not open or refuses it.
void StolPaRot(const std::string& der);

class Oppdateringstjeneste {
public:
    // Starts the service and waits until it listens; throws
    // std::runtime_error when it does not.
    Oppdateringstjeneste();
    // Stops it and removes its working folder.
    ~Oppdateringstjeneste();
    Oppdateringstjeneste(const Oppdateringstjeneste&) = delete;
    Oppdateringstjeneste& operator=(const Oppdateringstjeneste&) = delete;

    // Sets (or replaces) the answer for `sti` ("/path", optionally with its query).
    void Sett(const std::string& sti, const TjenesteSvar& svar);
    void Fjern(const std::string& sti);

    // "http://127.0.0.1:<port>", "https://localhost:<port>" (a certificate
    // from the test authority) and the same name with a certificate from an
    // authority no test trusts.
    std::string Http() const;
    std::string Https() const;
    std::string HttpsFremmed() const;
    // "http://127.0.0.2:<port>": plain http on an address of this machine
    // that is not the loopback host the add-on trusts over plain http.
    std::string HttpAnnenVert() const;

    // Every request so far, oldest first.
    std::vector<TjenesteForesporsel> Foresporsler() const;
    std::vector<TjenesteForesporsel> Foresporsler(const std::string& sti) const;
    // Waits (at most `ms` milliseconds) until the service has received at
    // least `antall` requests for `sti`; the requests for `sti` by then.
    std::vector<TjenesteForesporsel> VentPaForesporsler(const std::string& sti, std::size_t antall, int ms) const;

    // Puts the test authority into the CurrentUser Root store of the test
    // prefix (once per process; the prefix keeps it).
    static void StolPaTestmyndighet();

private:
    void SkrivScenario();
    std::wstring Fil(const std::string& navn) const;

    std::string unixKatalog_;
    std::wstring katalog_;
    std::map<std::string, TjenesteSvar> ruter_;
    std::map<std::string, std::string> kroppsfiler_; // route -> its body's file, written once per Sett
    std::uint16_t http_ = 0;
    std::uint16_t https_ = 0;
    std::uint16_t httpsFremmed_ = 0;
    std::uint16_t httpAnnenVert_ = 0;
    int filteller_ = 0;
};

} // namespace TestSupport
