// The bridge methods that answer at once, called through the bridge as the
// page calls them: usage events from the page, settings kept when damaged,
// the file dialog, the project information and the updater's status.
#include "PalettFixture.hpp"

#include "EngineHost/VertKonfig.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Innstillinger.hpp"
#include "Shared/Tekst.hpp"
#include "SkarvlinPalette/BroMetoder.hpp"
#include "SkarvlinPalette/Importstart.hpp"
#include "SkarvlinPalette/Ruter.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

using ArchicadHost::JsArg;
using PalettTestStotte::JsTekst;
using PalettTestStotte::PalettTest;

namespace {

// Opens the palette in its constructor, so the tests that follow can call the bridge at once.
class Straks : public PalettTest {
protected:
    Straks() { OpprettPalett(); }
    // A bridge call that fails is recorded with the method name and the host's error, but the test
    // goes on and the text is still returned. Methods without an argument get a default JsArg.
    std::wstring Kall(const char* metode, const JsArg& arg = JsArg{}) {
        const auto svar = host().CallScriptMethod(metode, arg);
        EXPECT_TRUE(svar.ok) << metode << ": " << svar.error;
        return svar.text;
    }
    // Wraps the text in a script string, so test cases can hold plain wide strings.
    std::wstring Kall(const char* metode, const std::wstring& tekst) { return Kall(metode, JsTekst(tekst)); }
    // Returns the whole event file, so a comparison covers the number of lines, their order and
    // the last line break.
    std::string Hendelser() const { return TestSupport::LesFil(data_.Fil(L"local\\Skarvlin\\hendelser.jsonl")); }
    // The settings lie under roaming, the events under local.
    std::wstring Innstillinger() const { return data_.Fil(L"roaming\\Skarvlin\\innstillinger.json"); }
};

// --- usage events from the page ----------------------------------------------------

struct SidensHendelse {
    // Becomes the last part of the test's name. GoogleTest wants these unique within a suite and
    // made of ASCII letters, digits or underscores, so no blanks here.
    const char* navn;
    std::wstring argument;
    std::string linje; // "" when nothing is written
};

// Joins the open palette with one row of the table below.
class LoggHendelseTest : public Straks, public ::testing::WithParamInterface<SidensHendelse> {};

// The page gets "ok" even for input that is dropped, so the answer alone cannot show whether a
// line was written. The event file has to be read as well.
TEST_P(LoggHendelseTest, OnlyThePagesOwnTypesAreWrittenAndTheAnswerIsAlwaysOk) {
    EXPECT_EQ(Kall("loggHendelse", GetParam().argument), L"ok");
    // The table holds the line without its line break, which is added here. A row with an empty
    // line expects an empty result, not a lone line break.
    EXPECT_EQ(Hendelser(), GetParam().linje.empty() ? "" : GetParam().linje + "\n");
}

// The written order is fixed: type, utfall, feilkode, then plugin_versjon. The Update row sends
// its members in another order with an empty feilkode, and the line comes out as type, utfall and
// plugin_versjon. Members that are not strings are left out in the same way: utfall 7 and feilkode
// true leave just type and version. The rows from ATypeOfTheSystem on write no line at all.
INSTANTIATE_TEST_SUITE_P(
    Hendelser, LoggHendelseTest,
    ::testing::Values(
        SidensHendelse{"PanelErrorWithoutOutcome", LR"({"type":"panelfeil","feilkode":"skript"})",
                       R"({"type":"panelfeil","feilkode":"skript","plugin_versjon":"0.10.1"})"},
        SidensHendelse{"PanelError", LR"({"type":"panelfeil","utfall":"feilet","feilkode":"E\"1"})",
                       R"({"type":"panelfeil","utfall":"feilet","feilkode":"E\"1","plugin_versjon":"0.10.1"})"},
        SidensHendelse{"Update", LR"({"feilkode":"","utfall":"ok","type":"oppdatering"})",
                       R"({"type":"oppdatering","utfall":"ok","plugin_versjon":"0.10.1"})"},
        SidensHendelse{"NumbersAreNoText", LR"({"type":"panelfeil","utfall":7,"feilkode":true})",
                       R"({"type":"panelfeil","plugin_versjon":"0.10.1"})"},
        SidensHendelse{"ATypeOfTheSystem", LR"({"type":"bygging","utfall":"ok"})", ""},
        SidensHendelse{"TypeInOtherCase", LR"({"type":"Panelfeil"})", ""},
        SidensHendelse{"NoType", LR"({"utfall":"feilet"})", ""}, SidensHendelse{"NotJson", L"panelfeil", ""},
        SidensHendelse{"Empty", L"", ""}),
    [](const auto& info) { return std::string(info.param.navn); });

