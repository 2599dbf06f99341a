// The stand-in engine answers every request of the panel page in the words
// of the shared contract (tests/support/motorkontrakt.json), which the page
// tests' fake engine answers from too: the reply types and members, the
// "token" code for a refused sign-in, the version answer, the local road
// without a token, and a project georeferenced by an earlier import.
#include "Kontrakt.hpp"
#include "MotorProsess.hpp"
#include "support/StandinFixture.hpp"

#include <windows.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

using StandinEngineTest::BinMappe;
using StandinEngineTest::Kontrakt;
using StandinEngineTest::MotorProsess;
using TestSupport::LesFil;
using TestSupport::MiljoVariabel;
using TestSupport::SkrivFil;
using TestSupport::TempMappe;

namespace {

rapidjson::Document Json(const std::string& tekst) {
    rapidjson::Document d;
    d.Parse(tekst.c_str(), tekst.size());
    return d;
}

std::string Samlet(const std::vector<std::string>& feil) {
    std::string t;
    for (const auto& f : feil) {
        t += "\n  " + f;
    }
    return t;
}

// The reply line of the given type, parsed; an empty object when none came.
rapidjson::Document Svar(const std::vector<std::string>& linjer, const std::string& type) {
    for (const auto& l : linjer) {
        auto d = Json(l);
        if (d.IsObject() && d.HasMember("type") && d["type"].IsString() && type == d["type"].GetString()) {
            return d;
        }
    }
    rapidjson::Document tom;
    tom.SetObject();
    return tom;
}

std::wstring Eksempelpakke() {
    return BinMappe() + L"\\standin-pakker\\skarvlin-eksempel.zip";
}

const char kTomReferanse[] =
    R"({"nativeReferenceVersion":2,"modelElementCount":0,"surveyPoint":{"position":{"eastings":0,)"
    R"("northings":0,"elevation":0},"geoReferencingParameters":{"crsName":""}}})";

// A project georeferenced with this system name at the sample map's origin.
std::string Referanse(const std::string& crs) {
    return R"({"nativeReferenceVersion":2,"modelElementCount":15,"surveyPoint":{"position":{"eastings":297440,)"
           R"("northings":6700460,"elevation":0},"geoReferencingParameters":{"crsName":")" +
           crs + R"("}}})";
}

// Each test has its own local data folder (the engine's local packages and
// service state live there), records nowhere, and no scenario.
class MotorKontrakt : public ::testing::Test {
protected:
    MotorKontrakt()
        : lokalVar_(L"LOCALAPPDATA", lokal_.Sti().c_str()), loggVar_(L"SKARVLIN_STANDIN_LOGG", nullptr),
          scenarioVar_(L"SKARVLIN_STANDIN_SCENARIO", nullptr), tjenesteVar_(L"SKARVLIN_STANDIN_TJENESTE", nullptr) {
        SkrivFil(arbeid_.Fil(L"georef.json"), kTomReferanse);
        SkrivFil(arbeid_.Fil(L"valg.json"),
                 R"({"pakke":{"epsg":25832,"bbox":[297440,6700460,297560,6700540],"nullpunkt":[297440,6700460]},)"
                 R"("epsg":"25832","origo":null})");
        SkrivFil(arbeid_.Fil(L"sett.json"), R"({"navn":"Kontor","innhold":{"versjon":5}})");
        SkrivFil(arbeid_.Fil(L"innstillinger.json"), R"({"rydd_forrige":false})");
    }

    void SettTjeneste(const std::string& json) {
        CreateDirectoryW(lokal_.Fil(L"SkarvlinVertStandin").c_str(), nullptr);
        SkrivFil(lokal_.Fil(L"SkarvlinVertStandin\\tjeneste.json"), json);
    }

