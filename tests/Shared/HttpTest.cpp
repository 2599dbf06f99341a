// The HTTP client against the stand-in update service: status, ETag in and
// out, the body cap, bodies cut short, stalls, addresses and https.
#include "Shared/Http.hpp"

#include "support/Oppdateringstjeneste.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <memory>
#include <thread>

using TestSupport::Oppdateringstjeneste;
using TestSupport::TjenesteSvar;

namespace {

TjenesteSvar Svar(int status, std::string kropp, std::optional<std::string> etag = std::nullopt) {
    TjenesteSvar s;
    s.status = status;
    s.kropp = std::move(kropp);
    s.etag = std::move(etag);
    return s;
}

// A record with values a failed call must leave alone.
HttpSvar Forhandsutfylt() {
    HttpSvar svar;
    svar.status = 7;
    svar.body = "gammel kropp";
    svar.etag = "\"gammel\"";
    return svar;
}

void ForventUrort(const HttpSvar& svar) {
    EXPECT_EQ(svar.status, 7);
    EXPECT_EQ(svar.body, "gammel kropp");
    EXPECT_EQ(svar.etag, "\"gammel\"");
}

class HttpKlient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tjeneste_ = std::make_unique<Oppdateringstjeneste>(); }
    static void TearDownTestSuite() { tjeneste_.reset(); }
    ~HttpKlient() override {
        SettHttpTidsfrister(HttpTidsfrister{});
        SettHttpFartskrav(HttpFartskrav{});
    }

    // Waits (generously) until the service has received a request for `sti`
    // beyond the first `foer`.
    void VentPaForesporsel(const std::string& sti, std::size_t foer) {
        ASSERT_EQ(tjeneste_->VentPaForesporsler(sti, foer + 1, 10000).size(), foer + 1);
    }

    Oppdateringstjeneste& tjeneste() { return *tjeneste_; }
    std::string Url(const std::string& sti) { return tjeneste_->Http() + sti; }

    static std::unique_ptr<Oppdateringstjeneste> tjeneste_;
};

std::unique_ptr<Oppdateringstjeneste> HttpKlient::tjeneste_;

} // namespace

TEST_F(HttpKlient, EnhverStatusErEtSvar) {
    struct Tilfelle {
        int status;
        std::string kropp;
    };
    const Tilfelle tilfeller[] = {{200, "hei"}, {404, "finnes ikke"}, {500, "feil"}, {201, ""}, {204, ""}};
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.status);
        tjeneste().Sett("/status", Svar(t.status, t.kropp));
        HttpSvar svar;
        ASSERT_TRUE(HentHttp(Url("/status"), "", svar, 1024));
        EXPECT_EQ(svar.status, t.status);
        EXPECT_EQ(svar.body, t.kropp);
        EXPECT_EQ(svar.etag, "");
    }
    const auto foresporsler = tjeneste().Foresporsler("/status");
    ASSERT_FALSE(foresporsler.empty());
    EXPECT_EQ(foresporsler.back().brukeragent, "Skarvlin-Plugin/1.0");
    EXPECT_EQ(foresporsler.back().kanal, "http");
}

TEST_F(HttpKlient, UkjentStiGir404) {
    HttpSvar svar;
    ASSERT_TRUE(HentHttp(Url("/finnes/ikke?x=1"), "", svar, 1024));
    EXPECT_EQ(svar.status, 404);
    ASSERT_EQ(tjeneste().Foresporsler("/finnes/ikke?x=1").size(), 1u); // the query reaches the server
}