// The same palette is used throughout, so the saved switch has to take effect on the next event
// without a restart. Of the two events sent, the file ends up with one line, from after the switch
// was turned on again.
TEST_F(Straks, LoggHendelseWritesNothingWhenTheUserSwitchedUsageDataOff) {
    EXPECT_EQ(Kall("lagreInnstillinger", LR"({"versjon":5,"telemetri":false})"), L"ok");
    EXPECT_EQ(Kall("loggHendelse", LR"({"type":"panelfeil","utfall":"feilet"})"), L"ok");
    EXPECT_EQ(Hendelser(), "");
    EXPECT_EQ(Kall("lagreInnstillinger", LR"({"versjon":5,"telemetri":true})"), L"ok");
    EXPECT_EQ(Kall("loggHendelse", LR"({"type":"panelfeil","utfall":"feilet"})"), L"ok");
    EXPECT_EQ(Hendelser(), R"({"type":"panelfeil","utfall":"feilet","plugin_versjon":"0.10.1"})"
                           "\n");
}

// --- settings: what is replaced and what is kept ---------------------------------------

struct Forrige {
    const char* navn;
    // A byte string, not wide text, so that rows can hold a byte order mark, a zero byte or bytes
    // that are not valid UTF-8.
    std::string innhold; // the settings file before the save
    bool beholdes;       // kept as innstillinger.json.bak
};

// Runs one save over each kind of earlier settings file.
class LagreOverTest : public Straks, public ::testing::WithParamInterface<Forrige> {};

// The new settings are the same in each row; what differs is whether the old content must survive
// in the backup.
TEST_P(LagreOverTest, AFileThatIsNotAnObjectIsKeptBeforeItIsReplaced) {
    TestSupport::SkrivFil(Innstillinger(), GetParam().innhold);
    EXPECT_EQ(Kall("lagreInnstillinger", LR"({"versjon":5})"), L"ok");
    EXPECT_EQ(TestSupport::LesFil(Innstillinger()), R"({"versjon":5})");
    const std::wstring bak = Innstillinger() + L".bak";
    // Checks both directions: a damaged file must leave a backup, and a sound or empty one must
    // not.
    EXPECT_EQ(TestSupport::FilFinnes(bak), GetParam().beholdes);
    if (GetParam().beholdes) {
        EXPECT_EQ(TestSupport::LesFil(bak), GetParam().innhold);
    }
}

// Blanks around an object are accepted, while a comment inside it, an array or a leading byte
// order mark makes the file count as damaged. The last row gives its length, 3, because its first
// byte is zero and would otherwise end the string at once.
INSTANTIATE_TEST_SUITE_P(
    Filer, LagreOverTest,
    ::testing::Values(Forrige{"AnObject", R"({"versjon":4,"tema":"lys"})", false},
                      Forrige{"AnObjectWithBlanks", " {\"a\" : 1}\n", false}, Forrige{"Empty", "", false},
                      Forrige{"Cut", R"({"versjon":4,"tema":)", true},
                      Forrige{"HandEditedWithAComment", "{\"versjon\":4 // mine\n}", true},
                      Forrige{"AnArray", "[1,2]", true}, Forrige{"ByteOrderMark", "\xEF\xBB\xBF{}", true},
                      Forrige{"NotText", std::string("\x00\xFF\x01", 3), true}),
    [](const auto& info) { return std::string(info.param.navn); });

// There is one backup name, so the newest damaged content wins: "eldre" is overwritten by
// "{skadet".
TEST_F(Straks, AnOlderBackupGivesWayToTheNextDamagedFile) {
    TestSupport::SkrivFil(Innstillinger() + L".bak", "eldre");
    TestSupport::SkrivFil(Innstillinger(), "{skadet");
    EXPECT_EQ(Kall("lagreInnstillinger", L"{}"), L"ok");
    EXPECT_EQ(TestSupport::LesFil(Innstillinger() + L".bak"), "{skadet");
    // A valid file replaced later leaves the backup alone.
    EXPECT_EQ(Kall("lagreInnstillinger", L"{\"a\":1}"), L"ok");
    // The file replaced just before was "{}", a valid object, so no new backup was due.
    EXPECT_EQ(TestSupport::LesFil(Innstillinger() + L".bak"), "{skadet");
}

