// The panel cache against the stand-in update service: the choice at load,
// the refresh with its kill switch, ETag and failure roads, and overlapping
// refreshes.
#include "SkarvlinPalette/PanelCache.hpp"

#include "EngineHost/VertKonfig.hpp"
#include "Shared/Http.hpp"
#include "Shared/Logg.hpp"
#include "support/Oppdateringstjeneste.hpp"
#include "support/StandinFixture.hpp"

#include <gmock/gmock.h>

#include <windows.h>

#include <filesystem>
#include <memory>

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
    // A fresh log: closed first, since Wine keeps a deleted file that a
    // handle still holds (see ~TempMappe).
    void TomLogg() {
        LukkLogg();
        std::filesystem::remove(data_.Fil(L"roaming\\Skarvlin\\plugin_log.txt"));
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
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        std::filesystem::remove_all(data_.Fil(L"local\\Skarvlin"));
        TomLogg();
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

        TomLogg();
        LagCache(Side(60000), "\"p1\"");
        OppdaterPanelHurtiglager();
        EXPECT_FALSE(FilFinnes(CacheFil()));
        EXPECT_FALSE(FilFinnes(EtagFil()));
        EXPECT_EQ(PanelLinjer(), linje);

        // With nothing cached there is nothing to say.
        TomLogg();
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
        TomLogg();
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
    const std::string gammel = Side(60000, 'g');
    LagCache(gammel, "\"p0\"");
    tjeneste().Sett(kVersjonSti, Svar(200, VersjonSvar("http://panel.eksempel.invalid/panel.html")));
    OppdaterPanelHurtiglager();
    EXPECT_TRUE(LesFil(CacheFil()) == gammel);
    EXPECT_EQ(LesFil(EtagFil()), "\"p0\"");
    EXPECT_EQ(PanelLinjer(), "panel: avviser paneladresse uten https - beholder naavaerende\r\n");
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

TEST_F(PanelCache, UtenLocalAppDataLiggerFileneIRotenAvC) {
    TestSupport::MiljoVariabel lokal(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(PanelHtmlSti(), L"C:\\Skarvlin\\panel-cache.html");
    EXPECT_EQ(PanelEtagSti(), L"C:\\Skarvlin\\panel-cache.etag");
}