TEST_F(HttpKlient, EtagInnOgUt) {
    const std::string lang255 = "\"" + std::string(253, 'e') + "\"";
    const std::string lang256 = "\"" + std::string(254, 'e') + "\"";
    struct Tilfelle {
        const char* navn;
        std::optional<std::string> sendt; // what the server sends
        std::string forventet;            // the record's etag afterwards (it starts as "\"gammel\"")
    };
    const Tilfelle tilfeller[] = {
        {"ETag med anforselstegn", "\"v1\"", "\"v1\""},
        {"svak ETag", "W/\"v2\"", "W/\"v2\""},
        {"uten ETag beholdes den gamle", std::nullopt, "\"gammel\""},
        {"255 tegn passer", lang255, lang255},
        {"256 tegn er for lang og den gamle beholdes", lang256, "\"gammel\""},
        {"300 tegn er for lang", "\"" + std::string(298, 'x') + "\"", "\"gammel\""},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        tjeneste().Sett("/etag", Svar(200, "side", t.sendt));
        HttpSvar svar;
        svar.etag = "\"gammel\"";
        ASSERT_TRUE(HentHttp(Url("/etag"), "", svar, 1024));
        EXPECT_EQ(svar.status, 200);
        EXPECT_EQ(svar.body, "side");
        EXPECT_EQ(svar.etag, t.forventet);
    }
}

TEST_F(HttpKlient, BetingelseSendesBareMedEtag) {
    tjeneste().Sett("/side", Svar(200, "innhold", "\"v7\""));
    struct Tilfelle {
        const char* navn;
        std::string etag;
        std::optional<std::string> iForesporsel;
        int status;
        std::string kropp;
    };
    const Tilfelle tilfeller[] = {
        {"samme ETag gir 304 uten kropp", "\"v7\"", "\"v7\"", 304, ""},
        {"annen ETag gir siden", "\"v6\"", "\"v6\"", 200, "innhold"},
        {"tom ETag sender ingen betingelse", "", std::nullopt, 200, "innhold"},
        {"ETag med linjeskift sendes aldri", "\"v7\"\r\nX-Annet: 1", std::nullopt, 200, "innhold"},
        {"ETag med bare vognretur sendes aldri", "\"v7\"\rX-Annet: 1", std::nullopt, 200, "innhold"},
        {"ETag med bare linjeskift sendes aldri", "\"v7\"\nX-Annet: 1", std::nullopt, 200, "innhold"},
        {"ETag som slutter med vognretur sendes aldri", "\"v7\"\r", std::nullopt, 200, "innhold"},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        const std::size_t for_ = tjeneste().Foresporsler("/side").size();
        HttpSvar svar;
        ASSERT_TRUE(HentHttp(Url("/side"), t.etag, svar, 1024));
        EXPECT_EQ(svar.status, t.status);
        EXPECT_EQ(svar.body, t.kropp);
        EXPECT_EQ(svar.etag, "\"v7\"");
        const auto foresporsler = tjeneste().Foresporsler("/side");
        ASSERT_EQ(foresporsler.size(), for_ + 1);
        EXPECT_EQ(foresporsler.back().ifNoneMatch, t.iForesporsel);
    }
}

TEST_F(HttpKlient, KroppensTak) {
    struct Tilfelle {
        std::size_t storrelse;
        std::size_t tak;
        bool hel;
    };
    const Tilfelle tilfeller[] = {
        {65536, 65536, true}, {65537, 65536, false}, {10, 10, true}, {11, 10, false}, {0, 0, true}, {1, 0, false},
        {300000, 8388608, true},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(testing::Message() << t.storrelse << " bytes, tak " << t.tak);
        std::string kropp(t.storrelse, 'a');
        for (std::size_t i = 0; i < kropp.size(); ++i) {
            kropp[i] = static_cast<char>('a' + i % 26);
        }
        tjeneste().Sett("/stor", Svar(200, kropp, "\"stor\""));
        HttpSvar svar;
        ASSERT_TRUE(HentHttp(Url("/stor"), "", svar, t.tak));
        EXPECT_EQ(svar.status, 200);
        EXPECT_EQ(svar.etag, "\"stor\"");
        if (t.hel) {
            EXPECT_EQ(svar.body, kropp);
        } else {
            EXPECT_TRUE(svar.body.empty());
        }
    }
}

