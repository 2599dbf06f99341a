// The import start through the bridge: the current job, the engine on the
// import channel (the stand-in engine with its sample map), the lines the
// page gets, and the hand-over to the native import at "byggedata_klar".
#include "MotorPalett.hpp"

#include "EngineHost/Kanal.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "SkarvlinPalette/Importstart.hpp"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <regex>

using MotorTest::StrengListe;
using PalettTestStotte::MotorPalett;
using ::testing::HasSubstr;

namespace {

const char kOpptatt[] = R"({"kode":"opptatt","melding":"An import is already running."})";
const char kGeoref[] = R"({"kode":"georef","melding":"The import could not be prepared. Check project )"
                       R"(georeferencing and available disk space."})";
const char kEndret[] = R"({"kode":"prosjekt_endret","melding":"The project reference changed. Check placement again."})";

std::string Foresporsel(const std::string& id, const std::string& rid, const std::string& innstillinger) {
    return "{\"id\":\"" + id + "\",\"request_id\":\"" + rid + "\",\"innstillinger\":" + innstillinger + "}";
}

class Importstart : public MotorPalett {
protected:
    Importstart() {
        EXPECT_TRUE(PythonVert::LagreToken("tok-1"));
        referanse_ = Kall("hentGeoref", "");
        EXPECT_FALSE(referanse_.empty());
    }
    ~Importstart() override {
        TilbakestillImportsteg();
        importKjorer = 0;
        gjeldendeJobb.reset();
    }

    std::string Start(const std::string& id, const std::string& rid, const std::string& innstillinger = "{}") {
        return Kall("importerNativ", Foresporsel(id, rid, innstillinger));
    }
    // The native import's command body replaced by one that only counts its
    // runs: whether anything would have been built.
    const int& TellKommandoer() {
        ImportSteg().kommando = [this](const rapidjson::Document&, bool&, const LinjeMottaker&, bool, Kontekst&) {
            ++kommandoer_;
            return NoError;
        };
        return kommandoer_;
    }
    bool VentPaaSlutt(unsigned ms = 20000) {
        return MotorTest::PumpTil([] { return gjeldendeJobb == nullptr && !PythonVert::ImportOpptatt(); }, ms);
    }
    // The import run's record: the one-shot run with "--pakke".
    std::shared_ptr<rapidjson::Document> Importkjoring() const {
        for (const auto& rec : Opptegnelser()) {
            const auto argv = StrengListe((*rec)["argv"]);
            if (!argv.empty() && argv[0] == "--pakke") {
                return rec;
            }
        }
        return nullptr;
    }
    // The final events ("done" or "error") the page got for `rid`.
    long Sluttantall(const std::string& rid) {
        const auto typer = TyperFor(rid);
        return std::count_if(typer.begin(), typer.end(),
                             [](const std::string& t) { return t == "done" || t == "error"; });
    }

    std::string referanse_;
    int kommandoer_ = 0;
};

// --- the engine's arguments and input --------------------------------------------------

struct Innstillingsvalg {
    const char* navn;
    std::string innstillinger;
    std::vector<std::string> valgfrie; // the optional flags, in their place
};

class ImportArgumenter : public Importstart, public ::testing::WithParamInterface<Innstillingsvalg> {};