// The backup comes before the replacement. When it fails, the save stops with "error" and the
// user's text stays where it was. Reading then returns that text as it stands, without checking
// that it is JSON.
TEST_F(Straks, ADamagedFileThatCannotBeKeptIsNotReplaced) {
    TestSupport::SkrivFil(Innstillinger(), "{skadet");
    // A folder with the backup's name makes the backup fail without touching the settings file
    // itself.
    std::filesystem::create_directories(Innstillinger() + L".bak"); // a folder where the backup goes
    EXPECT_EQ(Kall("lagreInnstillinger", L"{}"), L"error");
    EXPECT_EQ(TestSupport::LesFil(Innstillinger()), "{skadet");
    EXPECT_EQ(Kall("hentInnstillinger"), L"{skadet");
}

// Here the target itself cannot be written. The folder must still be there afterwards, and reading
// it gives an empty text instead of a failed call.
TEST_F(Straks, AFailedWriteAnswersErrorAndLeavesTheOldFile) {
    std::filesystem::create_directories(Innstillinger()); // a folder where the file should be
    EXPECT_EQ(Kall("lagreInnstillinger", L"{}"), L"error");
    EXPECT_TRUE(std::filesystem::is_directory(Innstillinger()));
    EXPECT_EQ(Kall("hentInnstillinger"), L"");
}

// With APPDATA gone, the path falls back to a fixed folder on the C drive. The palette is already
// open when the variable is removed, so the bridge methods must work out the path at the time of
// the call. This folder is outside the test's own data folder, hence the separate guard object.
TEST_F(Straks, SettingsWithoutAppDataLieAtTheDriveRoot) {
    const TestSupport::Tilbakestill rot(L"C:\\Skarvlin", L"C:\\Skarvlin\\innstillinger.json");
    TestSupport::MiljoVariabel app(L"APPDATA", nullptr);
    EXPECT_EQ(InnstillingsFil(), L"C:\\Skarvlin\\innstillinger.json");
    EXPECT_EQ(Kall("lagreInnstillinger", L"{\"rot\":true}"), L"ok");
    EXPECT_EQ(TestSupport::LesFil(L"C:\\Skarvlin\\innstillinger.json"), "{\"rot\":true}");
    EXPECT_EQ(Kall("hentInnstillinger"), L"{\"rot\":true}");
}

// --- the file dialog -----------------------------------------------------------------------

ArchicadHost::FileDialogResult Svar(bool bekreftet, std::vector<std::wstring> filer) {
    // Builds one queued dialog answer: whether the user confirmed, and the files chosen.
    ArchicadHost::FileDialogResult svar;
    svar.confirmed = bekreftet;
    svar.files = std::move(filer);
    return svar;
}

// Two files are queued as chosen, and the first is the one answered. Its name holds a Norwegian
// letter and a dash outside ASCII, which must reach the page unchanged.
TEST_F(Straks, VelgKartfilOffersTheZipTypeAndAnswersTheChosenPath) {
    auto& dialoger = host().fileDialogs;
    dialoger.answers.push_back(Svar(true, {L"D:\\Kart\\\u00C5sane \u2013 sentrum.zip", L"D:\\Kart\\annen.zip"}));
    EXPECT_EQ(Kall("velgKartfil"), L"D:\\Kart\\\u00C5sane \u2013 sentrum.zip");

    ASSERT_EQ(dialoger.shown.size(), 1u);
    const auto& vist = dialoger.shown[0];
    EXPECT_EQ(vist.kind, DG::FileDialog::OpenFile);
    ASSERT_EQ(vist.filters.size(), 1u);
    EXPECT_EQ(vist.filters[0].text, L"Ulvspenne (*.zip)");
    // Copied: the next dialog grows `shown` and may move its first entry.
    const auto typeId = vist.filters[0].typeId;
    // Type ids count from 1 here, so id 1 is entry 0 of the list. An id of 0 would wrap round to a
    // huge index and make at() throw.
    const auto& type = dialoger.types.at(static_cast<std::size_t>(typeId) - 1);
    EXPECT_EQ(type.extension, L"zip");
    EXPECT_EQ(type.manager, L"Skarvlin");

    // The second time the type is known and is not added again; a cancelled dialog answers "".
    dialoger.answers.push_back(Svar(false, {}));
    EXPECT_EQ(Kall("velgKartfil"), L"");
    EXPECT_EQ(host().CallCount("FTM_AddType"), 1);
    ASSERT_EQ(dialoger.shown.size(), 2u);
    ASSERT_EQ(dialoger.shown[1].filters.size(), 1u);
    EXPECT_EQ(dialoger.shown[1].filters[0].typeId, typeId);
}