TEST_F(HttpKlient, AvkortetKroppFeiler) {
    struct Tilfelle {
        const char* navn;
        std::string modus;
        int mangler;
    };
    const Tilfelle tilfeller[] = {
        {"kortere enn Content-Length", "kort", 100},
        {"en byte kortere enn Content-Length", "kort", 1},
        {"forbindelsen brutt midt i kroppen", "avbrutt", 0},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        TjenesteSvar s = Svar(200, std::string(5000, 'k'), "\"k\"");
        s.modus = t.modus;
        s.mangler = t.mangler;
        tjeneste().Sett("/kort", s);
        HttpSvar svar = Forhandsutfylt();
        EXPECT_FALSE(HentHttp(Url("/kort"), "", svar, 1 << 20));
        ForventUrort(svar);
    }
}

TEST_F(HttpKlient, KroppUtenLengdeKommerHel) {
    // Neither form says how long the body is: the client reads to the end
    // that the server gives. A cut that looks like that end is for the
    // caller to tell (a digest, or a page's closing tag).
    std::string kropp(50000, 'k');
    for (std::size_t i = 0; i < kropp.size(); i += 97) {
        kropp[i] = static_cast<char>('a' + i % 26);
    }
    for (const bool https : {false, true}) {
        for (const char* modus : {"chunket", "uten_lengde"}) {
            SCOPED_TRACE(std::string(modus) + (https ? " over https" : " over http"));
            if (https) {
                Oppdateringstjeneste::StolPaTestmyndighet();
            }
            TjenesteSvar s = Svar(200, kropp, "\"u\"");
            s.modus = modus;
            tjeneste().Sett("/uten-lengde", s);
            HttpSvar svar;
            const std::string adresse = (https ? tjeneste().Https() : tjeneste().Http()) + "/uten-lengde";
            ASSERT_TRUE(HentHttp(adresse, "", svar, 1 << 20));
            EXPECT_EQ(svar.status, 200);
            EXPECT_TRUE(svar.body == kropp) << svar.body.size() << " bytes";
            EXPECT_EQ(svar.etag, "\"u\"");
        }
    }
}

TEST_F(HttpKlient, HengendeTjenerNaarTidsfristen) {
    HttpTidsfrister korte;
    korte.navneoppslag = 500;
    korte.tilkobling = 500;
    korte.sending = 500;
    korte.mottak = 500;
    SettHttpTidsfrister(korte);
    for (const char* modus : {"heng", "heng_i_kropp"}) {
        SCOPED_TRACE(modus);
        TjenesteSvar s = Svar(200, std::string(4000, 'h'));
        s.modus = modus;
        s.sekunder = 20;
        tjeneste().Sett("/heng", s);
        HttpSvar svar = Forhandsutfylt();
        EXPECT_FALSE(HentHttp(Url("/heng"), "", svar, 1 << 20));
        ForventUrort(svar);
    }
}

