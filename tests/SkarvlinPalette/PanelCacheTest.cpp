// The panel cache against the stand-in update service: the choice at load,
// the refresh with its kill switch, ETag and failure roads, and overlapping
// refreshes.
#include "SkarvlinPalette/PanelCache.hpp"

#include "ArchicadHost/Resources.hpp"
#include "EngineHost/VertKonfig.hpp"
#include "Shared/Http.hpp"
#include "Shared/Logg.hpp"
#include "support/Oppdateringstjeneste.hpp"
#include "support/StandinFixture.hpp"

#include <gmock/gmock.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::FilFinnes;
using TestSupport::LesFil;
using TestSupport::Oppdateringstjeneste;
using TestSupport::SkrivFil;
using TestSupport::TjenesteSvar;

namespace {

const std::string kInnebygd = "<html>innebygd</html>";
const std::string kVersjonSti = "/api/plugin/versjon";

std::string Side(std::size_t bytes, char fyll = 'a', bool markor = true) {
    return TestSupport::PanelSide(bytes, fyll, markor);
}

// A page of `bytes` bytes with the marker that ends in `slutt`.
std::string SideMedSlutt(std::size_t bytes, const std::string& slutt) {
    return TestSupport::PanelSide(bytes - slutt.size(), 'a', true, false) + slutt;
}

const std::string kUgyldigLinje = "panel: server svarte 200 eller ugyldig innhold - beholder naavaerende\r\n";

TjenesteSvar Svar(int status, std::string kropp, std::optional<std::string> etag = std::nullopt) {
    TjenesteSvar s;
    s.status = status;
    s.kropp = std::move(kropp);
    s.etag = std::move(etag);
    return s;
}

std::string VersjonSvar(const std::string& panelUrl) {
    return R"({"panel_url":")" + panelUrl + R"(","artefakter":{}})";
}

// Waits until no refresh thread of this process runs (at most 30 seconds).
bool VentPaaOppdateringer() {
    for (int i = 0; i < 600 && PanelOppdateringerIGang() != 0; ++i) {
        Sleep(50);
    }
    return PanelOppdateringerIGang() == 0;
}

class PanelCache : public TestSupport::StandinTest {
protected:
    static void SetUpTestSuite() { tjeneste_ = std::make_unique<Oppdateringstjeneste>(); }
    static void TearDownTestSuite() { tjeneste_.reset(); }

    PanelCache() {
        EXPECT_TRUE(VentPaaOppdateringer());
        SettBaseUrl(tjeneste().Http());
    }
    ~PanelCache() override {
        EXPECT_TRUE(VentPaaOppdateringer());
        PythonVert::NullstillVertKonfig();
    }

    Oppdateringstjeneste& tjeneste() { return *tjeneste_; }

    void SettBaseUrl(const std::string& baseUrl) {
        SkrivFil(data_.Fil(L"roaming\\Skarvlin\\vert.cfg"), "base_url=" + baseUrl + "\n");
        PythonVert::NullstillVertKonfig();
    }
    std::wstring CacheFil() const { return data_.Fil(L"local\\Skarvlin\\panel-cache.html"); }
    std::wstring EtagFil() const { return data_.Fil(L"local\\Skarvlin\\panel-cache.etag"); }
    void LagCache(const std::string& side, const std::string& etag) {
        SkrivFil(CacheFil(), side);
        SkrivFil(EtagFil(), etag);
    }
    // The log's lines of the panel cache.
    std::string PanelLinjer() const {
        std::string ut;
        std::istringstream linjer(PluginLogg());
        std::string linje;
        while (std::getline(linjer, linje)) {
            if (linje.rfind("panel: ", 0) == 0) {
                ut += linje + "\n";
            }
        }
        return ut;
    }
    void SettSide(const std::string& panelUrl, const std::string& sti, const TjenesteSvar& side) {
        tjeneste().Sett(kVersjonSti, Svar(200, VersjonSvar(panelUrl)));
        tjeneste().Sett(sti, side);
    }

    static std::unique_ptr<Oppdateringstjeneste> tjeneste_;
};

std::unique_ptr<Oppdateringstjeneste> PanelCache::tjeneste_;

} // namespace