// The known type has the extension "ZIP" and no manager, so the match must ignore case and must
// not depend on who registered it. Its id, 3, is what the filter has to carry.
TEST_F(Straks, VelgKartfilUsesAZipTypeTheHostAlreadyKnows) {
    auto& dialoger = host().fileDialogs;
    dialoger.types.push_back({3, L"", L"ZIP archive", L"ZIP"});
    EXPECT_EQ(Kall("velgKartfil"), L"") << "no answer waiting: the user closed the dialog";
    EXPECT_EQ(host().CallCount("FTM_AddType"), 0);
    ASSERT_EQ(dialoger.shown.size(), 1u);
    EXPECT_EQ(dialoger.shown[0].filters[0].typeId, 3);
}

// In the first half a confirmed answer is waiting, so the empty result can only come from the
// failed call. The queue is then cleared, or the second call could receive that old answer instead
// of the confirmed one without files.
TEST_F(Straks, VelgKartfilAnswersEmptyWhenTheDialogFailsOrChoosesNothing) {
    host().FailCall("DG_FileDialogRun", APIERR_GENERAL);
    host().fileDialogs.answers.push_back(Svar(true, {L"C:\\a.zip"}));
    EXPECT_EQ(Kall("velgKartfil"), L"");
    host().ClearFailures();
    host().fileDialogs.answers.clear();
    host().fileDialogs.answers.push_back(Svar(true, {}));
    EXPECT_EQ(Kall("velgKartfil"), L"");
}

// --- the project information ---------------------------------------------------------------

struct Prosjektfil {
    const char* navn;
    bool utitlet;
    // The path given to the host, with single backslashes.
    std::wstring sti;
    // The whole JSON answer, in which backslashes and quotes are escaped.
    std::wstring svar;
};

class ProsjektInfoTest : public Straks, public ::testing::WithParamInterface<Prosjektfil> {};

// The project is set after the palette was opened, so the answer must reflect the host's state at
// the time of the call.
TEST_P(ProsjektInfoTest, NameAndPathEscapedInTheirOrder) {
    host().project.file.untitled = GetParam().utitlet;
    host().project.file.path = GetParam().sti;
    EXPECT_EQ(Kall("hentProsjektInfo"), GetParam().svar);
}

INSTANTIATE_TEST_SUITE_P(
    Prosjekter, ProsjektInfoTest,
    ::testing::Values(
        Prosjektfil{"Untitled", true, L"", LR"({"navn":"","sti":"","utitlet":true})"},
        Prosjektfil{"Saved", false, L"C:\\Prosjekter\\Bryggen.pln",
                    LR"({"navn":"Bryggen","sti":"C:\\Prosjekter\\Bryggen.pln","utitlet":false})"},
        Prosjektfil{"UnicodeAndQuotes", false, L"D:\\\u00C6re\\T\u00F8yen \"B\".pln",
                    L"{\"navn\":\"T\u00F8yen \\\"B\\\"\",\"sti\":\"D:\\\\\u00C6re\\\\T\u00F8yen \\\"B\\\".pln\","
                    L"\"utitlet\":false}"}),
    [](const auto& info) { return std::string(info.param.navn); });

// The project is a valid saved one, so the empty object comes from the failing host call and not
// from missing data.
TEST_F(Straks, HentProsjektInfoAnswersAnEmptyObjectWhenTheHostFails) {
    host().project.file.untitled = false;
    host().project.file.path = L"C:\\Bryggen.pln";
    host().FailCall("ACAPI_ProjectOperation_Project", APIERR_GENERAL);
    EXPECT_EQ(Kall("hentProsjektInfo"), L"{}");
}

// --- an import under way -------------------------------------------------------------