// A stop from another thread ends a GET while the body trickles in: the
// reader sees the stop between reads (without it the call would wait out the
// 40 s drip). A stop while the server sends nothing at all also closes the
// open request: on Windows the waiting read then returns at once; Wine's
// WinHTTP keeps waiting for the receive time-out (3 s here), so for those
// cases only the failure and the refused next request are checked.
TEST_F(HttpKlient, AvbruddFraEnAnnenTraadStopperNedlastingen) {
    HttpTidsfrister frister;
    frister.mottak = 3000;
    SettHttpTidsfrister(frister);
    struct Tilfelle {
        const char* navn;
        std::string modus;
        bool settFlagg; // the caller's flag set before Avbryt, as a run's stop does
        bool straks;    // returns promptly under Wine too
    };
    const Tilfelle tilfeller[] = {
        {"kroppen drypper, flagget og Avbryt", "drypp", true, true},
        {"kroppen drypper, bare Avbryt", "drypp", false, true},
        {"kroppen stanser", "heng_i_kropp", true, false},
        {"svaret kommer aldri", "heng", true, false},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        TjenesteSvar s = Svar(200, std::string(40000, 'd'));
        s.modus = t.modus;
        s.fart = 1000;
        s.sekunder = 40;
        tjeneste().Sett("/drypp", s);
        const std::size_t foer = tjeneste().Foresporsler("/drypp").size();
        std::atomic<bool> flagg{false};
        HttpAvbrudd avbrudd(flagg);
        HttpSvar svar = Forhandsutfylt();
        std::atomic<bool> ferdig{false};
        bool resultat = true;
        std::thread henter([&] {
            resultat = HentHttp(Url("/drypp"), "", svar, 1 << 20, &avbrudd);
            ferdig = true;
        });
        VentPaForesporsel("/drypp", foer);
        Sleep(300); // well into the body (or the wait for it)
        EXPECT_FALSE(ferdig);
        const ULONGLONG start = GetTickCount64();
        if (t.settFlagg) {
            flagg = true;
        }
        avbrudd.Avbryt();
        henter.join();
        const ULONGLONG brukt = GetTickCount64() - start;
        EXPECT_FALSE(resultat);
        ForventUrort(svar);
        if (t.straks) {
            // Generous: only a reader that ignores the stop takes many seconds.
            EXPECT_LT(brukt, 2500u);
        }
        // Broken off, the next GET makes no request at all.
        HttpSvar igjen = Forhandsutfylt();
        EXPECT_FALSE(HentHttp(Url("/drypp"), "", igjen, 1 << 20, &avbrudd));
        ForventUrort(igjen);
        EXPECT_EQ(tjeneste().Foresporsler("/drypp").size(), foer + 1);
        // Reset, it fetches again.
        flagg = false;
        avbrudd.Tilbakestill();
        tjeneste().Sett("/drypp", Svar(200, "hel"));
        ASSERT_TRUE(HentHttp(Url("/drypp"), "", igjen, 1 << 20, &avbrudd));
        EXPECT_EQ(igjen.body, "hel");
    }
}

// The stop closes every request handle it holds, and the GET that lent one
// then leaves it alone; a handle lent after the stop is refused.
TEST(HttpAvbruddet, AvbrytLukkerDeLaanteHandtakene) {
    std::atomic<bool> flagg{false};
    HttpAvbrudd avbrudd(flagg);
    HINTERNET a = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET b = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(avbrudd.Ta(a));
    ASSERT_TRUE(avbrudd.Ta(b));
    EXPECT_TRUE(avbrudd.GiTilbake(b)); // given back before the stop: its owner closes it
    EXPECT_FALSE(avbrudd.Avbrutt());
    avbrudd.Avbryt();
    EXPECT_TRUE(avbrudd.Avbrutt());
    EXPECT_FALSE(avbrudd.GiTilbake(a)); // closed by the stop
    EXPECT_FALSE(avbrudd.Ta(b));
    EXPECT_TRUE(WinHttpCloseHandle(b));
    avbrudd.Tilbakestill();
    EXPECT_FALSE(avbrudd.Avbrutt());
    flagg = true;
    EXPECT_TRUE(avbrudd.Avbrutt()); // the caller's flag alone is a stop too
}

// A body that trickles in under the minimum rate fails at the overall
// deadline, though every single read comes well inside its time-out.
TEST_F(HttpKlient, KroppenMaaKommeInnenDenSamledeFristen) {
    HttpFartskrav strengt;
    strengt.grunnMs = 500;
    strengt.minsteFart = 100000;
    SettHttpFartskrav(strengt);
    TjenesteSvar s = Svar(200, std::string(40000, 'd'));
    s.modus = "drypp";
    s.fart = 2000;
    tjeneste().Sett("/sakte", s);
    HttpSvar svar = Forhandsutfylt();
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(HentHttp(Url("/sakte"), "", svar, 1 << 20));
    EXPECT_LT(GetTickCount64() - start, 10000u); // the drip itself takes 20 s
    ForventUrort(svar);

    // The same body at a rate above the minimum arrives whole.
    strengt.grunnMs = 5000;
    strengt.minsteFart = 1000;
    SettHttpFartskrav(strengt);
    s.kropp = std::string(4000, 'e');
    s.fart = 20000;
    tjeneste().Sett("/sakte", s);
    ASSERT_TRUE(HentHttp(Url("/sakte"), "", svar, 1 << 20));
    EXPECT_EQ(svar.body, std::string(4000, 'e'));
}

