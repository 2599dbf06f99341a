// The panel cache in the real add-on module, loaded by the stand-in Archicad
// program, against the stand-in update service.
#include "support/Oppdateringstjeneste.hpp"
#include "support/StandinFixture.hpp"
#include "support/StandinProcess.hpp"

#include <gmock/gmock.h>

#include <windows.h>

#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::LesFil;
using TestSupport::Oppdateringstjeneste;
using TestSupport::PanelSide;
using TestSupport::SkrivFil;
using TestSupport::StandinProcess;
using TestSupport::TjenesteSvar;

namespace {

TjenesteSvar Svar(int status, std::string kropp, std::optional<std::string> etag = std::nullopt) {
    TjenesteSvar s;
    s.status = status;
    s.kropp = std::move(kropp);
    s.etag = std::move(etag);
    return s;
}

class PanelCacheEndeTilEnde : public ::testing::Test {
protected:
    PanelCacheEndeTilEnde() {
        SkrivFil(data_.Fil(L"roaming\\Skarvlin\\vert.cfg"), "base_url=" + tjeneste_.Http() + "\n");
        CreateDirectoryW(data_.Fil(L"local").c_str(), nullptr);
        tjeneste_.Sett("/api/plugin/versjon", Svar(200, R"({"panel_url":"/panel/ny.html"})"));
    }
    StandinProcess Archicad() {
        return StandinProcess({L"APPDATA=" + data_.Fil(L"roaming"), L"LOCALAPPDATA=" + data_.Fil(L"local"),
                               L"SKARVLIN_QA_ROOT="});
    }
    std::string Logg() const { return LesFil(data_.Fil(L"roaming\\Skarvlin\\plugin_log.txt")); }
    // Waits (at most 30 seconds) until the plugin log holds `tekst`.
    bool VentPaaLogg(const std::string& tekst) const {
        for (int i = 0; i < 600; ++i) {
            if (Logg().find(tekst) != std::string::npos) {
                return true;
            }
            Sleep(50);
        }
        return false;
    }
    // Waits (at most 30 seconds) until the page was asked for twice, then
    // ends the program; the page's requests.
    std::vector<TestSupport::TjenesteForesporsel> SidesporsmaalEtterAvslutning(StandinProcess& archicad) {
        tjeneste_.VentPaForesporsler("/panel/ny.html", 2, 30000);
        archicad.Send(R"({"cmd":"unload"})");
        EXPECT_EQ(archicad.CloseAndWait(), 0u);
        return tjeneste_.Foresporsler("/panel/ny.html");
    }
    static bool ModulLastet(StandinProcess& archicad) {
        return archicad.Send(R"({"cmd":"module_loaded"})")["loaded"].GetBool();
    }

    TestSupport::TempMappe data_;
    Oppdateringstjeneste tjeneste_;
};

} // namespace

TEST_F(PanelCacheEndeTilEnde, NyereSideHurtiglagresOgVisesVedNesteLasting) {
    const std::string ny = PanelSide(64000, 'N');
    tjeneste_.Sett("/panel/ny.html", Svar(200, ny, "\"ny-1\""));
    auto archicad = Archicad();

    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    ASSERT_TRUE(VentPaaLogg("panel: nytt panel hurtiglagret (64000 bytes) - vises ved neste aapning\r\n"));
    // The running palette keeps the page it loaded: the built-in one.
    const std::string forste = archicad.Send(R"({"cmd":"browser_html"})")["html"].GetString();
    EXPECT_NE(forste, ny);
    EXPECT_THAT(forste, HasSubstr("GENERERT av scripts/geodata/bunt_panel.py"));
    ASSERT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();

    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    const std::string andre = archicad.Send(R"({"cmd":"browser_html"})")["html"].GetString();
    EXPECT_TRUE(andre == ny) << andre.size() << " bytes";
    EXPECT_THAT(Logg(), HasSubstr("panel: viser hurtiglagret panel (64000 bytes)\r\n"));
    // The second load's refresh asks with the stored ETag and gets 304.
    const auto foresporsler = SidesporsmaalEtterAvslutning(archicad);
    ASSERT_EQ(foresporsler.size(), 2u);
    EXPECT_EQ(foresporsler[0].ifNoneMatch, std::nullopt);
    EXPECT_EQ(foresporsler[1].ifNoneMatch, "\"ny-1\"");
    EXPECT_EQ(LesFil(data_.Fil(L"local\\Skarvlin\\panel-cache.etag")), "\"ny-1\"");
}

