// The updater inside the real add-on module, loaded by the stand-in Archicad
// from an add-on folder of its own: the run that the palette's load starts,
// and an unload in the middle of a run.
#include "Fixtur.hpp"

#include "support/Oppdateringstjeneste.hpp"
#include "support/StandinProcess.hpp"

#include "Updater/Installasjon.hpp"
#include "Updater/Registrering.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using TestSupport::FilFinnes;
using TestSupport::LesFil;
using TestSupport::SkrivFil;
using TestSupport::StandinProcess;
using TestSupport::TjenesteSvar;
using UpdaterTest::Bred;

namespace {

TjenesteSvar Kropp(std::string kropp) {
    TjenesteSvar s;
    s.kropp = std::move(kropp);
    return s;
}

std::string Artefaktjson(const std::string& url, const std::string& bytes) {
    return "{\"url\":\"" + url + "\",\"sha256\":\"" + Sha256Hex(bytes) + "\",\"versjon\":\"0.10.2\"}";
}

class UpdaterIArchicad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UpdaterTest::InstallerTarStandin();
        UpdaterTest::StolPaTestutgivere();
        tjeneste_ = std::make_unique<TestSupport::Oppdateringstjeneste>();
    }
    static void TearDownTestSuite() { tjeneste_.reset(); }

    UpdaterIArchicad() {
        for (const wchar_t* mappe : {L"roaming\\Skarvlin", L"local", L"tmp", L"Tillegg"}) {
            std::filesystem::create_directories(data_.Fil(mappe));
        }
        CopyFileW((StandinProcess::BinFolder() + L"\\Skarvlin.apx").c_str(), modul_.c_str(), FALSE);
        register_.LagVersjon(L"ARCHICAD 29", {Bred(LagLanFlatUrl(modul_))});
        SkrivFil(data_.Fil(L"roaming\\Skarvlin\\vert.cfg"), "base_url=" + tjeneste_->Http() + "\n");
        const std::string apx = UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx");
        const std::string motor = UpdaterTest::LesUtgivelse(L"motor.zip");
        tjeneste_->Sett("/e2e/Skarvlin.apx", Kropp(apx));
        tjeneste_->Sett("/e2e/motor.zip", Kropp(motor));
        tjeneste_->Sett("/api/plugin/versjon",
                        Kropp("{\"artefakter\":{\"apx29\":" + Artefaktjson("/e2e/Skarvlin.apx", apx) +
                              ",\"motor\":" + Artefaktjson("/e2e/motor.zip", motor) + "}}"));
    }

    StandinProcess Archicad() {
        return StandinProcess({L"APPDATA=" + data_.Fil(L"roaming"), L"LOCALAPPDATA=" + data_.Fil(L"local"),
                               L"TMP=" + data_.Fil(L"tmp"), L"TEMP=" + data_.Fil(L"tmp")});
    }
    std::string Last() const { return "{\"cmd\":\"load\",\"path\":" + Json(UpdaterTest::Smal(modul_)) + "}"; }
    static std::string Json(const std::string& tekst) {
        std::string ut = "\"";
        for (char c : tekst) {
            if (c == '\\' || c == '"') {
                ut += '\\';
            }
            ut += c;
        }
        return ut + "\"";
    }
    // The updater's status as the page reads it through the bridge.
    static std::string Status(StandinProcess& archicad) {
        auto svar = archicad.Send(R"({"cmd":"bridge_call","method":"hentOppdatering"})");
        return svar.HasMember("answer") && svar["answer"].IsString() ? svar["answer"].GetString() : "";
    }
    // Loads the add-on and waits until its run is under way (its status has
    // left "ingen"; the panel cache asks the same version answer, so the
    // service's requests do not tell). Another test program's add-on may
    // hold the session's updater mutex for a moment (its run then does
    // nothing, as a second Archicad's would); the add-on is then unloaded and
    // loaded again.
    void LastMedKjoring(StandinProcess& archicad) {
        const std::string ingen = "{\"status\":\"ingen\",\"apx_klar\":\"\",\"motor_klar\":\"\",\"detalj\":\"\"}";
        for (int forsok = 0; forsok < 5; ++forsok) {
            auto last = archicad.Send(Last());
            ASSERT_TRUE(last["ok"].GetBool()) << archicad.LastLine();
            for (int i = 0; i < 400 && Status(archicad) == ingen; ++i) {
                Sleep(25);
            }
            if (Status(archicad) != ingen) {
                return;
            }
            ASSERT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();
        }
        FAIL() << "the add-on's update run never started";
    }
    // Serves the add-on file as `svar` says, loads the add-on and waits until
    // its run has asked for that file.
    void LastMensTillegget(StandinProcess& archicad, const TjenesteSvar& svar) {
        tjeneste_->Sett("/e2e/Skarvlin.apx", svar);
        const std::size_t foer = tjeneste_->Foresporsler("/e2e/Skarvlin.apx").size();
        LastMedKjoring(archicad);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(tjeneste_->VentPaForesporsler("/e2e/Skarvlin.apx", foer + 1, 10000).size(), foer + 1);
    }
    std::wstring NyApx() const { return data_.Fil(L"Tillegg\\Skarvlin-0.10.2-ac29.apx"); }

    static std::unique_ptr<TestSupport::Oppdateringstjeneste> tjeneste_;
    UpdaterTest::AddOnManagerRegister register_;
    TestSupport::TempMappe data_;
    std::wstring modul_ = data_.Fil(L"Tillegg\\Skarvlin.apx");
};

std::unique_ptr<TestSupport::Oppdateringstjeneste> UpdaterIArchicad::tjeneste_;

} // namespace