TEST_F(PanelCache, ValgVedLasting) {
    struct Tilfelle {
        const char* navn;
        std::optional<std::string> cache; // nullopt: no file
        bool brukes;
        bool forkastes;
    };
    const Tilfelle tilfeller[] = {
        {"ingen fil", std::nullopt, false, false},
        {"tom fil", std::string(), false, false},
        {"51 200 bytes med markor", Side(51200), true, false},
        {"8 388 608 bytes med markor", Side(8388608), true, false},
        {"51 199 bytes", Side(51199), false, true},
        {"8 388 609 bytes", Side(8388609), false, true},
        {"uten markor", Side(60000, 'a', false), false, true},
        {"slutter med </html> uten linjeskift", SideMedSlutt(60000, "</html>"), true, false},
        {"</HTML> med CR LF og mellomrom etter", SideMedSlutt(60000, "</HTML>\r\n \t\n"), true, false},
        {"avkortet inne i </html>", SideMedSlutt(60000, "</html"), false, true},
        {"avkortet foer slutten", SideMedSlutt(60000, "</body>\n"), false, true},
        {"tekst etter </html>", SideMedSlutt(60000, "</html>\n<p>"), false, true},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        std::filesystem::remove_all(data_.Fil(L"local\\Skarvlin"));
        TomPluginLogg();
        if (t.cache) {
            LagCache(*t.cache, "\"e1\"");
        }
        const std::string valgt = VelgPanelHtml(kInnebygd);
        if (t.brukes) {
            EXPECT_TRUE(valgt == *t.cache);
            EXPECT_EQ(PanelLinjer(),
                      "panel: viser hurtiglagret panel (" + std::to_string(t.cache->size()) + " bytes)\r\n");
            EXPECT_TRUE(FilFinnes(CacheFil()));
            EXPECT_TRUE(FilFinnes(EtagFil()));
        } else {
            EXPECT_EQ(valgt, kInnebygd);
        }
        if (t.forkastes) {
            EXPECT_EQ(PanelLinjer(), "panel: hurtiglager forkastet (ugyldig) - bruker innbakt\r\n");
            EXPECT_FALSE(FilFinnes(CacheFil()));
            EXPECT_FALSE(FilFinnes(EtagFil()));
        } else if (!t.brukes) {
            EXPECT_EQ(PanelLinjer(), "");
        }
    }
}

TEST_F(PanelCache, NyttPanelHurtiglagresMedEtag) {
    const std::string side = Side(70000, 'n');
    SettSide("/panel.html", "/panel.html", Svar(200, side, "\"p1\""));
    OppdaterPanelHurtiglager();
    EXPECT_TRUE(LesFil(CacheFil()) == side);
    EXPECT_EQ(LesFil(EtagFil()), "\"p1\"");
    EXPECT_EQ(PanelLinjer(), "panel: nytt panel hurtiglagret (70000 bytes) - vises ved neste aapning\r\n");
    const auto foresporsler = tjeneste().Foresporsler("/panel.html");
    ASSERT_FALSE(foresporsler.empty());
    EXPECT_EQ(foresporsler.back().ifNoneMatch, std::nullopt);
    // The version question carries no condition either.
    EXPECT_EQ(tjeneste().Foresporsler(kVersjonSti).back().ifNoneMatch, std::nullopt);

    // The next load shows it; the one after a 304 too.
    EXPECT_TRUE(VelgPanelHtml(kInnebygd) == side);
}

TEST_F(PanelCache, Svar304BeholderCachen) {
    const std::string gammel = Side(60000, 'g');
    LagCache(gammel, "\"p1\"");
    SettSide("/panel.html", "/panel.html", Svar(200, Side(70000, 'n'), "\"p1\""));
    OppdaterPanelHurtiglager();
    EXPECT_TRUE(LesFil(CacheFil()) == gammel);
    EXPECT_EQ(LesFil(EtagFil()), "\"p1\"");
    EXPECT_EQ(PanelLinjer(), "");
    EXPECT_EQ(tjeneste().Foresporsler("/panel.html").back().ifNoneMatch, "\"p1\"");
}

