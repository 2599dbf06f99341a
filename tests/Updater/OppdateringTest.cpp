// Whole update runs against the stand-in update service: the outcome of each
// way through a run, its stop checks, the named mutex, the thread and the
// status that the panel reads.
#include "Fixtur.hpp"

#include "support/Oppdateringstjeneste.hpp"

#include "EngineHost/VertKonfig.hpp"
#include "Updater/Feilminne.hpp"
#include "Updater/Navn.hpp"
#include "Updater/Oppdaterer.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>

using TestSupport::FilFinnes;
using TestSupport::LesFil;
using TestSupport::SkrivFil;
using TestSupport::TjenesteSvar;
using UpdaterTest::Bred;
using UpdaterTest::Filer;
using UpdaterTest::Smal;

namespace {

// Must be newer than the running version, which the usage events in these tests give as 0.10.1.
const std::string kNy = "0.10.2";

// Takes the body by value and moves it, so short literals and whole release files both pass
// through. Modes such as "kort" and "heng" are not parameters: a caller sets them on the returned
// reply before handing it to the service.
TjenesteSvar Kropp(std::string kropp, int status = 200) {
    TjenesteSvar s;
    s.status = status;
    s.kropp = std::move(kropp);
    return s;
}

// Pastes its arguments in without escaping, so they must hold no quotes or backslashes. The
// callers pass plain paths or addresses, digests and dotted versions.
std::string Artefaktjson(const std::string& url, const std::string& sha, const std::string& versjon) {
    return "{\"url\":\"" + url + "\",\"sha256\":\"" + sha + "\",\"versjon\":\"" + versjon + "\"}";
}

// What the service offers in one test.
struct Tilbud {
    std::wstring apxFil = L"Skarvlin-signert.apx";
    std::wstring motorFil = L"motor.zip";
    std::string versjon = kNy;
    std::string apxSha;   // "": the file's digest
    std::string motorSha; // "": the file's digest
    // One string does two jobs in Tilby: it is the path the bytes are served at and the address
    // the version reply names. Being relative, it makes the run resolve it against base_url.
    std::string apxUrl = "/filer/Skarvlin.apx";
    std::string motorUrl = "/filer/motor.zip";
};

// Fixture for a run in a throwaway installation: a temporary add-on folder with a running add-on,
// a registered host list and a configuration that points at the service. The service is static and
// outlives each test, so request counts carry over; tests read a count first and compare the
// difference.
class Oppdatering : public TestSupport::StandinTest {
public:
    // Runs once, ahead of the suite's first test. The service made here is shared, and neither the
    // constructor nor the destructor below clears its replies, so a test has to set the replies it
    // depends on.
    static void SetUpTestSuite() {
        UpdaterTest::InstallerTarStandin();
        UpdaterTest::StolPaTestutgivere();
        TestSupport::Oppdateringstjeneste::StolPaTestmyndighet();
        tjeneste_ = std::make_unique<TestSupport::Oppdateringstjeneste>();
    }
    // Ends the service with the suite instead of leaving it to static destruction at process exit.
    static void TearDownTestSuite() { tjeneste_.reset(); }

    // TMP is pointed below rot_ so that a workspace left behind by a run can be seen and fails the
    // test. The variable only holds a path; the folder itself is made in the body.
    Oppdatering() : tmp_(L"TMP", rot_.Fil(L"tmp").c_str()) {
        std::filesystem::create_directories(rot_.Fil(L"tmp"));
        std::filesystem::create_directories(tillegg_);
        // Plain text, not a signed release, so a run that overwrote the running add-on would show
        // up as changed contents.
        SkrivFil(modul_, "kjorende tillegg");
        // Another vendor's entry comes first and the running add-on second. ForventUrortTillegg
        // reads index 1, and the install test expects the re-pointed entry to stay in that place.
        register_.LagVersjon(L"ARCHICAD 29", {L"lan.flat:///C:/Annen/a.apx", Bred(LagLanFlatUrl(modul_))});
        SettBaseUrl(tjeneste_->Http());
        // The updater's status is process-wide and would otherwise carry over from the previous
        // test.
        NullstillOppdaterer();
        oppsett_.modulsti = modul_;
        // The process id keeps two test processes in the same session from blocking each other,
        // and the name differs from the one the add-on itself uses.
        oppsett_.mutexNavn = L"Local\\SkarvlinOppdatererTest-" + std::to_wstring(GetCurrentProcessId());
    }
    // The stop comes first so that no update thread is still at work when the shared state is
    // reset and the members it was set up from are destroyed. Clearing the host configuration last
    // keeps the next test from reading this one's server address.
    ~Oppdatering() override {
        StoppOppdaterer();
        NullstillOppdaterer();
        PythonVert::NullstillVertKonfig();
    }

    // The file is written before the cached configuration is dropped. In the other order a read in
    // between could bring the old address back, and the next run would use it.
    void SettBaseUrl(const std::string& base) {
        SkrivFil(data_.Fil(L"roaming\\Skarvlin\\vert.cfg"), "base_url=" + base + "\n");
        PythonVert::NullstillVertKonfig();
    }

    // Serves the release of `t` and the version reply that names it.
    void Tilby(const Tilbud& t) {
        const std::string apx = UpdaterTest::LesUtgivelse(t.apxFil);
        const std::string motor = UpdaterTest::LesUtgivelse(t.motorFil);
        tjeneste_->Sett(t.apxUrl, Kropp(apx));
        tjeneste_->Sett(t.motorUrl, Kropp(motor));
        // By default the digest is taken from the very bytes served, so it matches. A test that
        // fills in the field gets a reply that contradicts the file.
        const std::string apxSha = t.apxSha.empty() ? Sha256Hex(apx) : t.apxSha;
        const std::string motorSha = t.motorSha.empty() ? Sha256Hex(motor) : t.motorSha;
        Versjonssvar(Artefaktjson(t.apxUrl, apxSha, t.versjon), Artefaktjson(t.motorUrl, motorSha, t.versjon));
    }
    // Both arguments are finished JSON objects, normally from Artefaktjson, and are inserted as
    // they stand. Calling this after Tilby replaces only the version reply; the files already
    // served stay.
    void Versjonssvar(const std::string& apx, const std::string& motor) {
        tjeneste_->Sett("/api/plugin/versjon", Kropp("{\"panel_url\":\"/panel\",\"artefakter\":{\"apx29\":" + apx +
                                                         ",\"motor\":" + motor + "}}"));
    }

    // Runs the update on the calling thread, so the status, files and registry are final when it
    // returns. No test sets stopp_, so these runs go on to their own end.
    void Kjor() {
        OppdaterHvisNy(oppsett_, stopp_);
    }

    std::string Status() const { return OppdateringsstatusJson(); }
    // The expected status, compared as text, so field order and spacing count. One version fills
    // both apx_klar and motor_klar: they are either both empty or both name the new release. The
    // detail is inserted unescaped.
    static std::string StatusJson(const std::string& status, const std::string& versjon, const std::string& detalj) {
        return "{\"status\":\"" + status + "\",\"apx_klar\":\"" + versjon + "\",\"motor_klar\":\"" + versjon +
               "\",\"detalj\":\"" + detalj + "\"}";
    }
    std::size_t Foresporsler(const std::string& sti) const { return tjeneste_->Foresporsler(sti).size(); }
    // The usage events written so far.
    std::string Hendelser() const { return LesFil(data_.Fil(L"local\\Skarvlin\\hendelser.jsonl")); }
    // The version here is that of the running add-on, 0.10.1, not the 0.10.2 just installed.
    // Comparing the whole file with this one line also shows that a run writes exactly one event.
    static constexpr const char* kHendelseOk =
        "{\"type\":\"oppdatering\",\"utfall\":\"ok\",\"plugin_versjon\":\"0.10.1\"}\n";

