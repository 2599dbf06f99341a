// The request router through the bridge, with the stand-in engine behind the
// sign-in channel, the local-package channel and the fast engine.
#include "MotorPalett.hpp"

#include "EngineHost/Kanal.hpp"
#include "EngineHost/RaskMotor.hpp"
#include "Updater/Feilminne.hpp"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <regex>

using MotorTest::StrengListe;
using PalettTestStotte::MotorPalett;
using ::testing::HasSubstr;

namespace {

// Both replies are compared as whole strings, so the wording and member order of the router's
// answers are part of what these tests pin. They come back as the return value of the bridge call
// itself; no event carries them.
const char kArg[] = R"({"kode":"arg","melding":"Invalid native request or unavailable workspace."})";
const char kOpptatt[] = R"({"kode":"opptatt","melding":"The import component is busy. Try again shortly."})";

// Joins the parts without escaping, so the id and command must already be JSON-safe and nyttelast
// must be a complete JSON value. An empty nyttelast leaves the payload member out altogether,
// which is a different case from "{}": Konvolutt("R1", "pakker") gives
// {"request_id":"R1","command":"pakker"}.
std::string Konvolutt(const std::string& id, const std::string& kommando, const std::string& nyttelast = "") {
    return "{\"request_id\":\"" + id + "\",\"command\":\"" + kommando + "\"" +
           (nyttelast.empty() ? "" : ",\"payload\":" + nyttelast) + "}";
}

// A workspace path "...\skarvlin-job-<n>-<m>\<name>" written as "<ws>\<name>".
std::vector<std::string> UtenArbeidsmappe(std::vector<std::string> argv) {
    // The two numbers in the folder name and the path before it differ between runs, so they are
    // cut away before comparing. "C:\Temp\skarvlin-job-12-3\valg.json" becomes "<ws>\valg.json",
    // while an argument without such a folder passes through unchanged.
    static const std::regex kMappe(R"(^.*\\skarvlin-job-\d+-\d+\\)");
    for (auto& a : argv) {
        a = std::regex_replace(a, kMappe, "<ws>\\");
    }
    return argv;
}

// Each test starts with "tok-1" stored, and tests that need another starting point delete it
// first. The two helpers below split the engine records on their "tjener" member: true is a fast
// engine that serves many requests, false is a process started for one run.
class Ruter : public MotorPalett {
protected:
    // EXPECT is used because googletest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    Ruter() { EXPECT_TRUE(PythonVert::LagreToken("tok-1")); }

    // Sends the request and serves messages until its "ferdig" event.
    std::vector<std::string> KjorTilFerdig(const std::string& id, const std::string& konvolutt) {
        // "ok" only says that the request was taken on; its outcome arrives later as events, which
        // is why the wait follows. Both checks are non-fatal, so the event types are returned even
        // after a failure and the caller's own comparison still reports what did arrive.
        EXPECT_EQ(Kall("forespoersel", konvolutt), "ok") << konvolutt;
        EXPECT_TRUE(VentPaaType(id, "ferdig")) << konvolutt;
        return TyperFor(id);
    }