TEST_F(PanelCache, Avslaaingsbryter) {
    const std::string stor = R"({"panel_url":"")" + std::string(70000, ' ') + "}";
    const std::string versjoner[] = {VersjonSvar(""), "ikke json", R"({"artefakter":{}})", R"({"panel_url":7})",
                                     stor};
    const std::string linje =
        "panel: kanalen slo funksjonen AV - hurtiglager slettet, innbakt panel vises ved neste aapning\r\n";
    for (const auto& versjon : versjoner) {
        SCOPED_TRACE(versjon.substr(0, 40));
        tjeneste().Sett(kVersjonSti, Svar(200, versjon));

        TomPluginLogg();
        LagCache(Side(60000), "\"p1\"");
        OppdaterPanelHurtiglager();
        EXPECT_FALSE(FilFinnes(CacheFil()));
        EXPECT_FALSE(FilFinnes(EtagFil()));
        EXPECT_EQ(PanelLinjer(), linje);

        // With nothing cached there is nothing to say.
        TomPluginLogg();
        OppdaterPanelHurtiglager();
        EXPECT_EQ(PanelLinjer(), "");
    }
}

TEST_F(PanelCache, UgyldigSideBeholderCachen) {
    struct Tilfelle {
        const char* navn;
        int status;
        std::string kropp;
        int loggetStatus;
    };
    const Tilfelle tilfeller[] = {
        {"500", 500, Side(60000), 500},
        {"404", 404, "", 404},
        {"for liten", 200, Side(51199), 200},
        {"uten markor", 200, Side(60000, 'a', false), 200},
        {"over taket kommer tom", 200, Side(8388609), 200},
    };
    const std::string gammel = Side(60000, 'g');
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        TomPluginLogg();
        LagCache(gammel, "\"p0\"");
        SettSide("/panel.html", "/panel.html", Svar(t.status, t.kropp, "\"p2\""));
        OppdaterPanelHurtiglager();
        EXPECT_TRUE(LesFil(CacheFil()) == gammel);
        EXPECT_EQ(LesFil(EtagFil()), "\"p0\"");
        EXPECT_EQ(PanelLinjer(), "panel: server svarte " + std::to_string(t.loggetStatus) +
                                     " eller ugyldig innhold - beholder naavaerende\r\n");
    }
}

TEST_F(PanelCache, StilleSlutt) {
    struct Tilfelle {
        const char* navn;
        std::string baseUrl; // "" for no address; "tjeneste" for the stand-in
        int versjonStatus;
    };
    const Tilfelle tilfeller[] = {
        {"ingen serveradresse", "", 200},
        {"versjonssvar 500", "tjeneste", 500},
        {"versjonssvar 304", "tjeneste", 304},
        {"ingen tjener", "http://127.0.0.1:1", 200},
    };
    const std::string gammel = Side(60000, 'g');
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        SettBaseUrl(t.baseUrl == "tjeneste" ? tjeneste().Http() : t.baseUrl);
        LagCache(gammel, "\"p0\"");
        SettSide("/panel.html", "/panel.html", Svar(200, Side(70000), "\"p2\""));
        tjeneste().Sett(kVersjonSti, Svar(t.versjonStatus, VersjonSvar("/panel.html")));
        const std::size_t for_ = tjeneste().Foresporsler("/panel.html").size();
        OppdaterPanelHurtiglager();
        EXPECT_TRUE(LesFil(CacheFil()) == gammel);
        EXPECT_EQ(LesFil(EtagFil()), "\"p0\"");
        EXPECT_EQ(PanelLinjer(), "");
        EXPECT_EQ(tjeneste().Foresporsler("/panel.html").size(), for_);
    }
}