TEST_F(UpdaterIArchicad, TheLoadedAddOnInstallsTheNewReleaseForTheNextStart) {
    auto archicad = Archicad();
    LastMedKjoring(archicad);
    ASSERT_FALSE(HasFatalFailure());
    // The run ends with "klar" or "feilet". Generous: under Wine a signature
    // check can wait for the system's RPC service for seconds when many
    // programs run at once.
    std::string status;
    for (int i = 0; i < 4800; ++i) {
        status = Status(archicad);
        if (status.find("\"klar\"") != std::string::npos || status.find("\"feilet\"") != std::string::npos) {
            break;
        }
        Sleep(25);
    }
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"), std::vector<std::wstring>{Bred(LagLanFlatUrl(NyApx()))});
    EXPECT_EQ(status, "{\"status\":\"klar\",\"apx_klar\":\"0.10.2\",\"motor_klar\":\"0.10.2\",\"detalj\":\"\"}");
    auto ut = archicad.Send(R"({"cmd":"unload"})");
    EXPECT_TRUE(ut["ok"].GetBool()) << archicad.LastLine();
    EXPECT_EQ(archicad.CloseAndWait(), 0u);

    EXPECT_TRUE(LesFil(NyApx()) == UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"))
        << "the add-on file is not the release's bytes";
    const std::string konfig = LesFil(NyApx() + L".vert.cfg");
    EXPECT_EQ(konfig.rfind("vert_exe=" + UpdaterTest::Smal(data_.Fil(L"local\\Skarvlin\\SkarvlinRelease-0.10.2-")),
                           0),
              0u)
        << konfig;
    EXPECT_NE(konfig.find("\\SkarvlinVert\\SkarvlinVert.exe\r\nbase_url=" + tjeneste_->Http() + "\r\n"),
              std::string::npos)
        << konfig;
    EXPECT_TRUE(FilFinnes(modul_));
    EXPECT_EQ(UpdaterTest::Filer(data_.Fil(L"tmp")), std::vector<std::wstring>{});
    EXPECT_EQ(LesFil(data_.Fil(L"local\\Skarvlin\\hendelser.jsonl")),
              "{\"type\":\"oppdatering\",\"utfall\":\"ok\",\"plugin_versjon\":\"0.10.1\"}\n");
}

TEST_F(UpdaterIArchicad, AnUnloadDuringARunWaitsForItsStepAndTheHostGoesOn) {
    TjenesteSvar treg = Kropp(UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"));
    treg.modus = "heng";
    treg.sekunder = 2;
    const std::size_t motorFoer = tjeneste_->Foresporsler("/e2e/motor.zip").size();
    auto archicad = Archicad();
    LastMensTillegget(archicad, treg);
    ASSERT_FALSE(HasFatalFailure());
    auto ut = archicad.Send(R"({"cmd":"unload"})");
    EXPECT_TRUE(ut["ok"].GetBool()) << archicad.LastLine();
    EXPECT_EQ(ut["freeData"].GetInt(), 0);
    // The host goes on: the add-on loads again and answers.
    auto igjen = archicad.Send(Last());
    EXPECT_TRUE(igjen["ok"].GetBool()) << archicad.LastLine();
    EXPECT_TRUE(archicad.Send(R"({"cmd":"unload"})")["ok"].GetBool()) << archicad.LastLine();
    EXPECT_EQ(archicad.CloseAndWait(), 0u);

    EXPECT_EQ(tjeneste_->Foresporsler("/e2e/motor.zip").size(), motorFoer);
    EXPECT_FALSE(FilFinnes(NyApx()));
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"), std::vector<std::wstring>{Bred(LagLanFlatUrl(modul_))});
}

// Unloading or quitting while an update trickles in: the host's call returns
// at once, not when the download ends (at 2,000 bytes a second the add-on
// file would take hours); after an unload the add-on's module is gone.
TEST_F(UpdaterIArchicad, AnUnloadOrQuitWhileAnUpdateDripsReturnsPromptly) {
    for (const char* kommando : {"unload", "quit"}) {
        SCOPED_TRACE(kommando);
        TjenesteSvar drypp = Kropp(UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"));
        drypp.modus = "drypp";
        drypp.fart = 2000;
        auto archicad = Archicad();
        LastMensTillegget(archicad, drypp);
        ASSERT_FALSE(HasFatalFailure());
        Sleep(500); // the body is under way
        const ULONGLONG start = GetTickCount64();
        auto ut = archicad.Send(std::string("{\"cmd\":\"") + kommando + "\"}");
        const ULONGLONG brukt = GetTickCount64() - start;
        EXPECT_TRUE(ut["ok"].GetBool()) << archicad.LastLine();
        EXPECT_EQ(ut["freeData"].GetInt(), 0);
        std::printf("%s while an update drips: %llu ms\n", kommando, static_cast<unsigned long long>(brukt));
        // Generous for a loaded machine; a reader that ignores the stop would
        // hold the call until the whole file had arrived.
        EXPECT_LT(brukt, 3000u);
        if (std::string(kommando) == "unload") {
            auto lastet = archicad.Send(R"({"cmd":"module_loaded"})");
            EXPECT_TRUE(lastet["ok"].GetBool()) << archicad.LastLine();
            EXPECT_FALSE(lastet["loaded"].GetBool());
        }
        EXPECT_EQ(archicad.CloseAndWait(), 0u);
        EXPECT_FALSE(FilFinnes(NyApx()));
        EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"), std::vector<std::wstring>{Bred(LagLanFlatUrl(modul_))});
    }
}