TEST(HttpFartskrav, FristenFolgerStorrelsenMedTak) {
    const HttpFartskrav standard;
    EXPECT_EQ(standard.grunnMs, 60000u);
    EXPECT_EQ(standard.minsteFart, 65536u);
    EXPECT_EQ(standard.makstidMs, 7200000u);
    struct Tilfelle {
        std::uint64_t bytes;
        std::uint64_t ms;
    };
    const Tilfelle tilfeller[] = {
        {0, 60000},
        {65536, 61000},
        {65536 + 32768, 61500},
        {33554432, 60000 + 512000},    // the add-on file's cap
        {314572800, 60000 + 4800000},  // the engine package's cap
        {1ull << 40, 7200000},         // never past the hard cap
        {UINT64_MAX, 7200000},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(HttpFrist(standard, t.bytes), t.ms) << t.bytes;
    }
}

TEST(HttpTidsfrister, Standardverdiene) {
    const HttpTidsfrister frister = HentHttpTidsfrister();
    EXPECT_EQ(frister.navneoppslag, 5000);
    EXPECT_EQ(frister.tilkobling, 5000);
    EXPECT_EQ(frister.sending, 8000);
    EXPECT_EQ(frister.mottak, 8000);
}

TEST_F(HttpKlient, OmdirigeringFolges) {
    tjeneste().Sett("/ny", Svar(200, "ny side", "\"ny\""));
    TjenesteSvar flytt = Svar(302, "");
    flytt.modus = "omdiriger";
    flytt.til = Url("/ny");
    tjeneste().Sett("/gammel", flytt);
    HttpSvar svar;
    ASSERT_TRUE(HentHttp(Url("/gammel"), "", svar, 1024));
    EXPECT_EQ(svar.status, 200);
    EXPECT_EQ(svar.body, "ny side");
    EXPECT_EQ(svar.etag, "\"ny\"");
}

TEST_F(HttpKlient, OmdirigeringFraHttpsTilHttpFolgesIkke) {
    Oppdateringstjeneste::StolPaTestmyndighet();
    tjeneste().Sett("/klartekst", Svar(200, "uten tls"));
    TjenesteSvar flytt = Svar(302, "");
    flytt.modus = "omdiriger";
    flytt.til = Url("/klartekst");
    tjeneste().Sett("/ned", flytt);
    // WinHTTP never follows https to http: Windows answers the redirect
    // itself, Wine fails the call. Either way the plain-http body never arrives.
    HttpSvar svar;
    if (HentHttp(tjeneste().Https() + "/ned", "", svar, 1024)) {
        EXPECT_EQ(svar.status, 302);
        EXPECT_EQ(svar.body, "");
    }
    EXPECT_TRUE(tjeneste().Foresporsler("/klartekst").empty());
    EXPECT_EQ(tjeneste().Foresporsler("/ned").size(), 1u);
}

TEST_F(HttpKlient, HttpsMedTestmyndigheten) {
    Oppdateringstjeneste::StolPaTestmyndighet();
    tjeneste().Sett("/sikker", Svar(200, "over tls", "\"t\""));
    HttpSvar svar;
    ASSERT_TRUE(HentHttp(tjeneste().Https() + "/sikker", "", svar, 1024));
    EXPECT_EQ(svar.status, 200);
    EXPECT_EQ(svar.body, "over tls");
    EXPECT_EQ(tjeneste().Foresporsler("/sikker").back().kanal, "https");

    // The same name with a certificate from an authority nobody trusts.
    HttpSvar fremmed = Forhandsutfylt();
    EXPECT_FALSE(HentHttp(tjeneste().HttpsFremmed() + "/sikker", "", fremmed, 1024));
    ForventUrort(fremmed);
}