TEST_F(PanelCache, SideadressensFormer) {
    Oppdateringstjeneste::StolPaTestmyndighet();
    struct Tilfelle {
        const char* navn;
        std::string baseUrl;
        std::string panelUrl;
        std::string sti;   // where the page is asked for
        std::string kanal; // on which channel
    };
    const Tilfelle tilfeller[] = {
        {"sti bak serveradressen", tjeneste().Http(), "/p1.html", "/p1.html", "http"},
        {"sti med sporring", tjeneste().Http(), "/p2.html?v=3", "/p2.html?v=3", "http"},
        {"https brukes som den er", tjeneste().Http(), tjeneste().Https() + "/p3.html", "/p3.html", "https"},
        {"http til loopback brukes som den er", tjeneste().Http(), tjeneste().Http() + "/p4.html", "/p4.html",
         "http"},
        {"HTTP med store bokstaver er en sti", tjeneste().Http() + "/", "HTTP-p5.html", "/HTTP-p5.html", "http"},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        SettBaseUrl(t.baseUrl);
        std::filesystem::remove_all(data_.Fil(L"local\\Skarvlin"));
        const std::string side = Side(52000 + t.sti.size());
        // A base with a trailing slash asks for "//api/plugin/versjon", which
        // the service takes as the one path.
        tjeneste().Sett(kVersjonSti, Svar(200, VersjonSvar(t.panelUrl)));
        tjeneste().Sett(t.sti, Svar(200, side, "\"" + t.sti + "\""));
        OppdaterPanelHurtiglager();
        EXPECT_TRUE(LesFil(CacheFil()) == side);
        const auto foresporsler = tjeneste().Foresporsler(t.sti);
        ASSERT_FALSE(foresporsler.empty());
        EXPECT_EQ(foresporsler.back().kanal, t.kanal);
    }
}

TEST_F(PanelCache, SideOverHttpTilAnnenVertAvvises) {
    // 127.0.0.2 answers here, so only the rule keeps the page away.
    tjeneste().Sett("/panel.html", Svar(200, Side(70000, 'n'), "\"p1\""));
    HttpSvar kontroll;
    ASSERT_TRUE(HentHttp(tjeneste().HttpAnnenVert() + "/panel.html", "", kontroll, kPanelMaksBytes));
    ASSERT_EQ(kontroll.status, 200);
    for (const std::string& adresse :
         {std::string("http://panel.eksempel.invalid/panel.html"), tjeneste().HttpAnnenVert() + "/panel.html"}) {
        SCOPED_TRACE(adresse);
        TomPluginLogg();
        const std::string gammel = Side(60000, 'g');
        LagCache(gammel, "\"p0\"");
        tjeneste().Sett(kVersjonSti, Svar(200, VersjonSvar(adresse)));
        const std::size_t foer = tjeneste().Foresporsler("/panel.html").size();
        OppdaterPanelHurtiglager();
        EXPECT_TRUE(LesFil(CacheFil()) == gammel);
        EXPECT_EQ(LesFil(EtagFil()), "\"p0\"");
        EXPECT_EQ(PanelLinjer(), "panel: avviser paneladresse uten https - beholder naavaerende\r\n");
        EXPECT_EQ(tjeneste().Foresporsler("/panel.html").size(), foer);
    }
}

TEST_F(PanelCache, VersjonsspoersmaaletStillesBareOverTryggKanal) {
    SettBaseUrl(tjeneste().HttpAnnenVert());
    SettSide("/panel.html", "/panel.html", Svar(200, Side(70000, 'n'), "\"p1\""));
    // The listener answers: without the rule the page would be fetched.
    HttpSvar kontroll;
    ASSERT_TRUE(HentHttp(tjeneste().HttpAnnenVert() + kVersjonSti, "", kontroll, kVersjonMaksBytes));
    ASSERT_EQ(kontroll.status, 200);

    const std::size_t foer = tjeneste().Foresporsler().size();
    OppdaterPanelHurtiglager();
    EXPECT_EQ(tjeneste().Foresporsler().size(), foer) << "no request at all";
    EXPECT_FALSE(FilFinnes(CacheFil()));
    EXPECT_FALSE(FilFinnes(EtagFil()));
    EXPECT_EQ(PanelLinjer(), "panel: avviser serveradresse uten https - beholder naavaerende\r\n");

    // A kill switch from there is not obeyed either.
    const std::string gammel = Side(60000, 'g');
    LagCache(gammel, "\"p0\"");
    tjeneste().Sett(kVersjonSti, Svar(200, VersjonSvar("")));
    OppdaterPanelHurtiglager();
    EXPECT_TRUE(LesFil(CacheFil()) == gammel);
    EXPECT_EQ(tjeneste().Foresporsler().size(), foer);
}