    // The new file's name carries the version and the Archicad generation, so it can lie beside
    // the running Skarvlin.apx without touching it.
    std::wstring NyApx() const { return tillegg_ + L"\\Skarvlin-0.10.2-ac29.apx"; }
    std::wstring Motorrot() const { return data_.Fil(L"local\\Skarvlin"); }
    // Picks the top-level folders out of the recursive listing, in which folders end with a
    // backslash.
    std::vector<std::wstring> Utgivelser() const {
        std::vector<std::wstring> ut;
        for (const auto& f : Filer(Motorrot())) {
            // True when the first backslash is also the last character. "SkarvlinRelease-x\\"
            // passes; "SkarvlinRelease-x\\SkarvlinVert\\" has an earlier backslash, and
            // "hendelser.jsonl" has none, so find gives npos.
            if (f.find(L'\\') == f.size() - 1) {
                ut.push_back(f);
            }
        }
        return ut;
    }
    // The add-on folder holds only the running add-on.
    void ForventUrortTillegg() const {
        EXPECT_EQ(Filer(tillegg_), std::vector<std::wstring>{L"Skarvlin.apx"});
        // Needs at least two entries in the list, which the constructor provides. A test that
        // replaces the ARCHICAD 29 list with a shorter one must check it in its own way.
        EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29")[1], Bred(LagLanFlatUrl(modul_)));
    }

    static std::unique_ptr<TestSupport::Oppdateringstjeneste> tjeneste_;
    UpdaterTest::AddOnManagerRegister register_;
    // Must stay declared ahead of tmp_, tillegg_ and modul_. Members are initialised in
    // declaration order, and those three build their paths from this one.
    TestSupport::TempMappe rot_;
    TestSupport::MiljoVariabel tmp_;
    std::wstring tillegg_ = rot_.Fil(L"Graphisoft\\Tillegg");
    std::wstring modul_ = tillegg_ + L"\\Skarvlin.apx";
    Oppdateringsoppsett oppsett_;
    std::atomic<bool> stopp_{false};
};

std::unique_ptr<TestSupport::Oppdateringstjeneste> Oppdatering::tjeneste_;

} // namespace

// The full successful run, checked from end to end: status, engine folder, add-on folder, host
// list, workspace, usage event and number of downloads.
TEST_F(Oppdatering, ANewerReleaseIsInstalledBesideTheRunningAddOnAndRegistered) {
    Tilby({});
    std::vector<std::string> underveis;
    // The finished run overwrites the intermediate status, so the hook records it at the check
    // after the version reply, while the run is still going. At that point it reads "sjekker" with
    // no version ready.
    oppsett_.vedSjekk = [&](Stoppunkt p) {
        if (p == Stoppunkt::EtterVersjonssvar) {
            underveis.push_back(Status());
        }
    };
    const std::size_t apxFoer = Foresporsler("/filer/Skarvlin.apx");
    const std::size_t motorFoer = Foresporsler("/filer/motor.zip");
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    EXPECT_EQ(underveis, std::vector<std::string>{"{\"status\":\"sjekker\",\"apx_klar\":\"\",\"motor_klar\":\"\","
                                                  "\"detalj\":\"\"}"});

    // The engine folder is named after the version and the first 16 characters of the archive's
    // digest, so two different archives with the same version get separate folders.
    const std::wstring utgivelse = Motorrot() + L"\\SkarvlinRelease-0.10.2-" +
                                   Bred(UpdaterTest::UtgivelseDigest("motor.zip").substr(0, 16));
    const std::wstring exe = utgivelse + L"\\SkarvlinVert\\SkarvlinVert.exe";
    EXPECT_TRUE(SjekkSignatur(exe));
    EXPECT_EQ(Utgivelser(), std::vector<std::wstring>{Filnavn(utgivelse) + L"\\"});

    // The old file remains because it is the running one; the update only adds the new add-on and
    // its configuration next to it.
    EXPECT_EQ(Filer(tillegg_), (std::vector<std::wstring>{L"Skarvlin-0.10.2-ac29.apx",
                                                          L"Skarvlin-0.10.2-ac29.apx.vert.cfg", L"Skarvlin.apx"}));
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the short message instead of
    // two binary files.
    EXPECT_TRUE(LesFil(NyApx()) == UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"))
        << "the add-on file is not the release's bytes";
    // The configuration is named after the new add-on file plus ".vert.cfg". It ties that add-on
    // to the engine just installed and carries over the server address the run itself used.
    EXPECT_EQ(LesFil(NyApx() + L".vert.cfg"),
              "vert_exe=" + Smal(exe) + "\r\nbase_url=" + tjeneste_->Http() + "\r\n");
    EXPECT_EQ(LesFil(modul_), "kjorende tillegg");
    // The entry is replaced where it stood: the list still has two entries, and the other vendor's
    // is unchanged and first.
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"),
              (std::vector<std::wstring>{L"lan.flat:///C:/Annen/a.apx", Bred(LagLanFlatUrl(NyApx()))}));
    // The workspace went with the run.
    EXPECT_EQ(Filer(rot_.Fil(L"tmp")), std::vector<std::wstring>{});
    EXPECT_EQ(Hendelser(), kHendelseOk);
    EXPECT_EQ(Foresporsler("/filer/Skarvlin.apx") - apxFoer, 1u);
    EXPECT_EQ(Foresporsler("/filer/motor.zip") - motorFoer, 1u);
}

// Replies that are missing, malformed or not newer all end quietly as "ingen", with no download
// and no event. That sets them apart from a release that was accepted and then failed, which ends
// as "feilet".
TEST_F(Oppdatering, NoUpdateIsOfferedWithoutANewerWellFormedReply) {
    struct Tilfelle {
        const char* navn;
        std::function<void(Oppdatering&)> oppsett;
    };
    // Versions are compared number by number: 0.9.9 is older than 0.10.1 because 9 is less than
    // 10, although as text "0.9.9" sorts after "0.10.1".
    const Tilfelle tilfeller[] = {
        {"samme versjon", [](Oppdatering& t) { Tilbud b; b.versjon = "0.10.1"; t.Tilby(b); }},
        {"eldre versjon", [](Oppdatering& t) { Tilbud b; b.versjon = "0.9.9"; t.Tilby(b); }},
        {"stor bokstav i digest",
         [](Oppdatering& t) {
             Tilbud b;
             b.apxSha = Sha256Hex(UpdaterTest::LesUtgivelse(b.apxFil));
             // A digest with capital letters is rejected as part of the reply, before any
             // download. A well-formed but wrong digest, as in
             // EachFailureEndsWithItsStatusAndDetail, is found only after the file has been
             // fetched.
             b.apxSha[0] = 'A';
             b.apxSha[1] = 'B';
             t.Tilby(b);
         }},
        {"ulike versjoner",
         [](Oppdatering& t) {
             // Each half is well formed and newer than the running version; what is refused is
             // that add-on and engine name different versions.
             t.Versjonssvar(Artefaktjson("/a", std::string(64, 'a'), "0.10.2"),
                            Artefaktjson("/m", std::string(64, 'a'), "0.10.3"));
         }},
        {"status 500", [](Oppdatering&) { tjeneste_->Sett("/api/plugin/versjon", Kropp("{}", 500)); }},
        {"ikke JSON", [](Oppdatering&) { tjeneste_->Sett("/api/plugin/versjon", Kropp("<html>")); }},
        {"over 64 KiB",
         [](Oppdatering& t) {
             Tilbud b;
             t.Tilby(b);
             // The filler alone is 65536 bytes, so the JSON around it takes the body past 64 KiB.
             // It replaces the valid reply that Tilby has just set.
             tjeneste_->Sett("/api/plugin/versjon",
                             Kropp("{\"artefakter\":{},\"fyll\":\"" + std::string(65536, 'x') + "\"}"));
         }},
        {"uten svar", [](Oppdatering&) { tjeneste_->Fjern("/api/plugin/versjon"); }},
    };
    for (const auto& t : tilfeller) {
        NullstillOppdaterer();
        t.oppsett(*this);
        // Read after the case has been set up and right before the run, so the comparison below
        // covers that run alone.
        const std::size_t foer = Foresporsler("/filer/Skarvlin.apx");
        Kjor();
        EXPECT_EQ(Status(), StatusJson("ingen", "", "")) << t.navn;
        EXPECT_EQ(Foresporsler("/filer/Skarvlin.apx"), foer) << t.navn;
        ForventUrortTillegg();
        EXPECT_EQ(Utgivelser(), std::vector<std::wstring>{}) << t.navn;
    }
    EXPECT_EQ(Hendelser(), "");
}