TEST_P(ImportArgumenter, TheEngineGetsTheListTheTokenAndTheInputFiles) {
    const auto& p = GetParam();
    TestSupport::MiljoVariabel sakte(L"SKARVLIN_STANDIN_SCENARIO", L"vent=150");
    const std::string innstillinger = std::regex_replace(p.innstillinger, std::regex("REF"), JsonEscape(referanse_));
    ASSERT_EQ(Start("skarvlin-eksempel", "I1", innstillinger), "ok");
    // Our own reference to the job: the engine may end while this test pumps
    // (on a loaded machine it does), which clears the current job, and the
    // workspace must stay until its files have been read.
    auto jobb = gjeldendeJobb;
    ASSERT_TRUE(jobb);
    EXPECT_EQ(jobb->forespoerselId, "I1");
    EXPECT_EQ(jobb->referanse, referanse_);
    EXPECT_EQ(jobb->generasjon, Prosjektgenerasjon());
    // The record is complete once the engine has read its whole input.
    std::shared_ptr<rapidjson::Document> rec;
    ASSERT_TRUE(MotorTest::PumpTil([&] {
        rec = Importkjoring();
        return rec != nullptr && (*rec)["stdin_slutt"].IsBool() && (*rec)["stdin_slutt"].GetBool();
    }));
    const auto argv = StrengListe((*rec)["argv"]);
    const std::string mappe = BredTilUtf8Strikt(jobb->arbeidsmappe->Mappe());
    std::vector<std::string> ventet = {"--pakke",
                                       "skarvlin-eksempel",
                                       "--json",
                                       "--token-stdin",
                                       "--server",
                                       "https://test",
                                       "--eksporter-byggedata",
                                       mappe + "\\byggedata.json",
                                       "--georef-inn",
                                       mappe + "\\georef.json",
                                       "--innstillinger",
                                       mappe + "\\innstillinger.json"};
    ventet.insert(ventet.end(), p.valgfrie.begin(), p.valgfrie.end());
    const std::vector<std::string> versjon = {"--ac-versjon", "29", "--plugin-versjon", "0.10.1", "--os-versjon",
                                              BredTilUtf8Strikt(OsVersjonTekst())};
    ventet.insert(ventet.end(), versjon.begin(), versjon.end());
    EXPECT_EQ(argv, ventet);
    EXPECT_EQ(std::string((*rec)["stdin"].GetString()), "tok-1\n");
    // The job holds its workspace: the input files are there, as written.
    EXPECT_EQ(TestSupport::LesFil(Utf8TilBred(mappe + "\\georef.json")), referanse_);
    EXPECT_EQ(TestSupport::LesFil(Utf8TilBred(mappe + "\\innstillinger.json")), innstillinger);
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_EQ(gjeldendeJobb, nullptr);
    jobb.reset();
    EXPECT_FALSE(std::filesystem::exists(Utf8TilBred(mappe))) << "the workspace went with the job";
}

INSTANTIATE_TEST_SUITE_P(
    Innstillinger, ImportArgumenter,
    ::testing::Values(
        Innstillingsvalg{"AllOptionalFlags",
                         R"({"prosjekt_ref":"REF","eksport_id":"e-1","origo_ost":"297440.5","origo_nord":"6700460"})",
                         {"--eksport-id", "e-1", "--origo-ost", "297440.5", "--origo-nord", "6700460"}},
        Innstillingsvalg{"NumbersAndEmptyTextsAddNone",
                         R"({"prosjekt_ref":"","eksport_id":5,"origo_ost":"","origo_nord":null,"vis_3d_view":false})",
                         {}},
        Innstillingsvalg{"OnlyNorth", R"({"origo_nord":"1"})", {"--origo-nord", "1"}}),
    [](const auto& info) { return std::string(info.param.navn); });

TEST_F(Importstart, ALocalPackageNeedsNoSignInAndOthersDo) {
    PythonVert::SlettToken();
    EXPECT_EQ(Start("skarvlin-eksempel", "I1"), kGeoref);
    EXPECT_FALSE(gjeldendeJobb);
    EXPECT_EQ(Start("lokal-finnes-ikke", std::string(300, 'r')), "ok") << "no 128-byte limit here";
    ASSERT_TRUE(VentPaaSlutt());
    const auto rec = Importkjoring();
    ASSERT_TRUE(rec);
    EXPECT_EQ(std::string((*rec)["stdin"].GetString()), "") << "the empty token is an empty input";
    // The engine's own error reaches the page and ends the import there: the
    // engine's end that follows is not passed on.
    EXPECT_EQ(TyperFor(std::string(300, 'r')), (std::vector<std::string>{"fase", "info", "fase", "error"}));
}

TEST_F(Importstart, AHugeRequestIsNoReasonToRefuse) {
    std::string innstillinger = "{\"fyll\":\"" + std::string(1048576, 'x') + "\"}";
    ASSERT_EQ(Start("lokal-finnes-ikke", "I1", innstillinger), "ok");
    ASSERT_TRUE(VentPaaSlutt());
}

TEST_F(Importstart, RefusedRequestsLeaveNoJob) {
    for (const std::string& tekst :
         {std::string(R"({"request_id":"R","innstillinger":{}})"), std::string(R"({"id":"lokal-1","innstillinger":{}})"),
          std::string(R"({"id":"lokal-1","request_id":"R"})"),
          std::string(R"({"id":"lokal-1","request_id":"R","innstillinger":"{}"})"), std::string("ikke json")}) {
        EXPECT_EQ(Kall("importerNativ", tekst), kGeoref) << tekst;
        EXPECT_FALSE(gjeldendeJobb);
    }
    EXPECT_EQ(Start("lokal-1", "R", "{\"prosjekt_ref\":\"" + JsonEscape(referanse_ + " ") + "\"}"), kEndret);
    EXPECT_FALSE(gjeldendeJobb);
    host().FailCall("ACAPI_GeoLocation_GetGeoLocation", APIERR_GENERAL);
    EXPECT_EQ(Start("lokal-1", "R"), kGeoref);
    MotorTest::PumpI(100);
    EXPECT_TRUE(Opptegnelser().empty()) << "no engine was started";
    EXPECT_TRUE(Hendelser().empty());
}