TEST_F(PanelCache, AvkortetSideHurtiglagresIkke) {
    Oppdateringstjeneste::StolPaTestmyndighet();
    struct Tilfelle {
        const char* navn;
        std::string modus;
        int mangler;
        bool lagres;
        // Whether the client itself fails the call (then nothing is logged);
        // std::nullopt where WinHTTP may either fail or hand over what came.
        std::optional<bool> kallFeiler;
    };
    const Tilfelle tilfeller[] = {
        {"chunket hel", "chunket", 0, true, false},
        {"chunket brutt", "chunket_brutt", 100, false, std::nullopt},
        {"chunket brutt inne i </html>", "chunket_brutt", 2, false, std::nullopt},
        {"uten lengde hel", "uten_lengde", 0, true, false},
        {"uten lengde brutt", "uten_lengde_brutt", 100, false, false},
        {"uten lengde brutt inne i </html>", "uten_lengde_brutt", 2, false, false},
        {"uten lengde, bare siste linjeskift borte", "uten_lengde_brutt", 1, true, false},
        {"kortere enn Content-Length", "kort", 100, false, true},
    };
    const std::string side = Side(70000, 'n');
    for (const bool https : {false, true}) {
        for (const auto& t : tilfeller) {
            SCOPED_TRACE(std::string(t.navn) + (https ? " over https" : " over http"));
            TomPluginLogg();
            const std::string gammel = Side(60000, 'g');
            LagCache(gammel, "\"p0\"");
            TjenesteSvar svar = Svar(200, side, "\"p1\"");
            svar.modus = t.modus;
            svar.mangler = t.mangler;
            SettSide((https ? tjeneste().Https() : tjeneste().Http()) + "/panel.html", "/panel.html", svar);
            OppdaterPanelHurtiglager();
            const auto foresporsler = tjeneste().Foresporsler("/panel.html");
            ASSERT_FALSE(foresporsler.empty());
            EXPECT_EQ(foresporsler.back().kanal, https ? "https" : "http");
            if (t.lagres) {
                EXPECT_EQ(LesFil(CacheFil()).size(), side.size() - static_cast<std::size_t>(t.mangler));
                EXPECT_EQ(LesFil(EtagFil()), "\"p1\"");
                continue;
            }
            EXPECT_TRUE(LesFil(CacheFil()) == gammel);
            EXPECT_EQ(LesFil(EtagFil()), "\"p0\"");
            const std::string linjer = PanelLinjer();
            if (!t.kallFeiler.has_value()) {
                EXPECT_TRUE(linjer == "" || linjer == kUgyldigLinje) << linjer;
            } else {
                EXPECT_EQ(linjer, *t.kallFeiler ? "" : kUgyldigLinje);
            }
        }
    }
}

TEST_F(PanelCache, SidenMaaStemmeMedDigestenIVersjonssvaret) {
    struct Tilfelle {
        const char* navn;
        std::string versjon;                        // the version answer's body
        std::map<std::string, std::string> digest; // members the service sets to a digest
        bool lagres;
    };
    const std::string medDigest = R"({"panel_url":"/panel.html","panel_sha256":""})";
    const Tilfelle tilfeller[] = {
        {"digesten av siden", medDigest, {{"panel_sha256", "/panel.html"}}, true},
        {"digesten av en annen side", medDigest, {{"panel_sha256", "/annen.html"}}, false},
        {"en digest med feil form", R"({"panel_url":"/panel.html","panel_sha256":"abc"})", {}, false},
        {"ingen digest", R"({"panel_url":"/panel.html"})", {}, true},
        {"digest som ikke er tekst", R"({"panel_url":"/panel.html","panel_sha256":7})", {}, true},
    };
    const std::string side = Side(70000, 'n');
    tjeneste().Sett("/annen.html", Svar(200, Side(70000, 'x')));
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        std::filesystem::remove_all(data_.Fil(L"local\\Skarvlin"));
        TomPluginLogg();
        TjenesteSvar versjon = Svar(200, t.versjon);
        versjon.digester = t.digest;
        tjeneste().Sett(kVersjonSti, versjon);
        tjeneste().Sett("/panel.html", Svar(200, side, "\"p1\""));
        OppdaterPanelHurtiglager();
        if (t.lagres) {
            EXPECT_TRUE(LesFil(CacheFil()) == side);
            EXPECT_EQ(LesFil(EtagFil()), "\"p1\"");
        } else {
            EXPECT_FALSE(FilFinnes(CacheFil()));
            EXPECT_FALSE(FilFinnes(EtagFil()));
            EXPECT_EQ(PanelLinjer(), kUgyldigLinje);
        }
    }
}