TEST_F(Oppdatering, NoRequestIsMadeWithoutAUsableServerAddress) {
    // Plain http to 127.0.0.2 reaches the service, which offers a release
    // there, so only the rule keeps the run from asking.
    Tilby(Tilbud{});
    // A control request made by the test itself. If the service did not answer at this address,
    // the silence expected below would prove nothing about the rule.
    HttpSvar kontroll;
    ASSERT_TRUE(HentHttp(tjeneste_->HttpAnnenVert() + "/api/plugin/versjon", "", kontroll, 65536));
    ASSERT_EQ(kontroll.status, 200);
    for (const std::string& base : {std::string(), std::string("http://tjener.test"), std::string("ftp://127.0.0.1"),
                                    std::string("http://127.0.0.1.tjener.test"), tjeneste_->HttpAnnenVert()}) {
        NullstillOppdaterer();
        SettBaseUrl(base);
        // Counts requests on all paths, so a request for anything at all, not just the version
        // reply, fails the test.
        const std::size_t foer = tjeneste_->Foresporsler().size();
        Kjor();
        EXPECT_EQ(Status(), StatusJson("ingen", "", "")) << base;
        EXPECT_EQ(tjeneste_->Foresporsler().size(), foer) << base;
    }
}

// Tilby serves the files under their plain paths first; the second version reply then names the
// same files by full https addresses. The order matters, since Tilby writes a version reply of its
// own.
TEST_F(Oppdatering, ArtefactsAtAbsoluteHttpsAddressesAreFetchedThere) {
    Tilbud b;
    b.apxUrl = "/https/Skarvlin.apx";
    b.motorUrl = "/https/motor.zip";
    Tilby(b);
    const std::string apxSha = Sha256Hex(UpdaterTest::LesUtgivelse(b.apxFil));
    const std::string motorSha = Sha256Hex(UpdaterTest::LesUtgivelse(b.motorFil));
    Versjonssvar(Artefaktjson(tjeneste_->Https() + b.apxUrl, apxSha, kNy),
                 Artefaktjson(tjeneste_->Https() + b.motorUrl, motorSha, kNy));
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    // No other test uses the "/https/" paths, so the total can be compared with 1 without a count
    // taken beforehand.
    const auto foresporsler = tjeneste_->Foresporsler("/https/motor.zip");
    ASSERT_EQ(foresporsler.size(), 1u);
    EXPECT_EQ(foresporsler[0].kanal, "https");
}