std::vector<std::wstring> aapnet;
// Stands in for the shell: it notes the address and reports success, so no test opens anything. It
// is passed as a plain function pointer and cannot capture, which is why the list is a global that
// the fixtures clear.
bool Opptak(const std::wstring& adresse) {
    aapnet.push_back(adresse);
    return true;
}

struct Underveis {
    const char* navn;
    bool jobb;   // a current import job (an import being prepared)
    bool nativ;  // a native import running
};

// The job, the running flag, the shell opener, the token and the request generation outlive a
// single test. They are therefore put back both before and after.
class ImportUnderveis : public Straks, public ::testing::WithParamInterface<Underveis> {
protected:
    ImportUnderveis() {
        aapnet.clear();
        // The setter hands back the opener it replaced, which the destructor needs to restore.
        forrige_ = SettSkallApner(&Opptak);
        PythonVert::SlettToken();
        NullstillForespoerselsgenerasjon();
    }
    // Ends the pretended import first. A job or flag left behind would make later tests see an
    // import under way.
    ~ImportUnderveis() override {
        gjeldendeJobb.reset();
        importKjorer.store(0);
        SettSkallApner(forrige_);
        PythonVert::SlettToken();
        NullstillForespoerselsgenerasjon();
    }
    // Called by the test itself after its token and files are in place, so the import begins on a
    // finished setup.
    void Start() {
        if (GetParam().jobb) {
            gjeldendeJobb = std::make_shared<PythonVert::ImportJob>();
        }
        if (GetParam().nativ) {
            importKjorer.store(1);
        }
    }
    SkallApner forrige_ = nullptr;
};

// A refusal must come before any side effect: the token is still stored, the generation is still
// 0, the shell was not called and the log is empty.
TEST_P(ImportUnderveis, SignOutAndTheUninstallerAreRefusedAndChangeNothing) {
    ASSERT_TRUE(PythonVert::LagreToken("hemmelig-3"));
    // The uninstaller is present, so the refusal cannot be put down to a missing file.
    TestSupport::SkrivFil(data_.Fil(L"local\\Skarvlin\\unins000.exe"), "x");
    Start();
    EXPECT_EQ(Kall("loggUt"), L"feil: en import kjorer");
    EXPECT_EQ(Kall("startAvinstallering"), L"feil: en import kjorer");
    EXPECT_EQ(PythonVert::HentToken(), "hemmelig-3");
    EXPECT_EQ(Forespoerselsgenerasjon(), 0u);
    EXPECT_TRUE(aapnet.empty()) << "nothing was started";
    EXPECT_EQ(PluginLogg(), "");
}

// Either state alone is enough to refuse, and both together give the same answer.
INSTANTIATE_TEST_SUITE_P(Tilstander, ImportUnderveis,
                         ::testing::Values(Underveis{"BeingPrepared", true, false},
                                           Underveis{"NativeImportRunning", false, true},
                                           Underveis{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.navn); });

struct Adresse {
    const char* navn;
    std::wstring sendt;
    // The address the shell must receive. Inside the test the bare name aapnet means the recorded
    // list, not this member.
    std::wstring aapnet;
};

// Swaps in the recording opener for the length of one test.
class ApneEksternTest : public Straks, public ::testing::WithParamInterface<Adresse> {
protected:
    ApneEksternTest() {
        aapnet.clear();
        forrige_ = SettSkallApner(&Opptak);
    }
    ~ApneEksternTest() override { SettSkallApner(forrige_); }
    SkallApner forrige_ = nullptr;
};

// Comparing the whole list also proves that the shell was called exactly once.
TEST_P(ApneEksternTest, WhatCannotStandInAUrlIsPercentEncodedBeforeTheShellGetsIt) {
    EXPECT_EQ(Kall("apneEkstern", GetParam().sendt), L"ok");
    EXPECT_EQ(aapnet, std::vector<std::wstring>{GetParam().aapnet});
}