TEST_F(PanelCacheEndeTilEnde, UtlastingMensOppdateringenPaagaar) {
    // The add-on's updater asks for the same version answer, and an unload
    // waits for its run; holding the session's updater mutex keeps it out (as
    // another Archicad's run would), so the unload is at once.
    HANDLE oppdaterer = CreateMutexW(nullptr, TRUE, L"Local\\SkarvlinOppdaterer");
    ASSERT_NE(oppdaterer, nullptr);
    struct Slipp {
        HANDLE h;
        ~Slipp() {
            ReleaseMutex(h);
            CloseHandle(h);
        }
    } slipp{oppdaterer};
    // The version answer comes two seconds late: the module is unloaded by then.
    TjenesteSvar treg = Svar(200, R"({"panel_url":"/panel/ny.html"})");
    treg.modus = "heng";
    treg.sekunder = 2;
    tjeneste_.Sett("/api/plugin/versjon", treg);
    tjeneste_.Sett("/panel/ny.html", Svar(200, PanelSide(64000, 'N'), "\"ny-1\""));
    auto archicad = Archicad();

    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    ASSERT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();
    EXPECT_THAT(Logg(), Not(HasSubstr("panel: nytt panel hurtiglagret")));
    // The refresh thread holds the module past the host's unload ...
    EXPECT_TRUE(ModulLastet(archicad));
    // ... finishes its work ...
    ASSERT_TRUE(VentPaaLogg("panel: nytt panel hurtiglagret (64000 bytes)"));
    // ... and lets the module go when it ends.
    bool lastet = true;
    for (int i = 0; i < 200 && lastet; ++i) {
        Sleep(50);
        lastet = ModulLastet(archicad);
    }
    EXPECT_FALSE(lastet);
    // The process goes on: it answers, loads the add-on again and ends cleanly.
    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    EXPECT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();
    EXPECT_EQ(archicad.CloseAndWait(), 0u);
}

TEST_F(PanelCacheEndeTilEnde, WinHttpBlirIVertenNaarTilleggetErBorte) {
    // WinHTTP looks names up on a thread of the process's thread pool, which
    // may still run inside WinHTTP after the request that started it ended.
    // The host program does not use WinHTTP itself: the module comes with the
    // add-on and, unless the add-on holds it, goes with it at the unload,
    // under that thread, which then crashes the host.
    auto archicad = Archicad();
    const std::string winHttp = R"({"cmd":"module_loaded","module":"winhttp.dll"})";
    ASSERT_FALSE(archicad.Send(winHttp)["loaded"].GetBool()) << archicad.LastLine();
    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    ASSERT_FALSE(tjeneste_.VentPaForesporsler("/api/plugin/versjon", 1, 30000).empty())
        << "the add-on made no request";
    ASSERT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();
    // The panel refresh lets the add-on's module go once its request is done.
    bool lastet = true;
    for (int i = 0; i < 600 && lastet; ++i) {
        lastet = ModulLastet(archicad);
        if (lastet) {
            Sleep(50);
        }
    }
    ASSERT_FALSE(lastet) << "the add-on's module is still mapped";
    EXPECT_TRUE(archicad.Send(winHttp)["loaded"].GetBool()) << "WinHTTP went with the add-on";

    // A second load and unload find it and keep it; the program ends cleanly.
    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    ASSERT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();
    EXPECT_TRUE(archicad.Send(winHttp)["loaded"].GetBool());
    EXPECT_EQ(archicad.CloseAndWait(), 0u);
}

TEST_F(PanelCacheEndeTilEnde, EnSideSomBleKuttetAvVisesAldri) {
    // The connection closes before the page's last bytes and the answer named
    // no length, so to the client it looks like the whole page.
    TjenesteSvar kuttet = Svar(200, PanelSide(64000, 'N'), "\"ny-1\"");
    kuttet.modus = "uten_lengde_brutt";
    kuttet.mangler = 3000;
    tjeneste_.Sett("/panel/ny.html", kuttet);
    auto archicad = Archicad();

    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    ASSERT_TRUE(VentPaaLogg("panel: server svarte 200 eller ugyldig innhold - beholder naavaerende\r\n"));
    const std::string forste = archicad.Send(R"({"cmd":"browser_html"})")["html"].GetString();
    ASSERT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();

    // The next palette shows the built-in page again, and its refresh asks
    // for the page without a condition.
    ASSERT_TRUE(archicad.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad.LastLine();
    const std::string andre = archicad.Send(R"({"cmd":"browser_html"})")["html"].GetString();
    EXPECT_TRUE(andre == forste) << andre.size() << " bytes";
    EXPECT_THAT(Logg(), Not(HasSubstr("panel: viser hurtiglagret panel")));
    const auto foresporsler = SidesporsmaalEtterAvslutning(archicad);
    ASSERT_EQ(foresporsler.size(), 2u);
    EXPECT_EQ(foresporsler[1].ifNoneMatch, std::nullopt);
    EXPECT_FALSE(TestSupport::FilFinnes(data_.Fil(L"local\\Skarvlin\\panel-cache.html")));
}