TEST_F(Importstart, AnEngineThatCannotStartGivesGeorefAndTheLogSaysWhy) {
    Konfigurer("vert_exe=C:\\finnes\\ikke\\SkarvlinVert.exe\nbase_url=https://test\n");
    EXPECT_EQ(Start("skarvlin-eksempel", "I1"), kGeoref);
    EXPECT_FALSE(gjeldendeJobb);
    const std::string logg = PluginLogg();
    EXPECT_THAT(logg, HasSubstr("StartProsess: CreateProcessW feilet, feil="));
    EXPECT_THAT(logg, HasSubstr("importerNativ: importmotoren kunne ikke startes"));
    EXPECT_FALSE(PythonVert::ImportOpptatt());
}

TEST_F(Importstart, ASecondImportIsBusyWhateverHoldsTheFirst) {
    TestSupport::MiljoVariabel sakte(L"SKARVLIN_STANDIN_SCENARIO", L"vent=100");
    ASSERT_EQ(Start("skarvlin-eksempel", "I1"), "ok");
    const auto jobb = gjeldendeJobb;
    EXPECT_EQ(Start("skarvlin-eksempel", "I2"), kOpptatt);
    // While busy the argument is not even read.
    ArchicadHost::JsArg objekt;
    objekt.kind = ArchicadHost::JsArgKind::Object;
    const auto svar = host().CallScriptMethod("importerNativ", objekt);
    EXPECT_TRUE(svar.ok);
    EXPECT_EQ(BredTilUtf8Strikt(svar.text), kOpptatt);
    EXPECT_EQ(gjeldendeJobb, jobb);
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_TRUE(HendelserFor("I2").empty());

    // A native import of another caller.
    importKjorer = 1;
    EXPECT_EQ(Start("skarvlin-eksempel", "I3"), kOpptatt);
    importKjorer = 0;

    // An engine run on the import channel that has not ended, with no job.
    ASSERT_TRUE(PythonVert::KjorImport(MotorTest::Argumenter(L"heng", {L"--lokale"}), "", [](const std::string&) {}));
    EXPECT_EQ(Start("skarvlin-eksempel", "I4"), kOpptatt);
    EXPECT_FALSE(gjeldendeJobb);
}

// --- from the engine to the native import ---------------------------------------------

TEST_F(Importstart, TheSampleMapGoesFromTheEngineToTheNativeImportAndTheEnginesEndIsKept) {
    ASSERT_EQ(Start("skarvlin-eksempel", "I1"), "ok");
    ASSERT_TRUE(VentPaaSlutt());
    const auto typer = TyperFor("I1");
    ASSERT_GE(typer.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(typer.begin(), typer.begin() + 8),
              (std::vector<std::string>{"fase", "info", "fase", "progress", "progress", "fase", "import_plan",
                                        "fase"}))
        << "the engine's lines, then the native import's first";
    EXPECT_THAT(typer, ::testing::Not(::testing::Contains("byggedata_klar")));
    EXPECT_THAT(typer, ::testing::Not(::testing::Contains("ferdig")));
    EXPECT_EQ(Sluttantall("I1"), 1);
    // The native import's one final event comes last (the whole sample map
    // builds once the map texture can be embedded).
    EXPECT_EQ(typer.back(), "done") << HendelserFor("I1").back();
    // The next import may start now.
    EXPECT_EQ(Start("skarvlin-eksempel", "I2"), "ok");
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_EQ(Sluttantall("I2"), 1);
    EXPECT_EQ(TyperFor("I2").back(), "done") << HendelserFor("I2").back();
}

TEST_F(Importstart, AnEngineErrorEndsTheImportAndNothingOfTheJobFollows) {
    // The engine reports an error and then, as a faulty engine might, still
    // announces build data: the page has been told the import failed, so
    // nothing may be built and nothing more may reach it.
    TestSupport::MiljoVariabel scenario(L"SKARVLIN_STANDIN_SCENARIO", L"feil-saa-klar,nestet-token");
    const int& kjoringer = TellKommandoer();
    ASSERT_EQ(Start("skarvlin-eksempel", "I1"), "ok");
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_EQ(kjoringer, 0);
    const auto typer = TyperFor("I1");
    ASSERT_FALSE(typer.empty());
    EXPECT_EQ(typer.back(), "error");
    EXPECT_EQ(Sluttantall("I1"), 1);
    EXPECT_THAT(typer, ::testing::Not(::testing::Contains("ferdig")));
    EXPECT_THAT(typer, ::testing::Not(::testing::Contains("import_plan"))) << "the lines after the error are dropped";
    const std::string logg = PluginLogg();
    EXPECT_THAT(logg, HasSubstr("importerNativ: motorlinje etter levert feil forkastet (type=byggedata_klar"));
    // The import's nested token line went neither to the page nor to the log.
    for (const auto& h : Hendelser()) {
        EXPECT_EQ(h.find("standin-token-1"), std::string::npos) << h;
    }
    EXPECT_EQ(logg.find("standin-token-1"), std::string::npos);
}