TEST_F(PanelCache, AvkortetCacheSlippesOgHentesHelNesteGang) {
    // A page cut short that an earlier version kept, with the ETag of the
    // whole page: the server would answer 304 to it for ever.
    const std::string hel = Side(70000, 'n');
    LagCache(hel.substr(0, 60000), "\"p1\"");
    SettSide("/panel.html", "/panel.html", Svar(200, hel, "\"p1\""));
    EXPECT_EQ(VelgPanelHtml(kInnebygd), kInnebygd);
    EXPECT_FALSE(FilFinnes(EtagFil()));
    OppdaterPanelHurtiglager();
    EXPECT_EQ(tjeneste().Foresporsler("/panel.html").back().ifNoneMatch, std::nullopt);
    EXPECT_TRUE(LesFil(CacheFil()) == hel);
    EXPECT_TRUE(VelgPanelHtml(kInnebygd) == hel);
}

TEST_F(PanelCache, DenInnebygdeSidenErHel) {
    // The page the build makes is the kind a refresh keeps; the same page cut
    // anywhere before its last line is not.
    std::string side;
    ASSERT_EQ(RSLoadResource(kResTypeData, ACAPI_GetOwnResModule(), 100, &side), NoError);
    EXPECT_TRUE(GyldigPanel(side)) << side.size() << " bytes";
    ASSERT_GT(side.size(), kPanelMinBytes + 1000);
    for (const std::size_t bort : {2, 9, 1000}) {
        SCOPED_TRACE(bort);
        EXPECT_FALSE(GyldigPanel(side.substr(0, side.size() - bort)));
    }
}

TEST_F(PanelCache, SvarUtenEtagBeholderDenGamleEtagFilen) {
    LagCache(Side(60000, 'g'), "\"p0\"");
    const std::string side = Side(70000, 'n');
    SettSide("/panel.html", "/panel.html", Svar(200, side));
    OppdaterPanelHurtiglager();
    EXPECT_TRUE(LesFil(CacheFil()) == side);
    EXPECT_EQ(LesFil(EtagFil()), "\"p0\"");
    EXPECT_THAT(PanelLinjer(), HasSubstr("panel: nytt panel hurtiglagret (70000 bytes)"));
}

TEST_F(PanelCache, FeiletSkrivingBeholderDenGamleEtagen) {
    // A folder where the page file should be makes the page write fail.
    std::filesystem::create_directories(CacheFil());
    SkrivFil(EtagFil(), "\"p0\"");
    SettSide("/panel.html", "/panel.html", Svar(200, Side(70000, 'n'), "\"p1\""));
    OppdaterPanelHurtiglager();
    EXPECT_EQ(LesFil(EtagFil()), "\"p0\"");
    EXPECT_THAT(PanelLinjer(), Not(HasSubstr("nytt panel hurtiglagret")));

    // Once the page can be written, the old ETag makes the refresh fetch it again.
    std::filesystem::remove_all(CacheFil());
    OppdaterPanelHurtiglager();
    EXPECT_EQ(LesFil(EtagFil()), "\"p1\"");
    EXPECT_EQ(LesFil(CacheFil()).size(), 70000u);
    EXPECT_EQ(tjeneste().Foresporsler("/panel.html").back().ifNoneMatch, "\"p0\"");
}