TEST_F(HttpKlient, LukketPortFeiler) {
    HttpSvar svar = Forhandsutfylt();
    // Port 1 on the loopback address has no listener here.
    EXPECT_FALSE(HentHttp("http://127.0.0.1:1/x", "", svar, 1024));
    ForventUrort(svar);
}

TEST(HttpAdresse, UbrukeligeAdresserFeilerUtenNettverk) {
    const std::string vert256(256, 'v');
    const std::string sti1024 = "/" + std::string(1023, 's');
    const std::string tilfeller[] = {
        "",
        "ikke en adresse",
        "ftp://127.0.0.1/fil",
        "file:///C:/fil",
        "http://",
        "http:///sti",
        "http://" + vert256 + "/",
        "http://127.0.0.1" + sti1024,
        "http://127.0.0.1/\xFF\xFE",
        "http://127.0.0.1/\xC3",
    };
    for (const auto& adresse : tilfeller) {
        SCOPED_TRACE(adresse.substr(0, 60));
        HttpSvar svar = Forhandsutfylt();
        EXPECT_FALSE(HentHttp(adresse, "", svar, 1024));
        ForventUrort(svar);
    }
}

TEST(HttpAdresse, DelOppUrl) {
    struct Tilfelle {
        std::string adresse;
        std::wstring vert;
        std::wstring sti;
        bool https;
        std::uint16_t port;
    };
    const Tilfelle tilfeller[] = {
        {"http://eksempel.no/api/plugin/versjon", L"eksempel.no", L"/api/plugin/versjon", false, 80},
        {"https://localhost/side.html", L"localhost", L"/side.html", true, 443},
        {"http://127.0.0.1:8080/p?q=1&r=2", L"127.0.0.1", L"/p?q=1&r=2", false, 8080},
        {"https://h:8443", L"h", L"/", true, 8443},
        {"http://h", L"h", L"/", false, 80},
        {"http://" + std::string(255, 'v') + "/", std::wstring(255, L'v'), L"/", false, 80},
        {"http://h/" + std::string(1022, 's'), L"h", L"/" + std::wstring(1022, L's'), false, 80},
        {"https://\xC3\xB8ks.no/\xC3\xA6", L"\u00F8ks.no", L"/\u00E6", true, 443},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.adresse.substr(0, 60));
        std::wstring vert;
        std::wstring sti;
        bool https = !t.https;
        std::uint16_t port = 0;
        ASSERT_TRUE(DelOppUrl(t.adresse, vert, sti, https, port));
        EXPECT_EQ(vert, t.vert);
        EXPECT_EQ(sti, t.sti);
        EXPECT_EQ(https, t.https);
        EXPECT_EQ(port, t.port);
    }
}

TEST(HttpAdresse, TryggAdresse) {
    struct Tilfelle {
        const char* adresse;
        bool trygg;
    };
    const Tilfelle tilfeller[] = {
        {"https://oppdatering.eksempel.no/panel.html", true},
        {"https://10.0.0.5/x", true},
        {"http://127.0.0.1:5000/panel.html", true},
        {"http://localhost/panel.html", true},
        {"http://LOCALHOST:81/panel.html", true},
        {"http://oppdatering.eksempel.no/panel.html", false},
        {"http://127.0.0.2/panel.html", false},
        {"http://localhost.eksempel.no/panel.html", false},
        {"http://10.0.0.5/x", false},
        {"ftp://localhost/x", false},
        {"", false},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.adresse);
        EXPECT_EQ(TryggAdresse(t.adresse), t.trygg);
    }
}

TEST(HttpJson, LesTekstFra) {
    struct Tilfelle {
        const char* json;
        const char* forventet;
    };
    const Tilfelle tilfeller[] = {
        {R"({"panel_url":"/panel.html","annet":1})", "/panel.html"},
        {R"({"panel_url":""})", ""},
        {R"({"panel_url":5})", ""},
        {R"({"annet":"x"})", ""},
        {"ikke json", ""},
        {"", ""},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.json);
        EXPECT_EQ(LesTekstFra(t.json, "panel_url"), t.forventet);
    }
}