TEST_F(Importstart, TheViewOptionsReachTheNativeImport) {
    // The command's body stands in for the builders here: what matters is
    // what the run gets from the settings.
    std::vector<std::string> steg;
    ImportSteg().kommando = [](const rapidjson::Document&, bool&, const LinjeMottaker&, bool, Kontekst&) {
        return NoError;
    };
    ImportSteg().lagkombinasjoner = [&](const std::string& valg) {
        steg.push_back("komb " + valg);
        return Lagkombinasjonsresultat{};
    };
    ImportSteg().visning = [&](bool is3D) {
        steg.push_back(is3D ? "3d" : "2d");
        return Visningsresultat{"opprettet", NoError};
    };
    ImportSteg().fasit = [](const std::string&, const rapidjson::Document&, std::int32_t) { return true; };
    ASSERT_EQ(Start("skarvlin-eksempel", "I1", R"({"vis_3d_view":false,"komb_mal":{"a":[1]}})"), "ok");
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_EQ(steg, (std::vector<std::string>{"komb {\"a\":[1]}", "2d"}));
    EXPECT_EQ(TyperFor("I1").back(), "done");
}

TEST_F(Importstart, ASecondByggedataKlarNeverBuildsTwiceAndTokenLinesStayAway) {
    TestSupport::MiljoVariabel scenario(L"SKARVLIN_STANDIN_SCENARIO", L"dobbel-klar,token-linje");
    const int& kjoringer = TellKommandoer();
    ASSERT_EQ(Start("skarvlin-eksempel", "I1"), "ok");
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_EQ(kjoringer, 1);
    EXPECT_EQ(Sluttantall("I1"), 1);
    EXPECT_THAT(TyperFor("I1"), ::testing::Not(::testing::Contains("token")));
    EXPECT_THAT(TyperFor("I1"), ::testing::Not(::testing::Contains("ferdig")));
}

TEST_F(Importstart, AProjectEventWhilePreparingCancelsTheImport) {
    // The engine hangs after its first line, so the project event always finds it preparing.
    TestSupport::MiljoVariabel haenger(L"SKARVLIN_STANDIN_SCENARIO", L"heng");
    ASSERT_EQ(Start("skarvlin-eksempel", "I1"), "ok");
    const auto jobb = gjeldendeJobb;
    ASSERT_TRUE(jobb);
    ASSERT_TRUE(VentPaaType("I1", "fase"));
    EXPECT_EQ(host().FireProjectEvent(APINotify_Open), NoError);
    EXPECT_TRUE(jobb->avbrutt);
    ASSERT_TRUE(VentPaaSlutt());
    const auto hendelser = HendelserFor("I1");
    ASSERT_FALSE(hendelser.empty());
    EXPECT_EQ(hendelser.back(),
              R"({"type":"error","kode":"avbrutt_import","melding":"Import cancelled.","request_id":"I1"})");
    EXPECT_EQ(Sluttantall("I1"), 1) << "the engine's own failure line was dropped";
    EXPECT_THAT(TyperFor("I1"), ::testing::Not(::testing::Contains("import_plan")));
}

TEST_F(Importstart, AChangedProjectAtByggedataKlarBuildsNothing) {
    TestSupport::MiljoVariabel sakte(L"SKARVLIN_STANDIN_SCENARIO", L"vent=100");
    const int& kjoringer = TellKommandoer();
    ASSERT_EQ(Start("skarvlin-eksempel", "I1"), "ok");
    host().project.AddElementDirect(API_MeshID);
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_EQ(kjoringer, 0);
    const auto hendelser = HendelserFor("I1");
    EXPECT_EQ(hendelser.back(), R"({"type":"error","kode":"prosjekt_endret","melding":"The project reference )"
                                R"(changed while preparing the import. Prepare the import again.","request_id":"I1"})");
    EXPECT_EQ(Sluttantall("I1"), 1);
    EXPECT_THAT(TyperFor("I1"), ::testing::Not(::testing::Contains("ferdig")));
}