    // The flags the request router gives the engine for each request of the
    // contract (the server and --json in front, as the router puts them).
    std::vector<std::wstring> Flagg(const std::string& navn) {
        std::vector<std::wstring> f = {L"--json", L"--server", L"https://skarvlin.test"};
        const auto legg = [&](std::initializer_list<std::wstring> resten) { f.insert(f.end(), resten); };
        if (navn == "login") {
            legg({L"--logg-inn"});
            return f;
        }
        if (navn == "meg" || navn == "nokkel") {
            legg({L"--meg"});
        } else if (navn == "pakker") {
            legg({L"--liste"});
        } else if (navn == "utsnitt") {
            legg({L"--utsnitt", L"skarvlin-eksempel"});
        } else if (navn == "inventar") {
            legg({L"--inventar", L"skarvlin-eksempel"});
        } else if (navn == "prosjektkontroll") {
            legg({L"--prosjektkontroll", arbeid_.Fil(L"valg.json"), L"--georef-inn", arbeid_.Fil(L"georef.json")});
        } else if (navn == "versjon") {
            legg({L"--versjon-sjekk", L"--naavaerende", L"0.10.1"});
        } else if (navn == "lokal") {
            legg({L"--lokal-import", Eksempelpakke()});
            return f;
        } else if (navn == "sett") {
            legg({L"--sett", L"lagre", L"--sett-fil", arbeid_.Fil(L"sett.json")});
        } else if (navn == "eksport_muligheter") {
            legg({L"--eksport-muligheter", L"skarvlin-eksempel"});
        } else if (navn == "eksport_kandidater") {
            legg({L"--eksport-kandidater", L"skarvlin-eksempel"});
        } else if (navn == "eksport_bestill") {
            legg({L"--eksport-bestill", L"skarvlin-eksempel", L"--eksport-epsg", L"25833"});
        } else {
            ADD_FAILURE() << "no flags for the contract's request " << navn;
        }
        legg({L"--token-stdin"});
        return f;
    }

    std::vector<std::wstring> Import(const std::wstring& pakke) {
        return {L"--pakke", pakke, L"--json", L"--token-stdin", L"--server", L"https://skarvlin.test",
                L"--eksporter-byggedata", arbeid_.Fil(L"byggedata.json"), L"--georef-inn", arbeid_.Fil(L"georef.json"),
                L"--innstillinger", arbeid_.Fil(L"innstillinger.json")};
    }

    const Kontrakt& kontrakt_ = Kontrakt::Les();
    TempMappe lokal_;
    TempMappe arbeid_;
    MiljoVariabel lokalVar_;
    MiljoVariabel loggVar_;
    MiljoVariabel scenarioVar_;
    MiljoVariabel tjenesteVar_;
};

TEST_F(MotorKontrakt, EveryRequestOfThePageIsAnsweredInTheContractsWords) {
    ASSERT_TRUE(kontrakt_.lest) << "tests/support/motorkontrakt.json could not be read";
    int sjekket = 0;
    const auto& alle = kontrakt_.Rot()["foresporsler"];
    for (auto f = alle.MemberBegin(); f != alle.MemberEnd(); ++f) {
        const std::string navn = f->name.GetString();
        MotorProsess motor(L"SkarvlinVert.exe", Flagg(navn), "standin-token-1\n");
        EXPECT_EQ(motor.Slutt(), 0) << navn << ": " << motor.Utdata();
        const auto feil = kontrakt_.SjekkSvar(navn, motor.Linjer());
        EXPECT_TRUE(feil.empty()) << Samlet(feil) << "\n" << motor.Utdata().substr(0, 2000);
        ++sjekket;
    }
    EXPECT_GE(sjekket, 12) << "every request the page makes stands in the contract";

    // The list of local maps, after the upload above, speaks the same words.
    std::vector<std::wstring> lokale = {L"--json", L"--lokale", L"--token-stdin"};
    MotorProsess motor(L"SkarvlinVert.exe", lokale, "");
    EXPECT_EQ(motor.Slutt(), 0);
    const auto feil = kontrakt_.SjekkSvar("pakker", motor.Linjer());
    EXPECT_TRUE(feil.empty()) << Samlet(feil);
    const auto svar = Svar(motor.Linjer(), "pakker");
    ASSERT_TRUE(svar.HasMember("pakker") && svar["pakker"].IsArray() && svar["pakker"].Size() == 1) << motor.Utdata();
    EXPECT_EQ(std::string(svar["pakker"][0]["id"].GetString()), "lokal-skarvlin-eksempel");
}