TEST_F(PanelCache, ToOverlappendeOppdateringer) {
    // The first page answer stalls a little so that the second refresh starts
    // while the first is still fetching.
    TjenesteSvar treg = Svar(200, Side(70000, 'n'), "\"p1\"");
    treg.modus = "heng";
    treg.sekunder = 1;
    SettSide("/panel.html", "/panel.html", treg);
    StartPanelOppdatering();
    StartPanelOppdatering();
    ASSERT_TRUE(VentPaaOppdateringer());
    EXPECT_EQ(LesFil(CacheFil()), Side(70000, 'n'));
    EXPECT_EQ(LesFil(EtagFil()), "\"p1\"");
    // One of them stored the page; the other found it current.
    EXPECT_EQ(PanelLinjer(), "panel: nytt panel hurtiglagret (70000 bytes) - vises ved neste aapning\r\n");
    const auto foresporsler = tjeneste().Foresporsler("/panel.html");
    ASSERT_GE(foresporsler.size(), 2u);
    EXPECT_EQ(foresporsler[foresporsler.size() - 1].ifNoneMatch, "\"p1\"");
    // No staging file is left beside the cache.
    std::vector<std::wstring> filer;
    for (const auto& f : std::filesystem::directory_iterator(data_.Fil(L"local\\Skarvlin"))) {
        filer.push_back(f.path().filename().wstring());
    }
    std::sort(filer.begin(), filer.end());
    EXPECT_EQ(filer, (std::vector<std::wstring>{L"panel-cache.etag", L"panel-cache.html"}));
}

TEST_F(PanelCache, UbrukeligLocalAppDataGirIngenHurtiglager) {
    // Whatever lies in the stand-in folder at the root of drive C may have
    // been put there by another user of the computer.
    const std::wstring plantet = L"C:\\Skarvlin\\panel-cache.html";
    const std::wstring plantetEtag = L"C:\\Skarvlin\\panel-cache.etag";
    const std::string fremmed = Side(60000, 'f');
    SettSide("/panel.html", "/panel.html", Svar(200, Side(70000, 'n'), "\"p1\""));
    const std::wstring forLang(260, L'x');
    const wchar_t* verdier[] = {nullptr, L"", forLang.c_str()};
    for (const wchar_t* verdi : verdier) {
        SCOPED_TRACE(verdi == nullptr ? "uten LOCALAPPDATA" : verdi[0] == 0 ? "tom" : "260 tegn");
        TomPluginLogg();
        SkrivFil(plantet, fremmed);
        SkrivFil(plantetEtag, "\"p0\"");
        {
            TestSupport::MiljoVariabel lokal(L"LOCALAPPDATA", verdi);
            EXPECT_EQ(VelgPanelHtml(kInnebygd), kInnebygd);
            const std::size_t foer = tjeneste().Foresporsler().size();
            OppdaterPanelHurtiglager();
            EXPECT_EQ(tjeneste().Foresporsler().size(), foer) << "no request";
        }
        EXPECT_TRUE(LesFil(plantet) == fremmed);
        EXPECT_EQ(LesFil(plantetEtag), "\"p0\"");
        EXPECT_EQ(PanelLinjer(),
                  "panel: LOCALAPPDATA mangler eller er ubrukelig - hurtiglager i roten av C: brukes ikke, "
                  "bruker innbakt\r\n"
                  "panel: LOCALAPPDATA mangler eller er ubrukelig - hurtiglager i roten av C: brukes ikke, "
                  "henter ikke nytt panel\r\n");
    }
    std::filesystem::remove(plantet);
    std::filesystem::remove(plantetEtag);
    // With the variable back, the refresh works again.
    OppdaterPanelHurtiglager();
    EXPECT_EQ(LesFil(CacheFil()).size(), 70000u);
}

TEST_F(PanelCache, UtenLocalAppDataLiggerFileneIRotenAvC) {
    TestSupport::MiljoVariabel lokal(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(PanelHtmlSti(), L"C:\\Skarvlin\\panel-cache.html");
    EXPECT_EQ(PanelEtagSti(), L"C:\\Skarvlin\\panel-cache.etag");
}