// An existing %20 stays as it is and does not become %2520. A quote turns into %22 and a blank
// into %20, so the address remains one argument. Characters outside ASCII are encoded byte by byte
// from UTF-8: U+20AC is E2 82 AC and gives %E2%82%AC.
INSTANTIATE_TEST_SUITE_P(
    Adresser, ApneEksternTest,
    ::testing::Values(
        Adresse{"Plain", L"https://a.example/hjelp?side=1&x=%20#del", L"https://a.example/hjelp?side=1&x=%20#del"},
        Adresse{"AQuoteCannotEndTheArgument", L"https://a.example/\" --flagg \"x",
                L"https://a.example/%22%20--flagg%20%22x"},
        Adresse{"ControlsAndBrackets", L"http://a.example/<a>\t{b}|^`\\", L"http://a.example/%3Ca%3E%09%7Bb%7D%7C%5E%60%5C"},
        Adresse{"NonAsciiAsUtf8", L"https://a.example/\u00E6\u20AC", L"https://a.example/%C3%A6%E2%82%AC"}),
    [](const auto& info) { return std::string(info.param.navn); });

// The generation goes from 0 to 1 and then to 2, so it moves even when there is no token left to
// delete. It is set back at the end because the counter is shared with other tests.
TEST_F(Straks, SignOutMovesTheRequestGenerationOnAndDeletesTheToken) {
    NullstillForespoerselsgenerasjon();
    ASSERT_TRUE(PythonVert::LagreToken("hemmelig-4"));
    EXPECT_EQ(Kall("loggUt"), L"ok");
    EXPECT_EQ(Forespoerselsgenerasjon(), 1u);
    EXPECT_EQ(PythonVert::HentToken(), "");
    EXPECT_EQ(Kall("loggUt"), L"ok") << "signing out again is no error";
    EXPECT_EQ(Forespoerselsgenerasjon(), 2u);
    NullstillForespoerselsgenerasjon();
}

// --- the removal's usage event ---------------------------------------------------------

TEST_F(Straks, ARemovalWritesItsUsageEventThroughTheEventFile) {
    // Clears import state left by earlier tests before the map is set up by hand.
    TilbakestillImportsteg();
    TilbakestillImporttilstand();
    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin Kart");
    host().project.AddElementDirect(API_MeshID);
    auto& e = host().project.CurrentDatabase().elements.back();
    e.element.header.layer = lag;
    e.userData.dataVersion = 1;
    e.userData.platformSign = 0x5757;
    // The length 4 keeps the zero byte, which would otherwise end the string after "SK1". The "a"
    // behind it is the key that fjernKart is asked for below.
    e.userData.bytes = std::string("SK1\0", 4) + "a";
    // The key "b" matches nothing, so all counts are 0 and tomt is false. It is still a successful
    // removal and writes its event.
    EXPECT_EQ(Kall("fjernKart", L"b"), L"{\"elementer\":0,\"lag\":0,\"visninger\":0,\"tomt\":false}");
    EXPECT_EQ(Hendelser(), R"({"type":"fjern_kart","utfall":"ok","plugin_versjon":"0.10.1"})"
                           "\n");
    // The key "a" takes the mesh and its layer, and the second event is appended after the first.
    EXPECT_EQ(Kall("fjernKart", L"a"), L"{\"elementer\":1,\"lag\":1,\"visninger\":0,\"tomt\":true}");
    EXPECT_EQ(Hendelser(), R"({"type":"fjern_kart","utfall":"ok","plugin_versjon":"0.10.1"})"
                           "\n"
                           R"({"type":"fjern_kart","utfall":"ok","plugin_versjon":"0.10.1"})"
                           "\n");
    // A removal that fails writes nothing.
    host().FailCall("ACAPI_Database_ChangeCurrentDatabase", APIERR_GENERAL);
    EXPECT_EQ(Kall("fjernKart", L"a"), L"feil: kunne ikke fjerne kartet");
    // The file must still be exactly two lines long, so the failed call added nothing.
    EXPECT_EQ(Hendelser().size(), 2 * std::string(R"({"type":"fjern_kart","utfall":"ok","plugin_versjon":"0.10.1"})"
                                                  "\n")
                                          .size());
}

// --- the updater's status ----------------------------------------------------------------

TEST_F(Straks, HentOppdateringAnswersTheUpdatersStatus) {
    // The bridge answers in wide text, so it is converted to UTF-8 before the comparison. This
    // ties the method to the updater's own status; the next check pins the actual content when
    // there is no update.
    EXPECT_EQ(GS::UniString(Kall("hentOppdatering")).ToUtf8(), OppdateringsstatusJson());
    EXPECT_EQ(Kall("hentOppdatering"), LR"({"status":"ingen","apx_klar":"","motor_klar":"","detalj":""})");
}

} // namespace