// Goes through the failures in the order a run meets them: add-on download, engine download,
// unpacking, engine check, add-on check. Whatever the failure, the add-on folder, the host list
// and the temporary folder must end as they began.
TEST_F(Oppdatering, EachFailureEndsWithItsStatusAndDetail) {
    const std::string kNedlasting = "Download verification failed.";
    struct Tilfelle {
        const char* navn;
        std::function<void(Oppdatering&)> oppsett;
        std::string detalj;
        // False where the add-on's own download fails: it is fetched and its digest checked first,
        // and a failure there ends the run before the engine is requested.
        bool motorHentet;
    };
    const Tilfelle tilfeller[] = {
        {"feil digest for tillegget",
         [](Oppdatering& t) { Tilbud b; b.apxSha = std::string(64, '0'); t.Tilby(b); }, kNedlasting, false},
        {"tillegget finnes ikke",
         [](Oppdatering& t) { t.Tilby({}); tjeneste_->Fjern("/filer/Skarvlin.apx"); }, kNedlasting, false},
        {"tillegget kuttet",
         [](Oppdatering& t) {
             t.Tilby({});
             TjenesteSvar s = Kropp(UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"));
             // Makes the service cut the transfer short. The reply's digest still describes the
             // whole file.
             s.modus = "kort";
             tjeneste_->Sett("/filer/Skarvlin.apx", s);
         },
         kNedlasting, false},
        {"feil digest for motoren",
         [](Oppdatering& t) { Tilbud b; b.motorSha = std::string(64, 'f'); t.Tilby(b); }, kNedlasting, true},
        {"motoren tom",
         [](Oppdatering& t) {
             Tilbud b;
             t.Tilby(b);
             tjeneste_->Sett("/filer/motor.zip", Kropp(""));
             // Tilby announced the digest of the real archive, so the reply is rewritten with the
             // digest of an empty body. The digest then matches, and the failure comes from the
             // file being empty.
             t.Versjonssvar(Artefaktjson(b.apxUrl, Sha256Hex(UpdaterTest::LesUtgivelse(b.apxFil)), kNy),
                            Artefaktjson(b.motorUrl, Sha256Hex(""), kNy));
         },
         kNedlasting, true},
        {"motoren er ikke zip", [](Oppdatering& t) { Tilbud b; b.motorFil = L"motor-ikke-zip.zip"; t.Tilby(b); },
         "Motor extraction failed.", true},
        {"farlig sti i motoren",
         [](Oppdatering& t) { Tilbud b; b.motorFil = L"motor-farlig-foreldre.zip"; t.Tilby(b); },
         "Motor extraction failed.", true},
        {"usignert motor", [](Oppdatering& t) { Tilbud b; b.motorFil = L"motor-usignert.zip"; t.Tilby(b); },
         "Motor verification failed.", true},
        {"motor to mapper ned", [](Oppdatering& t) { Tilbud b; b.motorFil = L"motor-dyp.zip"; t.Tilby(b); },
         "Motor verification failed.", true},
        {"usignert tillegg", [](Oppdatering& t) { Tilbud b; b.apxFil = L"Skarvlin-usignert.apx"; t.Tilby(b); },
         "Plugin verification failed.", true},
        {"tillegg fra en annen utgiver",
         [](Oppdatering& t) { Tilbud b; b.apxFil = L"Skarvlin-lengre-navn.apx"; t.Tilby(b); },
         "Plugin verification failed.", true},
        {"endret tillegg", [](Oppdatering& t) { Tilbud b; b.apxFil = L"Skarvlin-endret.apx"; t.Tilby(b); },
         "Plugin verification failed.", true},
    };
    for (const auto& t : tilfeller) {
        NullstillOppdaterer();
        // Removes release folders left by the previous case, so whatever lies under the root
        // afterwards comes from this one.
        SlettMappe(Motorrot());
        t.oppsett(*this);
        const std::size_t motorFoer = Foresporsler("/filer/motor.zip");
        Kjor();
        EXPECT_EQ(Status(), StatusJson("feilet", "", t.detalj)) << t.navn;
        EXPECT_EQ(Foresporsler("/filer/motor.zip") - motorFoer, t.motorHentet ? 1u : 0u) << t.navn;
        ForventUrortTillegg();
        for (const auto& f : Filer(Motorrot())) {
            // No name containing ".staging" may be left under the root, whichever step the run
            // failed at.
            EXPECT_EQ(f.find(L".staging"), std::wstring::npos) << t.navn;
        }
        EXPECT_EQ(Filer(rot_.Fil(L"tmp")), std::vector<std::wstring>{}) << t.navn;
    }
    // Failures other than an exception write no usage event.
    EXPECT_EQ(Hendelser(), "");
}

// A release can also be refused without a detail of its own. The status then turns to "feilet",
// but a detail set earlier stays, because SettStatus with an empty detail keeps the old one.
TEST_F(Oppdatering, ARefusedReleaseKeepsTheDetailOfAnEarlierFailure) {
    struct Tilfelle {
        const char* navn;
        std::function<void(Oppdatering&)> oppsett;
    };
    const Tilfelle tilfeller[] = {
        {"ingen ASCII-adresse for det nye tillegget",
         [](Oppdatering& t) {
             t.Tilby({});
             // The host list needs an ASCII address. The folder below contains "ø", and with this
             // lookup no short path can take its place, so no address can be made. The lookup is
             // global and has to be put back after the run.
             SettKortStiOppslag([](const std::wstring&) { return std::wstring(); });
             t.oppsett_.modulsti = t.rot_.Fil(L"Tillegg \u00f8\\Skarvlin.apx");
             SkrivFil(t.oppsett_.modulsti, "kjorende");
         }},
    };
    for (const auto& t : tilfeller) {
        NullstillOppdaterer();
        SlettMappe(Motorrot());
        // Set after the reset, which would wipe it, and before the run that is expected to leave
        // the detail in place.
        SettStatus("ingen", "Tidligere feil.");
        t.oppsett(*this);
        Kjor();
        // Withdrawn straight after the run, so that the checks and later tests do not work with a
        // lookup that finds nothing.
        SettKortStiOppslag({});
        EXPECT_EQ(Status(), "{\"status\":\"feilet\",\"apx_klar\":\"\",\"motor_klar\":\"\",\"detalj\":\"Tidligere "
                            "feil.\"}")
            << t.navn;
        // This looks at the ordinary add-on folder, which the run was not pointed at; the two
        // checks after it look in the folder with "ø" in its name.
        ForventUrortTillegg();
        EXPECT_FALSE(FilFinnes(rot_.Fil(L"Tillegg \u00f8\\Skarvlin-0.10.2-ac29.apx"))) << t.navn;
        EXPECT_FALSE(FilFinnes(rot_.Fil(L"Tillegg \u00f8\\Skarvlin-0.10.2-ac29.apx.vert.cfg"))) << t.navn;
        oppsett_.modulsti = modul_;
    }
    // The engine was installed before the add-on failed: its folder stays for
    // the next run.
    EXPECT_EQ(Utgivelser().size(), 1u);
}

// A release folder planted beforehand (a genuine signed engine beside a
// foreign DLL) is not reused: the run replaces it with the archive's files.
TEST_F(Oppdatering, APlantedReleaseFolderIsReplacedByTheArchivesFiles) {
    Tilbud b;
    Tilby(b);
    // The address "/m" is not the one offered, yet the folder is the one the run uses: its name
    // depends on the version and digest, not on the address.
    const Artefakt motor{"/m", Sha256Hex(UpdaterTest::LesUtgivelse(b.motorFil)), kNy};
    const std::wstring mappe = Utgivelsesmappe(Motorrot(), motor);
    // The planted program is a signed release file, so a signature check of the program alone
    // would accept this folder.
    SkrivFil(mappe + L"\\SkarvlinVert\\SkarvlinVert.exe", UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"));
    SkrivFil(mappe + L"\\SkarvlinVert\\version.dll", "fremmed");
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    // An exact listing: the foreign DLL is gone and the archive's LESMEG.txt, which was not
    // planted, has arrived. The folder was replaced, not topped up.
    EXPECT_EQ(Filer(mappe), (std::vector<std::wstring>{L"SkarvlinVert\\", L"SkarvlinVert\\LESMEG.txt",
                                                       L"SkarvlinVert\\SkarvlinVert.exe"}));
    EXPECT_NE(PluginLogg().find("brukes ikke: a file"), std::string::npos);
}

// The entry under ARCHICAD 29 has the right file name but the wrong folder, and the entry with the
// right address belongs to ARCHICAD 28. Neither may be re-pointed, so a match needs both the
// folder and the generation.
TEST_F(Oppdatering, WithoutAnEntryInTheAddOnFolderRegistrationFails) {
    register_.LagVersjon(L"ARCHICAD 29", {L"lan.flat:///C:/Annen/Skarvlin.apx"});
    register_.LagVersjon(L"ARCHICAD 28", {Bred(LagLanFlatUrl(modul_))});
    Tilby({});
    Kjor();
    EXPECT_EQ(Status(), "{\"status\":\"feilet\",\"apx_klar\":\"\",\"motor_klar\":\"\","
                        "\"detalj\":\"Plugin registration failed.\"}");
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"), std::vector<std::wstring>{L"lan.flat:///C:/Annen/Skarvlin.apx"});
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 28"), std::vector<std::wstring>{Bred(LagLanFlatUrl(modul_))});
}

TEST_F(Oppdatering, AHostListWhoseCountCannotBeReadIsNotRePointedAndTheRunSaysSo) {
    // The fixture's list names the running add-on beside another vendor's.
    register_.SettDword(L"ARCHICAD 29", L"Include Number", 2);
    // Takes the raw values, not the parsed entries, so a change to the count or its type would be
    // noticed too.
    const auto foer = register_.Verdier(L"ARCHICAD 29");
    Tilby({});
    Kjor();
    EXPECT_EQ(Status(), "{\"status\":\"feilet\",\"apx_klar\":\"\",\"motor_klar\":\"\","
                        "\"detalj\":\"Plugin registration failed.\"}");
    EXPECT_EQ(register_.Verdier(L"ARCHICAD 29"), foer);
    const std::string logg = PluginLogg();
    EXPECT_NE(logg.find("oppdaterer: Add-On Manager-listen i \"ARCHICAD 29\" kan ikke leses (\"Include Number\" "
                        "er ikke et desimaltall lagret som tekst) - peker ikke om\r\n"),
              std::string::npos)
        << logg;
}

// A second run of an installed release must succeed without rewriting anything.
TEST_F(Oppdatering, ASecondRunOfTheSameReleaseReusesWhatTheFirstInstalled) {
    Tilby({});
    Kjor();
    ASSERT_EQ(Status(), StatusJson("klar", kNy, ""));
    // Gives the file a distinctive write time. Rewriting it, even with the same bytes, would move
    // the time and fail the comparison after the second run.
    UpdaterTest::SettSkrivetid(NyApx(), 7);
    const auto tid = std::filesystem::last_write_time(NyApx());
    const auto utgivelser = Utgivelser();

    // Clears the first run's status, so the "klar" below can only come from the second.
    NullstillOppdaterer();
    Kjor();
    // Every entry already names the new file: that counts as registered.
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    EXPECT_EQ(std::filesystem::last_write_time(NyApx()), tid);
    EXPECT_EQ(Utgivelser(), utgivelser);
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"),
              (std::vector<std::wstring>{L"lan.flat:///C:/Annen/a.apx", Bred(LagLanFlatUrl(NyApx()))}));
}

// Tidying and registration of new Archicad versions do not depend on an update being offered: the
// service answers 404, the status ends as "ingen", and both have still been done.
TEST_F(Oppdatering, TheRunTidiesFirstAndRegistersNewArchicadVersions) {
    SkrivFil(tillegg_ + L"\\Skarvlin-0.9-ac29.apx", "gammel");
    SkrivFil(tillegg_ + L"\\Skarvlin-0.10.1-ac30.apx", "for 30");
    SkrivFil(tillegg_ + L"\\Annen.apx", "annen leverandor");
    // "valgt" lists the chosen generations and "sett" those already handled. 30 is in the first
    // but not the second, which marks it as new; after registration it is added to "sett".
    SkrivFil(tillegg_ + L"\\generasjoner.cfg", "valgt=29,30\r\nsett=29\r\n");
    register_.LagVersjon(L"ARCHICAD 30");
    tjeneste_->Sett("/api/plugin/versjon", Kropp("{}", 404));
    Kjor();
    EXPECT_EQ(Status(), StatusJson("ingen", "", ""));
    // The 0.9 file is gone, while the file for 30 and the other vendor's add-on stay. The listing
    // is in character-code order: "-" comes before ".", and the small "g" after the capital "S".
    EXPECT_EQ(Filer(tillegg_), (std::vector<std::wstring>{L"Annen.apx", L"Skarvlin-0.10.1-ac30.apx",
                                                          L"Skarvlin.apx", L"generasjoner.cfg"}));
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 30"),
              std::vector<std::wstring>{Bred(LagLanFlatUrl(tillegg_ + L"\\Skarvlin-0.10.1-ac30.apx"))});
    EXPECT_EQ(LesFil(tillegg_ + L"\\generasjoner.cfg"), "valgt=29,30\r\nsett=29,30\r\n");
    const std::string logg = PluginLogg();
    EXPECT_NE(logg.find("oppdaterer: ryddet gammel Skarvlin-0.9-ac29.apx\r\n"), std::string::npos) << logg;
    EXPECT_NE(logg.find("oppdaterer: ny Archicad 30 funnet - registrerte i 1 nokkel(er)\r\n"), std::string::npos)
        << logg;
}