TEST_F(Importstart, ACancelBeforeDuringAndAfterTheNativeImport) {
    // Before: the engine is stopped and the page learns of the cancel once.
    {
        TestSupport::MiljoVariabel sakte(L"SKARVLIN_STANDIN_SCENARIO", L"vent=150");
        ASSERT_EQ(Start("skarvlin-eksempel", "B"), "ok");
        ASSERT_TRUE(VentPaaType("B", "fase"));
        EXPECT_EQ(Kall("avbrytImport", ""), "ok");
        ASSERT_TRUE(VentPaaSlutt());
        EXPECT_EQ(TyperFor("B").back(), "error");
        EXPECT_EQ(LesJsonStreng(HendelserFor("B").back(), "kode"), "avbrutt_import");
        EXPECT_EQ(Sluttantall("B"), 1);
    }
    // During: the native import's own final event is the only one.
    bool avbrutt = false;
    ImportSteg().kommando = [&](const rapidjson::Document&, bool&, const LinjeMottaker&, bool, Kontekst&) {
        EXPECT_EQ(Kall("avbrytImport", ""), "ok");
        avbrutt = true;
        return NoError;
    };
    ASSERT_EQ(Start("skarvlin-eksempel", "D"), "ok");
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_TRUE(avbrutt);
    EXPECT_EQ(Sluttantall("D"), 1);
    for (const auto& h : HendelserFor("D")) {
        EXPECT_NE(LesJsonStreng(h, "kode"), "avbrutt_import") << h;
    }
    TilbakestillImportsteg();

    // After the native import's final event, before the engine's end.
    ASSERT_EQ(Start("skarvlin-eksempel", "E"), "ok");
    ASSERT_TRUE(MotorTest::PumpTil([&] { return Sluttantall("E") == 1; }));
    ASSERT_TRUE(gjeldendeJobb) << "the engine's end has not been handled yet";
    EXPECT_EQ(Kall("avbrytImport", ""), "ok");
    ASSERT_TRUE(VentPaaSlutt());
    EXPECT_EQ(Sluttantall("E"), 1);
    for (const auto& h : HendelserFor("E")) {
        EXPECT_NE(LesJsonStreng(h, "kode"), "avbrutt_import") << h;
    }

    // After the engine has ended: nothing happens.
    const std::size_t antall = Hendelser().size();
    EXPECT_EQ(Kall("avbrytImport", ""), "ok");
    MotorTest::PumpI(200);
    EXPECT_EQ(Hendelser().size(), antall);
}

// --- version texts ---------------------------------------------------------------------

struct Utgave {
    API_ReleaseInfo info;
    const char* tekst;
};

class HostVersjon : public MotorPalett, public ::testing::WithParamInterface<Utgave> {};

TEST_P(HostVersjon, IsBuiltFromTheHostsRelease) {
    host().addOn.release = GetParam().info;
    EXPECT_EQ(BredTilUtf8Strikt(HostVersjonTekst()), GetParam().tekst);
    std::vector<std::wstring> argumenter;
    LeggTilVersjonsflagg(argumenter);
    ASSERT_EQ(argumenter.size(), 6u);
    EXPECT_EQ(argumenter[0], L"--ac-versjon");
    EXPECT_EQ(BredTilUtf8Strikt(argumenter[1]), GetParam().tekst) << "also when empty";
    EXPECT_EQ(argumenter[2], L"--plugin-versjon");
    EXPECT_EQ(argumenter[3], L"0.10.1");
    EXPECT_EQ(argumenter[4], L"--os-versjon");
    EXPECT_EQ(argumenter[5], OsVersjonTekst());
}

INSTANTIATE_TEST_SUITE_P(Utgaver, HostVersjon,
                         ::testing::Values(Utgave{{29, 0, 0}, "29"}, Utgave{{29, 1, 12}, "29.1 (12)"},
                                           Utgave{{29, 0, 7}, "29 (7)"}, Utgave{{29, 3, 0}, "29.3"},
                                           Utgave{{29, -1, -1}, "29"}, Utgave{{0, 1, 12}, ""}));

TEST_F(MotorPalett, TheVersionTextsWhenTheHostOrTheSystemAnswer) {
    host().FailCall("ACAPI_GetReleaseNumber", APIERR_GENERAL);
    EXPECT_EQ(HostVersjonTekst(), L"");
    EXPECT_TRUE(std::regex_match(BredTilUtf8Strikt(OsVersjonTekst()), std::regex(R"(Windows \d+\.\d+\.\d+)")))
        << BredTilUtf8Strikt(OsVersjonTekst());
}

} // namespace