    // The request lines the fast engines received, oldest first, as argument lists.
    std::vector<std::vector<std::string>> RaskeForesporsler() const {
        std::vector<std::vector<std::string>> ut;
        for (const auto& rec : Opptegnelser()) {
            if (!(*rec)["tjener"].GetBool()) {
                continue;
            }
            // One record can hold several requests, and they are flattened into one list across
            // all fast engines. A test can therefore count requests without knowing how many
            // engine processes served them.
            for (const auto& linje : (*rec)["foresporsler"].GetArray()) {
                rapidjson::Document d;
                // Each recorded line is itself JSON text stored as a string, so it needs a parse
                // of its own before argv can be read.
                d.Parse(linje.GetString());
                ut.push_back(StrengListe(d["argv"]));
            }
        }
        return ut;
    }
    // The one-shot runs, oldest first.
    std::vector<std::shared_ptr<rapidjson::Document>> Engangskjoringer() const {
        std::vector<std::shared_ptr<rapidjson::Document>> ut;
        for (const auto& rec : Opptegnelser()) {
            if (!(*rec)["tjener"].GetBool()) {
                ut.push_back(rec);
            }
        }
        return ut;
    }
};

// --- every command's argument list, as the engine received it ------------------------

struct Argumentliste {
    // Becomes the test's name suffix through the lambda at the end of the table, so it must be
    // unique there and use only characters googletest allows in names.
    const char* navn;
    std::string kommando;
    std::string nyttelast;
    std::vector<std::string> flagg; // after "--json", "--server", the address
    // Only has to be among the event types; the order and the other events are not checked here.
    const char* svarType;           // the answer the engine gives the request
};

// Combines the fixture's helpers and stored token with one table row per test.
class RuterArgumenter : public Ruter, public ::testing::WithParamInterface<Argumentliste> {};

TEST_P(RuterArgumenter, TheFastEngineGetsExactlyTheCommandsFlags) {
    const auto& p = GetParam();
    const auto typer = KjorTilFerdig("R1", Konvolutt("R1", p.kommando, p.nyttelast));
    EXPECT_THAT(typer, ::testing::Contains(p.svarType)) << HendelserFor("R1").front();
    const auto alle = RaskeForesporsler();
    ASSERT_EQ(alle.size(), 1u);
    // The list is built whole and compared for equality, so an extra, missing or reordered flag
    // fails. The command's own flags sit between the server address and "--token-stdin", which
    // comes last.
    std::vector<std::string> ventet = {"--json", "--server", "https://test"};
    ventet.insert(ventet.end(), p.flagg.begin(), p.flagg.end());
    ventet.push_back("--token-stdin");
    EXPECT_EQ(UtenArbeidsmappe(alle[0]), ventet);
    // The stored token is the fast engine's first input line.
    const auto rec = SisteOpptegnelse();
    // Only the first six characters are compared because request lines follow the token on the
    // same input.
    EXPECT_EQ(std::string((*rec)["stdin"].GetString()).substr(0, 6), "tok-1\n");
}

// Several rows pin how payload types are read. "lokalt" counts only as the JSON boolean true, so
// the text "true" still gives "--liste". An empty id and data that is a string add no flags to
// "sett", and "epsg" is passed on for "bestill" but dropped for "muligheter". The last row holds a
// two-byte and a three-byte UTF-8 character that must arrive byte for byte; the engine answers
// that id with "error", which is enough to show the request got there.
INSTANTIATE_TEST_SUITE_P(
    Kommandoer, RuterArgumenter,
    ::testing::Values(
        Argumentliste{"Meg", "meg", "", {"--meg"}, "meg"},
        Argumentliste{"PakkerWithoutPayload", "pakker", "", {"--liste"}, "pakker"},
        Argumentliste{"PakkerLokaltFalse", "pakker", R"({"lokalt":false})", {"--liste"}, "pakker"},
        Argumentliste{"PakkerLokalt", "pakker", R"({"lokalt":true})", {"--lokale"}, "pakker"},
        Argumentliste{"PakkerLokaltAsText", "pakker", R"({"lokalt":"true"})", {"--liste"}, "pakker"},
        Argumentliste{"Inventar", "inventar", R"({"id":"skarvlin-eksempel"})",
                      {"--inventar", "skarvlin-eksempel"}, "inventar"},
        Argumentliste{"Prosjektkontroll", "prosjektkontroll", R"({"epsg":25832,"origo":[1,2]})",
                      {"--prosjektkontroll", "<ws>\\valg.json", "--georef-inn", "<ws>\\georef.json"},
                      "prosjektkontroll"},
        Argumentliste{"Utsnitt", "utsnitt", R"({"spek":"skarvlin-eksempel,annen"})",
                      {"--utsnitt", "skarvlin-eksempel,annen"}, "utsnitt_ferdig"},
        Argumentliste{"Versjon", "versjon", "", {"--versjon-sjekk", "--naavaerende", "0.10.1"}, "versjon"},
        Argumentliste{"VersjonManuell", "versjon", R"({"manuell":true})",
                      {"--versjon-sjekk", "--naavaerende", "0.10.1"}, "versjon"},
        Argumentliste{"SettListe", "sett", R"({"handling":"liste"})", {"--sett", "liste"}, "sett"},
        Argumentliste{"SettWithIdAndData", "sett", R"({"handling":"lagre","id":"s-1","data":{"navn":"A"}})",
                      {"--sett", "lagre", "--sett-id", "s-1", "--sett-fil", "<ws>\\sett.json"}, "sett"},
        Argumentliste{"SettWithEmptyIdAndStringData", "sett", R"({"handling":"liste","id":"","data":"x"})",
                      {"--sett", "liste"}, "sett"},
        Argumentliste{"EksportMuligheter", "eksport", R"({"handling":"muligheter","ordre":"o-1","epsg":"1"})",
                      {"--eksport-muligheter", "o-1"}, "eksport_muligheter"},
        Argumentliste{"EksportKandidater", "eksport", R"({"handling":"kandidater","ordre":"o-2"})",
                      {"--eksport-kandidater", "o-2"}, "eksport_kandidater"},
        Argumentliste{"EksportBestill", "eksport", R"({"handling":"bestill","ordre":"o-3","epsg":"25833"})",
                      {"--eksport-bestill", "o-3", "--eksport-epsg", "25833"}, "eksport_bestilt"},
        Argumentliste{"NonAsciiValue", "inventar", "{\"id\":\"bl\xC3\xA5-\xE2\x82\xAC\"}",
                      {"--inventar", "bl\xC3\xA5-\xE2\x82\xAC"}, "error"}),
    [](const auto& info) { return std::string(info.param.navn); });

TEST_F(Ruter, LoginAndLokalRunOnTheirOwnChannelsWithNoTokenOnTheirInput) {
    // Requests and recorded arguments are UTF-8, so the wide path is converted once and reused for
    // both. JsonEscape is needed below because the backslashes of a Windows path would otherwise
    // be read as JSON escapes.
    const std::string sti = BredTilUtf8Strikt(MotorTest::BinMappe() + L"\\standin-pakker\\skarvlin-eksempel.zip");
    KjorTilFerdig("L1", Konvolutt("L1", "login"));
    KjorTilFerdig("L2", Konvolutt("L2", "lokal", "{\"sti\":\"" + JsonEscape(sti) + "\"}"));
    EXPECT_THAT(TyperFor("L2"), ::testing::Contains("lokal_pakke"));
    // L1 has ended before L2 is sent, so index 0 is the sign-in and index 1 the local package.
    const auto kjoringer = Engangskjoringer();
    ASSERT_EQ(kjoringer.size(), 2u);
    EXPECT_EQ(StrengListe((*kjoringer[0])["argv"]),
              (std::vector<std::string>{"--json", "--server", "https://test", "--logg-inn"}));
    EXPECT_EQ(StrengListe((*kjoringer[1])["argv"]),
              (std::vector<std::string>{"--json", "--server", "https://test", "--lokal-import", sti}));
    // The fixture has stored "tok-1", so an empty input shows that the token was withheld, not
    // that there was none to send.
    for (const auto& k : kjoringer) {
        EXPECT_EQ(std::string((*k)["stdin"].GetString()), "");
    }
    EXPECT_TRUE(RaskeForesporsler().empty());
}

TEST_F(Ruter, TheWorkspaceFilesHoldThePayloadAndTheReferenceAndGoWithTheRequest) {
    KjorTilFerdig("P1", Konvolutt("P1", "prosjektkontroll", R"({"epsg":25832})"));
    const auto svar = HendelserFor("P1");
    // The answer is looked up by type, so the test does not depend on its position among the
    // request's events.
    const auto kontroll = std::find_if(svar.begin(), svar.end(), [](const std::string& h) {
        return LesJsonStreng(h, "type") == "prosjektkontroll";
    });
    // Fatal, since the iterator is dereferenced just below.
    ASSERT_NE(kontroll, svar.end());
    // The stand-in echoes the reference file it read and the EPSG code of the options file.
    EXPECT_EQ(LesJsonStreng(*kontroll, "forutsetning"), Kall("hentGeoref", ""));
    EXPECT_EQ(LesJsonStreng(*kontroll, "epsg"), "25832");

    KjorTilFerdig("S1", Konvolutt("S1", "sett", R"({"handling":"lagre","data":{"navn":"Mitt","innhold":{}}})"));
    const auto sett = HendelserFor("S1");
    EXPECT_THAT(sett.front(), HasSubstr("\"navn\":\"Mitt\""));

    // Once a request has ended, its workspace folder is gone.
    for (const auto& argv : RaskeForesporsler()) {
        // Covers both requests: P1 names two files in its workspace and S1 one. The parent folder
        // is tested rather than the file, so a folder left behind empty would also fail.
        for (const auto& a : argv) {
            if (a.find("skarvlin-job-") != std::string::npos) {
                // Converted to wide text first, because a filesystem path built from a narrow
                // string on Windows is read in the active code page and not as UTF-8.
                const std::filesystem::path fil(Utf8TilBred(a));
                EXPECT_FALSE(std::filesystem::exists(fil.parent_path())) << a;
            }
        }
    }
}

TEST_F(Ruter, TheLimitsOfTheEnvelopeHoldUpToTheirLastByte) {
    const std::string id128(128, 'i');
    std::string stor = "{\"request_id\":\"S\",\"command\":\"meg\",\"x\":\"";
    // Pads to exactly 1 MiB. The opening text is 39 bytes and the closing quote and brace take 2,
    // so 1048576 - 39 - 2 = 1048535 filler characters are added.
    stor += std::string(1048576 - stor.size() - 2, 'x') + "\"}";
    ASSERT_EQ(stor.size(), 1048576u);
    EXPECT_EQ(Kall("forespoersel", stor), "ok");
    // A trailing space is legal JSON whitespace, so this text differs from the accepted one only
    // in being one byte longer, and the refusal can only come from the size limit.
    EXPECT_EQ(Kall("forespoersel", stor + " "), kArg);
    EXPECT_EQ(Kall("forespoersel", Konvolutt(id128, "meg")), "ok");
    // The same boundary for the id: 128 characters pass and 129 are refused.
    EXPECT_EQ(Kall("forespoersel", Konvolutt(id128 + "i", "meg")), kArg);
    ASSERT_TRUE(VentPaaType("S", "ferdig"));
    ASSERT_TRUE(VentPaaType(id128, "ferdig"));
    EXPECT_EQ(RaskeForesporsler().size(), 2u) << "the refused ones never reached the engine";
}

TEST_F(Ruter, ARefusedRequestStartsNothing) {
    // The prosjektkontroll request sends a reference file along with its options, so the host's
    // location call is made to fail for that entry.
    host().FailCall("ACAPI_GeoLocation_GetGeoLocation", APIERR_GENERAL);
    // Each entry breaks one rule: command names are case-sensitive, an id must be text, and
    // utsnitt, lokal, sett and eksport need their required members ("bestill" needs an epsg
    // besides the order). The two key entries carry JSON escapes, so the parsed token holds a real
    // line break or a zero character, which a line-based input cannot take.
    for (const std::string& tekst :
         {Konvolutt("A", "prosjektkontroll", "{}"), Konvolutt("A", "Meg"), Konvolutt("A", "inventar", R"({"id":5})"),
          Konvolutt("A", "utsnitt"), Konvolutt("A", "lokal"), Konvolutt("A", "sett", R"({"id":"x"})"),
          Konvolutt("A", "eksport", R"({"handling":"muligheter"})"),
          Konvolutt("A", "eksport", R"({"handling":"bestill","ordre":"o"})"),
          Konvolutt("A", "nokkel", "{\"token\":\"a\\nb\"}"), Konvolutt("A", "nokkel", "{\"token\":\"a\\u0000\"}"),
          std::string("ikke json")}) {
        EXPECT_EQ(Kall("forespoersel", tekst), kArg) << tekst;
    }
    // These arguments are not strings at all, so they are handed to the script method directly
    // instead of through the text-based helper.
    for (auto kind : {ArchicadHost::JsArgKind::None, ArchicadHost::JsArgKind::Null, ArchicadHost::JsArgKind::Number}) {
        ArchicadHost::JsArg arg;
        arg.kind = kind;
        EXPECT_EQ(BredTilUtf8Strikt(host().CallScriptMethod("forespoersel", arg).text), kArg);
    }
    // Messages are served for a while before the checks below, so that an engine start or event
    // arriving late would still be caught.
    MotorTest::PumpI(200);
    EXPECT_TRUE(Opptegnelser().empty()) << "no engine was started";
    EXPECT_FALSE(PythonVert::RaskMotorKjorer());
    EXPECT_EQ(Forespoerselsgenerasjon(), 0u) << "a refused key changes no generation";
    EXPECT_TRUE(Hendelser().empty());
}

TEST_F(Ruter, TheFastEnginesExitCodeReachesThePageAsTheRequestsFerdig) {
    KjorTilFerdig("K3", Konvolutt("K3", "inventar", R"({"id":"standin:kode=3/skarvlin-eksempel"})"));
    const auto hendelser = HendelserFor("K3");
    // The whole line is compared, and it must be the last event: the code 3 asked for in the id
    // comes back in "ferdig" together with the request's own id.
    EXPECT_EQ(hendelser.back(), R"({"type":"ferdig","kode":3,"request_id":"K3"})");
}

TEST_F(Ruter, AnEngineThatCannotStartIsAnsweredOpptatt) {
    // The configured program does not exist, so process creation fails. "meg" goes to the fast
    // engine and "login" to its own channel, which covers both ways of starting one.
    Konfigurer("vert_exe=C:\\finnes\\ikke\\SkarvlinVert.exe\nbase_url=https://test\n");
    EXPECT_EQ(Kall("forespoersel", Konvolutt("B1", "meg")), kOpptatt);
    EXPECT_EQ(Kall("forespoersel", Konvolutt("B2", "login")), kOpptatt);
    EXPECT_EQ(Forespoerselsgenerasjon(), 0u) << "a refused sign-in starts no generation";
    EXPECT_THAT(PluginLogg(), HasSubstr("StartProsess: CreateProcessW feilet, feil="));
}

TEST_F(Ruter, AFullFastEngineAnswersOpptatt) {
    // These requests get no answer, so V0 to V15 stay open and fill all 16 places. The seventeenth
    // is then turned away at once instead of being queued.
    for (int i = 0; i < 16; ++i) {
        std::string id = "V";
        id += std::to_string(i);
        ASSERT_EQ(Kall("forespoersel", Konvolutt(id, "inventar", R"({"id":"standin:ingen-svar/p"})")), "ok");
    }
    EXPECT_EQ(Kall("forespoersel", Konvolutt("V16", "meg")), kOpptatt);
}

// --- tokens ---------------------------------------------------------------------------

TEST_F(Ruter, ASignInStoresItsTokenAndTheTokenLineNeverReachesThePage) {
    // Removes the fixture's token, so the value read back at the end can only come from this
    // sign-in.
    PythonVert::SlettToken();
    TestSupport::MiljoVariabel nytt(L"SKARVLIN_STANDIN_NY_TOKEN", L"nytt-token-4c1d");
    const auto typer = KjorTilFerdig("L1", Konvolutt("L1", "login"));
    // An exact list, so a token line relayed to the page would show up as an extra type.
    EXPECT_EQ(typer, (std::vector<std::string>{"info", "innlogget", "ferdig"}));
    EXPECT_EQ(PythonVert::HentToken(), "nytt-token-4c1d");
    for (const auto& h : Hendelser()) {
        EXPECT_EQ(h.find("nytt-token-4c1d"), std::string::npos) << h;
    }
    EXPECT_EQ(PluginLogg().find("nytt-token-4c1d"), std::string::npos);
    EXPECT_EQ(Forespoerselsgenerasjon(), 1u);
}

TEST_F(Ruter, ATokenLineOfAnotherRequestIsNeitherStoredNorRelayed) {
    TestSupport::MiljoVariabel nytt(L"SKARVLIN_STANDIN_NY_TOKEN", L"fremmed-token");
    // The line arrives on an inventar request, which has no right to set a token. The exact list
    // shows it was not relayed, and the unchanged "tok-1" shows it was not stored.
    const auto typer = KjorTilFerdig("M1", Konvolutt("M1", "inventar", R"({"id":"standin:token-linje/skarvlin-eksempel"})"));
    EXPECT_EQ(typer, (std::vector<std::string>{"inventar", "ferdig"}));
    EXPECT_EQ(PythonVert::HentToken(), "tok-1");
}

TEST_F(Ruter, ATokenNestedInAnyLineReachesNeitherThePageNorTheLog) {
    // The token travels inside an "info" line of a fast-engine request and
    // of a sign-in, through the engine host, the router and the bridge.
    TestSupport::MiljoVariabel nytt(L"SKARVLIN_STANDIN_NY_TOKEN", L"nestet-hemmelig-51e0");
    const auto typer = KjorTilFerdig("M1", Konvolutt("M1", "inventar", R"({"id":"standin:nestet-token/skarvlin-eksempel"})"));
    EXPECT_EQ(typer, (std::vector<std::string>{"inventar", "ferdig"})) << "the line that carries it is held back";
    // With the old token gone, the check after the sign-in proves that the sign-in's real token
    // line was still stored although the nested one was held back.
    PythonVert::SlettToken();
    {
        // A sign-in has no id in which to name the engine's behaviour, as the inventar request
        // above does, so the scenario is passed through the environment.
        TestSupport::MiljoVariabel scenario(L"SKARVLIN_STANDIN_SCENARIO", L"nestet-token");
        // The sign-in's own "info" line passes; the one holding the token does not.
        EXPECT_EQ(KjorTilFerdig("L1", Konvolutt("L1", "login")),
                  (std::vector<std::string>{"info", "innlogget", "ferdig"}));
    }
    EXPECT_EQ(PythonVert::HentToken(), "nestet-hemmelig-51e0");
    for (const auto& h : Hendelser()) {
        EXPECT_EQ(h.find("nestet-hemmelig-51e0"), std::string::npos) << h;
    }
    const std::string logg = PluginLogg();
    EXPECT_EQ(logg.find("nestet-hemmelig-51e0"), std::string::npos) << logg;
    // The log notes that a line was held back without quoting it, so the event can be traced while
    // the token stays out.
    EXPECT_THAT(logg, HasSubstr("UI< ExecuteJS: linje med innloggingstoken holdt tilbake"));
}

TEST_F(Ruter, AKeyIsStoredOnceTheEngineAcceptsItAndARefusedKeyIsNot) {
    KjorTilFerdig("N1", Konvolutt("N1", "nokkel", R"({"token":"ugyldig-1"})"));
    EXPECT_EQ(TyperFor("N1"), (std::vector<std::string>{"error", "ferdig"}));
    EXPECT_EQ(PythonVert::HentToken(), "tok-1") << "the engine refused the key";

    KjorTilFerdig("N2", Konvolutt("N2", "nokkel", R"({"token":"nokkel-2"})"));
    EXPECT_EQ(TyperFor("N2"), (std::vector<std::string>{"meg", "ferdig"}));
    EXPECT_EQ(PythonVert::HentToken(), "nokkel-2");
    // A key is tried out with an ordinary "--meg" request, so both N1 and N2 appear here and index
    // 1 is the accepted key.
    const auto alle = RaskeForesporsler();
    ASSERT_EQ(alle.size(), 2u);
    EXPECT_EQ(alle[1], (std::vector<std::string>{"--json", "--server", "https://test", "--meg", "--token-stdin"}));
    // The key went to a fast engine of its own as that engine's first line.
    EXPECT_EQ(std::string((*SisteOpptegnelse())["stdin"].GetString()).substr(0, 9), "nokkel-2\n");

    // M3 gets the same "meg" answer that confirmed N2's key. That the stored value stays
    // "lagret-3" shows such an answer leads to storing only when the request was a "nokkel".
    PythonVert::SlettToken();
    ASSERT_TRUE(PythonVert::LagreToken("lagret-3"));
    KjorTilFerdig("M3", Konvolutt("M3", "meg"));
    EXPECT_EQ(TyperFor("M3"), (std::vector<std::string>{"meg", "ferdig"}));
    EXPECT_EQ(PythonVert::HentToken(), "lagret-3") << "a meg request stores nothing";
}

TEST_F(Ruter, ASignInWhoseTokenCannotBeStoredEndsInAnErrorNotASuccess) {
    PythonVert::SlettToken();
    // A token with a line break would inject a request line of its own on
    // the fast engine's input: it is refused, and the page learns so.
    TestSupport::MiljoVariabel nytt(L"SKARVLIN_STANDIN_NY_TOKEN", L"ondsinnet-7a1\n{\"id\":\"x\"}");
    ASSERT_EQ(Kall("forespoersel", Konvolutt("L1", "login")), "ok");
    // This path ends without a "ferdig" event, so the usual wait would not finish. The test waits
    // for the sign-in channel to become free instead, then serves messages a little longer so that
    // a late "innlogget" or "ferdig" would be seen.
    ASSERT_TRUE(MotorTest::PumpTil([&] { return !PythonVert::InnloggingOpptatt(); }));
    MotorTest::PumpI(100);
    const auto hendelser = HendelserFor("L1");
    EXPECT_EQ(TyperFor("L1"), (std::vector<std::string>{"info", "error"}));
    EXPECT_EQ(LesJsonStreng(hendelser.back(), "kode"), "ressurs");
    // The old token was deleted first, so an empty result means that no part of the refused token
    // was stored.
    EXPECT_EQ(PythonVert::HentToken(), "");
    EXPECT_THAT(PluginLogg(), HasSubstr("login: innloggingen kunne ikke lagres"));
    EXPECT_EQ(PluginLogg().find("ondsinnet-7a1"), std::string::npos);
}

// --- generations ----------------------------------------------------------------------

TEST_F(Ruter, ASecondSignInWhileTheFirstWaitsIsBusyAndTheFirstStillFinishes) {
    // The delay keeps L1 running while L2 is sent; without it the first sign-in could end before
    // the second call and there would be nothing to collide with.
    TestSupport::MiljoVariabel sakte(L"SKARVLIN_STANDIN_SCENARIO", L"vent=150");
    TestSupport::MiljoVariabel nytt(L"SKARVLIN_STANDIN_NY_TOKEN", L"forste-token");
    ASSERT_EQ(Kall("forespoersel", Konvolutt("L1", "login")), "ok");
    EXPECT_EQ(Kall("forespoersel", Konvolutt("L2", "login")), kOpptatt);
    // Had the refused L2 raised the generation, L1's remaining events would belong to an older one
    // and be dropped, and the waits below would fail.
    EXPECT_EQ(Forespoerselsgenerasjon(), 1u) << "only the sign-in that runs counts";
    ASSERT_TRUE(VentPaaType("L1", "ferdig"));
    EXPECT_EQ(TyperFor("L1"), (std::vector<std::string>{"info", "innlogget", "ferdig"}));
    EXPECT_EQ(PythonVert::HentToken(), "forste-token");
    EXPECT_TRUE(HendelserFor("L2").empty());
}

TEST_F(Ruter, ANewKeyOrSignOutDropsEveryLaterLineOfEarlierRequests) {
    // A slow request, then a key: the engine restarts with the key, and the
    // slow request's failure and end are dropped.
    ASSERT_EQ(Kall("forespoersel", Konvolutt("G1", "inventar", R"({"id":"standin:vent=300/skarvlin-eksempel"})")),
              "ok");
    // Waits until the engine has received G1, so the key arrives while that request is truly under
    // way and not before it was sent.
    ASSERT_TRUE(MotorTest::PumpTil([&] { return RaskeForesporsler().size() == 1; }));
    ASSERT_EQ(Kall("forespoersel", Konvolutt("G2", "nokkel", R"({"token":"ny-nokkel"})")), "ok");
    ASSERT_TRUE(VentPaaType("G2", "ferdig"));
    // Serves messages beyond G1's delay of 300, so a line that slipped through would have had time
    // to reach the page before the check for none.
    MotorTest::PumpI(400);
    EXPECT_TRUE(HendelserFor("G1").empty());
    EXPECT_EQ(TyperFor("G2"), (std::vector<std::string>{"meg", "ferdig"}));

    // Sign-out raises the generation: a request already under way is dropped whole.
    ASSERT_EQ(Kall("forespoersel", Konvolutt("G3", "inventar", R"({"id":"standin:vent=200/skarvlin-eksempel"})")),
              "ok");
    // Raises the generation directly, without going through a request from the page, so nothing
    // but the generation number can be what silences G3.
    NyForespoerselsgenerasjon();
    MotorTest::PumpI(700);
    EXPECT_TRUE(HendelserFor("G3").empty());
    // A request of the new generation passes.
    KjorTilFerdig("G4", Konvolutt("G4", "versjon"));
    EXPECT_EQ(TyperFor("G4"), (std::vector<std::string>{"versjon", "ferdig"}));
}

// The user's own check from the page lifts the updater's back-off for a
// release that failed lately; the page's check at start-up does not.
TEST_F(Ruter, AManualVersionCheckForgetsTheUpdatersFailedRelease) {
    // The same answer is used to record the failure and to look it up, so both calls concern one
    // release. Its version, 0.10.2, is above the 0.10.1 that the version request reports as
    // current.
    Versjonssvar svar;
    svar.apx = {"/a", std::string(64, 'a'), "0.10.2"};
    svar.motor = {"/m", std::string(64, 'b'), "0.10.2"};
    struct Tilfelle {
        const char* id;
        const char* nyttelast;
        bool glemt;
    };
    // Only the JSON boolean true counts as the user's own check; a missing payload, false and the
    // text "true" all leave the failure on record.
    const Tilfelle tilfeller[] = {
        {"M1", "", false},
        {"M2", R"({"manuell":false})", false},
        {"M3", R"({"manuell":"true"})", false},
        {"M4", R"({"manuell":true})", true},
    };
    for (const auto& t : tilfeller) {
        // Recorded anew on each turn, so every case starts from a remembered failure whatever the
        // one before it did.
        ASSERT_TRUE(HuskFeiletUtgivelse(FeilminneSti(), svar, "Plugin verification failed.", SekunderNaa()));
        KjorTilFerdig(t.id, Konvolutt(t.id, "versjon", t.nyttelast));
        // A reason is returned as long as the release is held back, so an empty text means the
        // failure was forgotten. For M4 it must be empty, for M1 to M3 it must not.
        EXPECT_EQ(TilbakeholdtGrunn(FeilminneSti(), svar, SekunderNaa()).empty(), t.glemt) << t.id;
    }
}

} // namespace