// The file for a chosen generation has no host list entry until that Archicad has started once, so
// tidying by entries alone would delete it. Being chosen but not yet in "sett" has to protect it,
// together with its configuration.
TEST_F(Oppdatering, AChosenVersionKeepsItsFilesUntilItsFirstStartRegistersIt) {
    const std::wstring for30 = tillegg_ + L"\\Skarvlin-0.10.1-ac30.apx";
    const std::wstring generasjoner = tillegg_ + L"\\generasjoner.cfg";
    SkrivFil(for30, "for 30");
    SkrivFil(for30 + L".vert.cfg", "vert_exe=C:\\x.exe\r\n");
    SkrivFil(generasjoner, "valgt=29,30\r\nsett=29\r\n");
    tjeneste_->Sett("/api/plugin/versjon", Kropp("{}", 404));
    // Archicad 30 is installed but has never started, so it has no key yet.
    for (int kjoring = 1; kjoring <= 2; ++kjoring) {
        NullstillOppdaterer();
        Kjor();
        EXPECT_TRUE(FilFinnes(for30)) << kjoring;
        EXPECT_TRUE(FilFinnes(for30 + L".vert.cfg")) << kjoring;
        // "sett" must not gain 30 while there is no key. If it did, the generation would count as
        // handled and never be registered.
        EXPECT_EQ(LesFil(generasjoner), "valgt=29,30\r\nsett=29\r\n") << kjoring;
    }
    // Waiting writes nothing to the log, so a version that is installed but not started does not
    // add a line at each run.
    EXPECT_EQ(PluginLogg(), "");

    // Its first start made its key; the next run registers it.
    register_.LagVersjon(L"ARCHICAD 30", {}, false);
    NullstillOppdaterer();
    Kjor();
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 30"), std::vector<std::wstring>{Bred(LagLanFlatUrl(for30))});
    EXPECT_EQ(LesFil(generasjoner), "valgt=29,30\r\nsett=29,30\r\n");
    // Compares the whole log. The same text after the last run shows that registration happens,
    // and is logged, only once.
    EXPECT_EQ(PluginLogg(), "oppdaterer: ny Archicad 30 funnet - registrerte i 1 nokkel(er)\r\n");

    // Registered, it waits no more; its entry keeps the file.
    NullstillOppdaterer();
    Kjor();
    EXPECT_TRUE(FilFinnes(for30));
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 30"), std::vector<std::wstring>{Bred(LagLanFlatUrl(for30))});
    EXPECT_EQ(PluginLogg(), "oppdaterer: ny Archicad 30 funnet - registrerte i 1 nokkel(er)\r\n");
}

// Here the key exists, but its count cannot be read. The run must not append blindly, since a
// wrong position could overwrite another vendor's entry, and it must leave "sett" alone so that
// the next run tries again.
TEST_F(Oppdatering, AListThatCannotBeReadIsNotRegisteredAndTriedAgainNextRun) {
    const std::wstring for30 = tillegg_ + L"\\Skarvlin-0.10.1-ac30.apx";
    const std::wstring generasjoner = tillegg_ + L"\\generasjoner.cfg";
    SkrivFil(for30, "for 30");
    SkrivFil(generasjoner, "valgt=29,30\r\nsett=29\r\n");
    const std::vector<std::wstring> fremmede = {L"lan.flat:///C:/Annen/a.apx", L"lan.flat:///C:/Tredje/b.apx"};
    register_.LagVersjon(L"ARCHICAD 30", fremmede);
    // The same count as the two foreign entries, only with the wrong type. SettVerdi below repairs
    // it by storing "2" as text.
    register_.SettDword(L"ARCHICAD 30", L"Include Number", 2);
    const auto foer = register_.Verdier(L"ARCHICAD 30");
    tjeneste_->Sett("/api/plugin/versjon", Kropp("{}", 404));

    Kjor();
    EXPECT_EQ(register_.Verdier(L"ARCHICAD 30"), foer);
    EXPECT_EQ(LesFil(generasjoner), "valgt=29,30\r\nsett=29\r\n");
    EXPECT_TRUE(FilFinnes(for30));
    // The whole log in order: the reason, the count of keys registered, and the promise of another
    // try. The unchanged "sett" above is what keeps that promise.
    EXPECT_EQ(PluginLogg(),
              "oppdaterer: Add-On Manager-listen i \"ARCHICAD 30\" kan ikke leses (\"Include Number\" er ikke et "
              "desimaltall lagret som tekst) - registrerer ikke\r\n"
              "oppdaterer: ny Archicad 30 funnet - registrerte i 0 nokkel(er)\r\n"
              "oppdaterer: Archicad 30 er registrert i 0 av 1 nokkel(er) - prover igjen ved neste kjoring\r\n");

    // Once the count reads again, the add-on goes after the two others.
    register_.SettVerdi(L"ARCHICAD 30", L"Include Number", L"2");
    NullstillOppdaterer();
    Kjor();
    // Appended in third place, with the two foreign entries unchanged and in their old order.
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 30"),
              (std::vector<std::wstring>{fremmede[0], fremmede[1], Bred(LagLanFlatUrl(for30))}));
    EXPECT_EQ(LesFil(generasjoner), "valgt=29,30\r\nsett=29,30\r\n");
}

// Guards the case where the running module is a program and not an .apx. The run ends before it
// tidies or asks the service, so the old add-on file, which an ordinary run would delete, is still
// there.
TEST_F(Oppdatering, AProgramThatIsNotAnAddOnLeavesItsFolderAlone) {
    const std::wstring program = tillegg_ + L"\\Verktoy.exe";
    SkrivFil(program, "program");
    SkrivFil(tillegg_ + L"\\Skarvlin-0.9-ac29.apx", "gammel");
    oppsett_.modulsti = program;
    Tilby({});
    const std::size_t foer = tjeneste_->Foresporsler().size();
    Kjor();
    EXPECT_EQ(Status(), StatusJson("ingen", "", ""));
    EXPECT_EQ(tjeneste_->Foresporsler().size(), foer);
    EXPECT_TRUE(FilFinnes(tillegg_ + L"\\Skarvlin-0.9-ac29.apx"));
}