TEST_F(MotorKontrakt, ARefusedOrExpiredTokenIsTheCodeToken) {
    SettTjeneste(R"({"avviste_tokens":["utlopt-token-9"]})");
    struct Tilfelle {
        const char* hva;
        std::string inndata;
    };
    const Tilfelle tilfeller[] = {{"no token", ""}, {"a refused key", "ugyldig-abc\n"}, {"an expired token", "utlopt-token-9\n"}};
    for (const auto& t : tilfeller) {
        const auto& alle = kontrakt_.Rot()["foresporsler"];
        for (auto f = alle.MemberBegin(); f != alle.MemberEnd(); ++f) {
            const std::string navn = f->name.GetString();
            if (!f->value.HasMember("trenger_token") || !f->value["trenger_token"].IsBool() ||
                !f->value["trenger_token"].GetBool()) {
                continue;
            }
            MotorProsess motor(L"SkarvlinVert.exe", Flagg(navn), t.inndata);
            EXPECT_EQ(motor.Slutt(), 1) << navn;
            const auto feil = kontrakt_.SjekkFeil(navn, motor.Linjer(), "token");
            EXPECT_TRUE(feil.empty()) << t.hva << Samlet(feil) << "\n" << motor.Utdata();
        }
        // The account's list and the import of an account map likewise.
        MotorProsess liste(L"SkarvlinVert.exe", Flagg("pakker"), t.inndata);
        liste.Slutt();
        EXPECT_TRUE(kontrakt_.SjekkFeil("pakker", liste.Linjer(), "token").empty()) << t.hva << liste.Utdata();
        MotorProsess import(L"SkarvlinVert.exe", Import(L"skarvlin-eksempel"), t.inndata);
        EXPECT_EQ(import.Slutt(), 1);
        EXPECT_TRUE(kontrakt_.SjekkFeil("import", import.Linjer(), "token").empty()) << t.hva << import.Utdata();
    }
    // A token the service has not revoked still works.
    MotorProsess motor(L"SkarvlinVert.exe", Flagg("meg"), "standin-token-1\n");
    EXPECT_EQ(motor.Slutt(), 0) << motor.Utdata();
}

TEST_F(MotorKontrakt, TheVersionAnswerSaysWhetherTheAddOnIsCurrentOrOutdated) {
    struct Tilfelle {
        const char* tjeneste;
        bool nyeste;
        const char* tilgjengelig;
        bool foreldet;
        const char* minimum;
    };
    const Tilfelle tilfeller[] = {
        {"", true, "0.10.1", false, "0.10.1"},
        {R"({"nyeste":"0.10.1","minimum":"0.9.0"})", true, "0.10.1", false, "0.9.0"},
        {R"({"nyeste":"0.11.0","minimum":"0.9.0","notat":"Faster imports."})", false, "0.11.0", false, "0.9.0"},
        // 10 is above 9: numbers, not letters, are compared.
        {R"({"nyeste":"0.10.10","minimum":"0.10.1"})", false, "0.10.10", false, "0.10.1"},
        {R"({"nyeste":"1.0","minimum":"0.11"})", false, "1.0", true, "0.11"},
        {R"({"nyeste":"0.9.9"})", true, "0.9.9", false, "0.10.1"},
    };
    for (const auto& t : tilfeller) {
        SettTjeneste(t.tjeneste);
        MotorProsess motor(L"SkarvlinVert.exe", Flagg("versjon"), "");
        ASSERT_EQ(motor.Slutt(), 0);
        EXPECT_TRUE(kontrakt_.SjekkSvar("versjon", motor.Linjer()).empty()) << Samlet(kontrakt_.SjekkSvar("versjon", motor.Linjer()));
        const auto svar = Svar(motor.Linjer(), "versjon");
        ASSERT_TRUE(svar.HasMember("nyeste") && svar["nyeste"].IsBool()) << motor.Utdata();
        EXPECT_EQ(svar["nyeste"].GetBool(), t.nyeste) << t.tjeneste;
        EXPECT_EQ(std::string(svar["installert"].GetString()), "0.10.1");
        EXPECT_EQ(std::string(svar["tilgjengelig"].GetString()), t.tilgjengelig) << t.tjeneste;
        EXPECT_EQ(svar["foreldet"].GetBool(), t.foreldet) << t.tjeneste;
        EXPECT_EQ(std::string(svar["minimum"].GetString()), t.minimum) << t.tjeneste;
    }
}

TEST_F(MotorKontrakt, ABrokenUploadIsLokalUgyldig) {
    const std::string ekte = LesFil(Eksempelpakke());
    const std::string tilfeller[] = {ekte.substr(0, ekte.size() / 2), "ikke en zip-fil"};
    for (const auto& innhold : tilfeller) {
        SkrivFil(arbeid_.Fil(L"opplastet.zip"), innhold);
        MotorProsess motor(L"SkarvlinVert.exe", {L"--json", L"--lokal-import", arbeid_.Fil(L"opplastet.zip")});
        EXPECT_EQ(motor.Slutt(), 1);
        const auto feil = kontrakt_.SjekkFeil("lokal", motor.Linjer(), "lokal_ugyldig");
        EXPECT_TRUE(feil.empty()) << Samlet(feil) << "\n" << motor.Utdata();
    }
}