TEST_F(Oppdatering, ARunHeldElsewhereDoesNothing) {
    // TRUE makes this thread the owner at once, so the run finds the mutex taken.
    HANDLE annen = CreateMutexW(nullptr, TRUE, oppsett_.mutexNavn.c_str());
    ASSERT_NE(annen, nullptr);
    std::atomic<bool> ferdig{false};
    SkrivFil(tillegg_ + L"\\Skarvlin-0.9-ac29.apx", "gammel");
    Tilby({});
    const std::size_t foer = tjeneste_->Foresporsler().size();
    // The mutex is held by this thread; the run waits on another.
    std::thread kjoring([&] {
        Kjor();
        ferdig = true;
    });
    // Also shows that the run gives up instead of queueing: this thread still holds the mutex, so
    // a run waiting for it without a limit would never be joined.
    kjoring.join();
    EXPECT_TRUE(ferdig);
    EXPECT_EQ(Status(), StatusJson("ingen", "", ""));
    EXPECT_EQ(tjeneste_->Foresporsler().size(), foer);
    EXPECT_TRUE(FilFinnes(tillegg_ + L"\\Skarvlin-0.9-ac29.apx"));
    ReleaseMutex(annen);
    CloseHandle(annen);

    // Released, the next run goes ahead, and it releases the mutex again.
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    HANDLE etter = CreateMutexW(nullptr, FALSE, oppsett_.mutexNavn.c_str());
    EXPECT_EQ(WaitForSingleObject(etter, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ReleaseMutex(etter);
    CloseHandle(etter);
}

// The "Local\\" prefix puts the name in the Windows session's own namespace, so sessions do not
// hold back each other's updates. Changing the name would also let an older and a newer add-on run
// their updates at the same time.
TEST_F(Oppdatering, TheAddOnsOwnMutexNameIsSessionLocal) {
    EXPECT_EQ(Oppdateringsoppsett{}.mutexNavn, L"Local\\SkarvlinOppdaterer");
}

// One run for each stop point. The expected counts show how far it got: each download happens only
// if its check was passed, and the engine folder exists only from the check after the engine has
// been verified.
TEST_F(Oppdatering, AStopIsHonouredAtEachCheck) {
    struct Tilfelle {
        Stoppunkt punkt;
        std::string status;
        std::string detalj;
        std::size_t apxHentet;
        std::size_t motorHentet;
        std::size_t utgivelser;
    };
    const std::string kNedlasting = "Download verification failed.";
    // In the order a run reaches them. The detail is empty for the last two because such a stop
    // sets none and the status was reset before the case; the earlier "feilet" cases share the
    // detail of the step they interrupt.
    const Tilfelle tilfeller[] = {
        {Stoppunkt::Start, "ingen", "", 0, 0, 0},
        {Stoppunkt::EtterVersjonssvar, "ingen", "", 0, 0, 0},
        {Stoppunkt::FoerTilleggsnedlasting, "feilet", kNedlasting, 0, 0, 0},
        {Stoppunkt::FoerMotornedlasting, "feilet", kNedlasting, 1, 0, 0},
        {Stoppunkt::FoerFlytting, "feilet", "Motor verification failed.", 1, 1, 0},
        {Stoppunkt::EtterMotorsjekk, "feilet", "", 1, 1, 1},
        {Stoppunkt::EtterTillegg, "feilet", "", 1, 1, 1},
    };
    Tilby({});
    for (const auto& t : tilfeller) {
        NullstillOppdaterer();
        SlettMappe(Motorrot());
        // Put back for every case, because each run that gets past the first check deletes it.
        SkrivFil(tillegg_ + L"\\Skarvlin-0.9-ac29.apx", "gammel");
        // A new flag for each case. Once set it stays set, and a shared one would stop the next
        // run at its first check.
        std::atomic<bool> stopp{false};
        // Raises the flag as the run arrives at the chosen check, so the stop takes effect there
        // without depending on timing. The hook refers to variables of this round and must be
        // replaced before another run uses it.
        oppsett_.vedSjekk = [&](Stoppunkt p) {
            if (p == t.punkt) {
                stopp = true;
            }
        };
        const std::size_t apxFoer = Foresporsler("/filer/Skarvlin.apx");
        const std::size_t motorFoer = Foresporsler("/filer/motor.zip");
        OppdaterHvisNy(oppsett_, stopp);
        // Converted to a number so that a failed check can print which stop point it was.
        const int punkt = static_cast<int>(t.punkt);
        EXPECT_EQ(Status(), "{\"status\":\"" + t.status + "\",\"apx_klar\":\"\",\"motor_klar\":\"\",\"detalj\":\"" +
                                t.detalj + "\"}")
            << punkt;
        EXPECT_EQ(Foresporsler("/filer/Skarvlin.apx") - apxFoer, t.apxHentet) << punkt;
        EXPECT_EQ(Foresporsler("/filer/motor.zip") - motorFoer, t.motorHentet) << punkt;
        EXPECT_EQ(Utgivelser().size(), t.utgivelser) << punkt;
        // Tidying lies between the first check and the one after the version reply, so only a stop
        // at Start leaves the old file.
        EXPECT_EQ(FilFinnes(tillegg_ + L"\\Skarvlin-0.9-ac29.apx"), t.punkt == Stoppunkt::Start) << punkt;
        // Holds for the last stop point too: a run stopped after the add-on step must not leave a
        // new add-on that no host list names.
        EXPECT_FALSE(FilFinnes(NyApx())) << punkt;
        EXPECT_FALSE(FilFinnes(NyApx() + L".vert.cfg")) << punkt;
        EXPECT_EQ(Filer(rot_.Fil(L"tmp")), std::vector<std::wstring>{}) << punkt;
    }
}

// An exception is treated differently from a failed release: the status returns to "ingen", not
// "feilet", an earlier detail is kept, and this kind of failure does write a usage event.
TEST_F(Oppdatering, AnExceptionInTheRunLeavesTheStatusIngen) {
    Tilby({});
    SettStatus("sjekker", "Tidligere feil.");
    {
        // A file where the temporary folder should be: no workspace can be made.
        SkrivFil(rot_.Fil(L"tmp-fil"), "x");
        // Both variables are changed because Windows looks at TMP first and TEMP next. The path
        // lies below a file, so the folder neither exists nor can be created.
        TestSupport::MiljoVariabel tmp(L"TMP", rot_.Fil(L"tmp-fil\\under").c_str());
        TestSupport::MiljoVariabel temp(L"TEMP", rot_.Fil(L"tmp-fil\\under").c_str());
        // Calls the thread's function directly, on this thread, since that is the level that turns
        // an exception into a status and an event. The test can then read the result without
        // waiting.
        OppdatererTraad(oppsett_, stopp_);
    }
    EXPECT_EQ(Status(), "{\"status\":\"ingen\",\"apx_klar\":\"\",\"motor_klar\":\"\",\"detalj\":\"Tidligere feil.\"}");
    EXPECT_EQ(Hendelser(),
              "{\"type\":\"oppdatering\",\"utfall\":\"feilet\",\"feilkode\":\"unntak\","
              "\"plugin_versjon\":\"0.10.1\"}\n");
    ForventUrortTillegg();
    // The mutex was released on the way out.
    Kjor();
    // A successful run does not clear the earlier detail either; only a new detail or a reset
    // replaces it.
    EXPECT_EQ(Status(), "{\"status\":\"klar\",\"apx_klar\":\"0.10.2\",\"motor_klar\":\"0.10.2\","
                        "\"detalj\":\"Tidligere feil.\"}");
}

TEST_F(Oppdatering, TheStatusJsonEscapesQuotesAndBackslashesAndDropsControlBytes) {
    // Covers every kind of character the encoder treats specially. Quotes and backslashes are
    // escaped; CR, LF, tab and byte 0x01 disappear; the two bytes of "æ" stay, as UTF-8 bytes
    // above 0x7F are not control characters.
    SettStatus("feilet", "Sa \"nei\" i C:\\mappe\r\n\tsist \xC3\xA6\x01.");
    EXPECT_EQ(OppdateringsstatusJson(), "{\"status\":\"feilet\",\"apx_klar\":\"\",\"motor_klar\":\"\","
                                        "\"detalj\":\"Sa \\\"nei\\\" i C:\\\\mappe" "sist \xC3\xA6.\"}");
    // An empty detail means "keep the last one", not "clear it", so the text set above is still
    // expected.
    SettStatus("ingen", "");
    EXPECT_EQ(OppdateringsstatusJson(), "{\"status\":\"ingen\",\"apx_klar\":\"\",\"motor_klar\":\"\","
                                        "\"detalj\":\"Sa \\\"nei\\\" i C:\\\\mappe" "sist \xC3\xA6.\"}");
    EXPECT_EQ(RenJsonStreng(""), "\"\"");
    EXPECT_EQ(RenJsonStreng("\\\""), "\"\\\\\\\"\"");
}

// Covers both halves of the start rule: a stop that comes before the start still counts, and a
// second start in the same load does nothing.
TEST_F(Oppdatering, TheThreadRunsOncePerLoadAndStopsAtItsNextCheck) {
    // A stop without a started thread only sets the stop byte: a later start
    // runs a thread that stops at its first check.
    StoppOppdaterer();
    SettOppdateringsoppsett(oppsett_);
    Tilby({});
    const std::size_t foer = tjeneste_->Foresporsler().size();
    StartOppdaterer();
    // Returns once the thread has ended, so the counts and status below are final and need no
    // waiting.
    StoppOppdaterer();
    EXPECT_EQ(tjeneste_->Foresporsler().size(), foer);
    EXPECT_EQ(Status(), StatusJson("ingen", "", ""));

    // Stands for a new load: it clears the stop left from above and allows another start. The
    // setup is handed over again after the reset, before the thread starts.
    NullstillOppdaterer();
    SettOppdateringsoppsett(oppsett_);
    const std::size_t svarFoer = Foresporsler("/api/plugin/versjon");
    StartOppdaterer();
    StartOppdaterer();
    // Waits at most 400 times 25 ms, about ten seconds, and leaves early once the status is
    // "klar". On a timeout the checks below fail instead of the test hanging.
    for (int i = 0; i < 400 && Status() != StatusJson("klar", kNy, ""); ++i) {
        Sleep(25);
    }
    StoppOppdaterer();
    EXPECT_EQ(Foresporsler("/api/plugin/versjon") - svarFoer, 1u);
    // A stop after the run has finished leaves its result standing.
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
}

// The stop arrives while the add-on is being fetched. The run ends with the download's detail and
// does not go on to the engine.
TEST_F(Oppdatering, AStopDuringADownloadEndsTheRunAtTheNextCheck) {
    Tilby({});
    TjenesteSvar treg = Kropp(UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"));
    // Makes the service hold the reply for a while, which leaves a window in which the stop can
    // arrive during the download.
    treg.modus = "heng";
    treg.sekunder = 1.5;
    tjeneste_->Sett("/filer/Skarvlin.apx", treg);
    SettOppdateringsoppsett(oppsett_);
    const std::size_t apxFoer = Foresporsler("/filer/Skarvlin.apx");
    const std::size_t motorFoer = Foresporsler("/filer/motor.zip");
    StartOppdaterer();
    // Waits until the service has seen the request. Stopping earlier could hit a check before the
    // download and test something else.
    ASSERT_EQ(tjeneste_->VentPaForesporsler("/filer/Skarvlin.apx", apxFoer + 1, 5000).size() - apxFoer, 1u);
    StoppOppdaterer();
    EXPECT_EQ(Status(), "{\"status\":\"feilet\",\"apx_klar\":\"\",\"motor_klar\":\"\","
                        "\"detalj\":\"Download verification failed.\"}");
    EXPECT_EQ(Foresporsler("/filer/motor.zip") - motorFoer, 0u);
    ForventUrortTillegg();
}

TEST_F(Oppdatering, AHangingTarEndsTheRunAsAFailedExtraction) {
    Tilby({});
    TestSupport::MiljoVariabel heng(L"SKARVLIN_TAR_HENG", L"1");
    // A short deadline, so the test does not have to sit through the default one. The tar used
    // here hangs because of the variable set above, and only the deadline can end it.
    oppsett_.tarFristMs = 300;
    Kjor();
    EXPECT_EQ(Status(), "{\"status\":\"feilet\",\"apx_klar\":\"\",\"motor_klar\":\"\","
                        "\"detalj\":\"Motor extraction failed.\"}");
    EXPECT_EQ(Utgivelser(), std::vector<std::wstring>{});
    EXPECT_EQ(Filer(rot_.Fil(L"tmp")), std::vector<std::wstring>{});
    ForventUrortTillegg();
}

// The setting silences the event, not the update. The file must not exist at all, so an empty one
// would fail as well.
TEST_F(Oppdatering, WithUsageEventsSwitchedOffASuccessfulRunWritesNone) {
    SkrivFil(data_.Fil(L"roaming\\Skarvlin\\innstillinger.json"), "{\"telemetri\":false}");
    Tilby({});
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    EXPECT_FALSE(FilFinnes(data_.Fil(L"local\\Skarvlin\\hendelser.jsonl")));
}

// An add-on folder that cannot take the new file (under Program Files for a
// standard user) is found out before anything is downloaded, at every run.
TEST_F(Oppdatering, AnAddOnFolderThatCannotBeWrittenToIsFoundBeforeAnyDownload) {
    Tilby({});
    const char* kDetalj = "The add-on folder cannot be written to, so the update cannot be installed.";
    struct Tilfelle {
        const char* navn;
        std::wstring modulsti;
    };
    // Tests run as root under Wine, where permissions refuse nothing: the
    // folder is missing, or a file stands where the folder should be.
    SkrivFil(rot_.Fil(L"fil-som-mappe"), "x");
    const Tilfelle tilfeller[] = {
        {"mappen finnes ikke", rot_.Fil(L"Mangler\\Skarvlin.apx")},
        {"en fil der mappen skulle vaert", rot_.Fil(L"fil-som-mappe\\Skarvlin.apx")},
    };
    for (const auto& t : tilfeller) {
        oppsett_.modulsti = t.modulsti;
        const std::size_t apxFoer = Foresporsler("/filer/Skarvlin.apx");
        const std::size_t motorFoer = Foresporsler("/filer/motor.zip");
        // The version reply is fetched in each of the three runs, and the refusal comes after it.
        // A folder problem lies with the machine, not the release, so it is examined afresh every
        // time.
        const std::size_t svarFoer = Foresporsler("/api/plugin/versjon");
        for (int kjoring = 0; kjoring < 3; ++kjoring) {
            NullstillOppdaterer();
            Kjor();
            EXPECT_EQ(Status(), StatusJson("feilet", "", kDetalj)) << t.navn << " " << kjoring;
        }
        EXPECT_EQ(Foresporsler("/api/plugin/versjon") - svarFoer, 3u) << t.navn;
        EXPECT_EQ(Foresporsler("/filer/Skarvlin.apx"), apxFoer) << t.navn;
        EXPECT_EQ(Foresporsler("/filer/motor.zip"), motorFoer) << t.navn;
        EXPECT_EQ(Utgivelser(), std::vector<std::wstring>{}) << t.navn;
    }
    EXPECT_NE(PluginLogg().find("oppdaterer: kan ikke skrive i tilleggsmappen "), std::string::npos);
    // The probe leaves nothing behind in a folder it can write to.
    oppsett_.modulsti = modul_;
    NullstillOppdaterer();
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    for (const auto& f : Filer(tillegg_)) {
        // The probe file has this text in its name, so a leftover would be caught even beside the
        // files the update is meant to add.
        EXPECT_EQ(f.find(L"skriveprove"), std::wstring::npos);
    }
}

// Tests the probe on its own. It has to remove its file again, and it has to answer false, without
// creating anything, for a missing folder and for a path that is a file.
TEST(Skriveprove, OnlyAFolderThatTakesANewFilePasses) {
    TestSupport::TempMappe rot;
    SkrivFil(rot.Fil(L"fil"), "x");
    EXPECT_TRUE(KanSkriveI(rot.Sti()));
    EXPECT_EQ(Filer(rot.Sti()), std::vector<std::wstring>{L"fil"});
    EXPECT_FALSE(KanSkriveI(rot.Fil(L"mangler")));
    EXPECT_FALSE(KanSkriveI(rot.Fil(L"fil")));
}

// A release that failed for a reason in the release itself is fetched once,
// not at every start: the next runs within a day end at once with the same
// detail. A day later, or when the service offers a different release, it is
// fetched again.
TEST_F(Oppdatering, AReleaseThatFailedVerificationIsNotFetchedAgainForADay) {
    struct Tilfelle {
        const char* navn;
        Tilbud tilbud;
        std::string detalj;
    };
    Tilbud usignertTillegg;
    usignertTillegg.apxFil = L"Skarvlin-usignert.apx";
    Tilbud usignertMotor;
    usignertMotor.motorFil = L"motor-usignert.zip";
    Tilbud farligMotor;
    farligMotor.motorFil = L"motor-farlig-lenke.zip";
    const Tilfelle tilfeller[] = {
        {"usignert tillegg", usignertTillegg, "Plugin verification failed."},
        {"usignert motor", usignertMotor, "Motor verification failed."},
        {"farlig motorpakke", farligMotor, "Motor extraction failed."},
    };
    // Only differences from this starting value matter. The clock hook captures the variable by
    // reference, so adding seconds here moves the time the next run sees.
    std::int64_t naa = 1800000000;
    oppsett_.klokke = [&] { return naa; };
    for (const auto& t : tilfeller) {
        // Each case starts without a record, so its first run is sure to fetch the release and
        // fail on its own account.
        GlemFeiletUtgivelse(FeilminneSti());
        Tilby(t.tilbud);
        const std::size_t apxFoer = Foresporsler("/filer/Skarvlin.apx");
        const std::size_t motorFoer = Foresporsler("/filer/motor.zip");
        for (int kjoring = 0; kjoring < 3; ++kjoring) {
            NullstillOppdaterer();
            SettStatus("ingen", "");
            Kjor();
            EXPECT_EQ(Status(), StatusJson("feilet", "", t.detalj)) << t.navn << " " << kjoring;
            // One hour between the runs puts the second and third at one and two hours after the
            // failure, well within the day.
            naa += 3600;
        }
        EXPECT_EQ(Foresporsler("/filer/Skarvlin.apx") - apxFoer, 1u) << t.navn;
        EXPECT_EQ(Foresporsler("/filer/motor.zip") - motorFoer, 1u) << t.navn;
        EXPECT_NE(PluginLogg().find("oppdaterer: utgivelse 0.10.2 feilet nylig (" + t.detalj + ")"),
                  std::string::npos)
            << t.navn;

        // A day after the failure, the release is fetched again.
        naa += kTilbakeholdSekunder;
        NullstillOppdaterer();
        Kjor();
        EXPECT_EQ(Foresporsler("/filer/Skarvlin.apx") - apxFoer, 2u) << t.navn;
    }

    // Within the back-off, a release with other files is a new release.
    Tilby(usignertTillegg);
    // The last case left a record of another release, so this run fetches the unsigned add-on,
    // fails and records that one instead.
    NullstillOppdaterer();
    Kjor();
    const std::size_t apxFoer = Foresporsler("/filer/Skarvlin.apx");
    // The version is still 0.10.2; only the add-on's digest differs. That is enough for it to
    // count as another release and be fetched without waiting.
    Tilby({});
    NullstillOppdaterer();
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
    EXPECT_EQ(Foresporsler("/filer/Skarvlin.apx") - apxFoer, 1u);
    // Success forgets the failure.
    EXPECT_FALSE(FilFinnes(FeilminneSti()));
}

// A failure that may go away by itself (a cut connection, a stop) is not
// remembered: the next run fetches the release again.
TEST_F(Oppdatering, APassingFailureIsNotRemembered) {
    Tilby({});
    TjenesteSvar kort = Kropp(UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx"));
    kort.modus = "kort";
    tjeneste_->Sett("/filer/Skarvlin.apx", kort);
    Kjor();
    EXPECT_EQ(Status(), StatusJson("feilet", "", "Download verification failed."));
    // Without a record the next run is free to fetch at once; the whole file is then served again,
    // and the run succeeds.
    EXPECT_FALSE(FilFinnes(FeilminneSti()));
    Tilby({});
    NullstillOppdaterer();
    Kjor();
    EXPECT_EQ(Status(), StatusJson("klar", kNy, ""));
}

// The record holds back a release only if version and both digests agree and the time is within
// the day. TilbakeholdtGrunn returns the stored reason in that case, and an empty string
// otherwise.
TEST(Feilminne, TheRecordNamesOneReleaseForADay) {
    TestSupport::TempMappe rot;
    const std::wstring sti = rot.Fil(L"oppdatering-feilet.json");
    Versjonssvar svar;
    svar.apx = {"/a", std::string(64, 'a'), "0.10.2"};
    svar.motor = {"/m", std::string(64, 'b'), "0.10.2"};
    EXPECT_EQ(TilbakeholdtGrunn(sti, svar, 1000), "");
    // The quotes in the reason check that it is escaped when written and comes back unchanged when
    // read.
    ASSERT_TRUE(HuskFeiletUtgivelse(sti, svar, "Plugin \"verification\" failed.", 1000));
    struct Tilfelle {
        const char* navn;
        std::function<void(Versjonssvar&)> endre;
        std::int64_t naa;
        bool holdt;
    };
    // The record is made at time 1000 and applies from 1000 up to, but not including, 1000 plus
    // the back-off. At 999 the clock lies before the record, which then does not apply, so a clock
    // set back cannot stretch the wait. The digest cases change the first and the last character,
    // so a comparison of only part of the digest would be noticed.
    const Tilfelle tilfeller[] = {
        {"samme utgivelse straks", [](Versjonssvar&) {}, 1000, true},
        {"et sekund foer doegnet er omme", [](Versjonssvar&) {}, 1000 + kTilbakeholdSekunder - 1, true},
        {"doegnet er omme", [](Versjonssvar&) {}, 1000 + kTilbakeholdSekunder, false},
        {"klokka stilt tilbake", [](Versjonssvar&) {}, 999, false},
        {"annen versjon", [](Versjonssvar& s) { s.apx.versjon = s.motor.versjon = "0.10.3"; }, 1000, false},
        {"annen tilleggsfil", [](Versjonssvar& s) { s.apx.sha256[0] = 'c'; }, 1000, false},
        {"annen motorpakke", [](Versjonssvar& s) { s.motor.sha256[63] = 'c'; }, 1000, false},
    };
    for (const auto& t : tilfeller) {
        // A copy, so that a change made by one case does not reach the next.
        Versjonssvar s = svar;
        t.endre(s);
        EXPECT_EQ(TilbakeholdtGrunn(sti, s, t.naa), t.holdt ? "Plugin \"verification\" failed." : "") << t.navn;
    }
    // JSON cut off in the middle counts as no record: a damaged file must not hold back updates.
    // The next call shows that a new record can be written over it.
    SkrivFil(sti, "{\"versjon\":\"0.10.2\"");
    EXPECT_EQ(TilbakeholdtGrunn(sti, svar, 1000), "");
    ASSERT_TRUE(HuskFeiletUtgivelse(sti, svar, "x", 1000));
    GlemFeiletUtgivelse(sti);
    EXPECT_FALSE(FilFinnes(sti));
}

// Without a usable LOCALAPPDATA the engine's release folders would sit in
// "C:\Skarvlin", which any local user can prepare: no update run then.
TEST_F(Oppdatering, WithoutAUsableLocalAppDataNoUpdateRuns) {
    Tilby({});
    // Covers the variable being unset and being empty. The cast is needed because a bare nullptr
    // has a type of its own, and the list could not settle on one element type.
    for (const wchar_t* verdi : {static_cast<const wchar_t*>(nullptr), L""}) {
        TestSupport::MiljoVariabel lokal(L"LOCALAPPDATA", verdi);
        NullstillOppdaterer();
        const std::size_t foer = tjeneste_->Foresporsler().size();
        Kjor();
        EXPECT_EQ(Status(), StatusJson("ingen", "", ""));
        EXPECT_EQ(tjeneste_->Foresporsler().size(), foer);
    }
    {
        // With 300 characters the path is longer than the classic Windows limit of 260, which is
        // the "too long" case of the log message checked below.
        const std::wstring lang(300, L'x');
        TestSupport::MiljoVariabel lokal(L"LOCALAPPDATA", (L"C:\\" + lang).c_str());
        NullstillOppdaterer();
        const std::size_t foer = tjeneste_->Foresporsler().size();
        Kjor();
        EXPECT_EQ(tjeneste_->Foresporsler().size(), foer);
    }
    EXPECT_NE(PluginLogg().find("oppdaterer: LOCALAPPDATA mangler eller er for lang; ingen oppdatering"),
              std::string::npos);
}

// An unpacking that hangs ends as soon as the run is asked to stop, not at
// tar's deadline.
TEST_F(Oppdatering, AStopEndsAHangingUnpackingAtOnce) {
    Tilby({});
    TestSupport::MiljoVariabel heng(L"SKARVLIN_TAR_HENG", L"1");
    // Far above the ten-second limit checked below, so an end within that limit can only come from
    // the stop.
    oppsett_.tarFristMs = 120000;
    SettOppdateringsoppsett(oppsett_);
    const std::size_t motorFoer = Foresporsler("/filer/motor.zip");
    StartOppdaterer();
    // The request shows only that the engine's download has begun, which is why a pause follows
    // before the stop.
    ASSERT_EQ(tjeneste_->VentPaForesporsler("/filer/motor.zip", motorFoer + 1, 10000).size() - motorFoer, 1u);
    Sleep(500); // into the unpacking
    const ULONGLONG start = GetTickCount64();
    StoppOppdaterer();
    EXPECT_LT(GetTickCount64() - start, 10000u); // generous; tar's own deadline is two minutes
    EXPECT_EQ(Status(), StatusJson("feilet", "", "Motor extraction failed."));
    EXPECT_EQ(Utgivelser(), std::vector<std::wstring>{});
    // The detail is the same as for a bad archive, which is remembered for a day. An unpacking
    // that was stopped says nothing about the release, so no record may be left.
    EXPECT_FALSE(FilFinnes(FeilminneSti()));
}