TEST_F(MotorKontrakt, ALocalMapIsCheckedAndImportedWithoutSigningIn) {
    MotorProsess lokal(L"SkarvlinVert.exe", Flagg("lokal"), "");
    ASSERT_EQ(lokal.Slutt(), 0) << lokal.Utdata();
    const auto pakke = Svar(lokal.Linjer(), "lokal_pakke");
    ASSERT_TRUE(pakke.HasMember("pakke"));
    const std::string id = pakke["pakke"]["id"].GetString();
    EXPECT_EQ(id, "lokal-skarvlin-eksempel");

    // No token at all: the input is empty, as the page's local road sends it.
    auto kontroll = Flagg("prosjektkontroll");
    MotorProsess sjekk(L"SkarvlinVert.exe", kontroll, "");
    ASSERT_EQ(sjekk.Slutt(), 0) << sjekk.Utdata();
    EXPECT_TRUE(kontrakt_.SjekkSvar("prosjektkontroll", sjekk.Linjer()).empty()) << sjekk.Utdata();
    EXPECT_EQ(std::string(Svar(sjekk.Linjer(), "prosjektkontroll")["status"].GetString()), "ok");

    const std::wstring bredId(id.begin(), id.end()); // plain ASCII
    MotorProsess inventar(L"SkarvlinVert.exe", {L"--json", L"--inventar", bredId, L"--token-stdin"}, "");
    ASSERT_EQ(inventar.Slutt(), 0) << inventar.Utdata();
    EXPECT_TRUE(kontrakt_.SjekkSvar("inventar", inventar.Linjer()).empty()) << inventar.Utdata();

    MotorProsess import(L"SkarvlinVert.exe", Import(bredId), "");
    ASSERT_EQ(import.Slutt(), 0) << import.Utdata();
    const auto linjer = import.Linjer();
    ASSERT_FALSE(linjer.empty());
    EXPECT_EQ(std::string(Json(linjer.back())["type"].GetString()), "byggedata_klar") << import.Utdata();
}

TEST_F(MotorKontrakt, AProjectGeoreferencedByAnEarlierImportIsTheSameSystem) {
    struct Tilfelle {
        std::string crs;
        const char* status;
    };
    const Tilfelle tilfeller[] = {
        // What the sample map's import writes into the project.
        {"ETRS89 / UTM zone 32N", "ok"},
        {"EPSG:25832", "ok"},
        {"ETRS89 / UTM zone 33N", "conflict"},
        {"EPSG:25833", "conflict"},
        {"Lokalt system", "conflict"},
    };
    for (const auto& t : tilfeller) {
        SkrivFil(arbeid_.Fil(L"georef.json"), Referanse(t.crs));
        MotorProsess motor(L"SkarvlinVert.exe", Flagg("prosjektkontroll"), "standin-token-1\n");
        ASSERT_EQ(motor.Slutt(), 0) << motor.Utdata();
        const auto svar = Svar(motor.Linjer(), "prosjektkontroll");
        ASSERT_TRUE(svar.HasMember("status")) << motor.Utdata();
        EXPECT_EQ(std::string(svar["status"].GetString()), t.status) << t.crs;
        EXPECT_TRUE(svar["harOrigo"].GetBool()) << t.crs;
        EXPECT_TRUE(kontrakt_.SjekkSvar("prosjektkontroll", motor.Linjer()).empty()) << motor.Utdata();
    }
}

// A reply member with listed values takes one of them: the page tells the
// placement's answers apart by these words.
TEST(Kontraktsjekk, RefusesAValueTheContractDoesNotList) {
    const Kontrakt& kontrakt = Kontrakt::Les();
    ASSERT_TRUE(kontrakt.lest);
    const auto linje = [](const std::string& status) {
        return R"({"type":"prosjektkontroll","status":")" + status +
               R"(","harOrigo":true,"epsg":"25832","nullpunkt":[0,0],"forutsetning":"{}","melding":""})";
    };
    EXPECT_TRUE(kontrakt.SjekkSvar("prosjektkontroll", {linje("conflict")}).empty())
        << Samlet(kontrakt.SjekkSvar("prosjektkontroll", {linje("conflict")}));
    const auto feil = kontrakt.SjekkSvar("prosjektkontroll", {linje("konflikt")});
    ASSERT_EQ(feil.size(), 1u) << Samlet(feil);
    EXPECT_NE(feil[0].find("\"status\" takes a value the contract does not list"), std::string::npos) << feil[0];
}

} // namespace
