// The QA command: where its root comes from, what lies inside the root, and
// its four operations called as the host's command interface calls them.
#include "ImportBodyFixtur.hpp"

#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Modellsnapshot.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/SkarvlinQA.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Json.hpp"

#include "ArchicadHost/Elements.hpp"

#include "support/ProjectState.hpp"
#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <cwctype>

#include <windows.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

using ImportTest::kKvadrat;

// The build's folder of real symbolic links, as Wine's drive Z shows it.
std::wstring Lenker(const wchar_t* under = L"") {
    // The build gives the folder in the host's own form, with forward slashes, while the tests
    // need a Windows path. So the drive goes in front and each slash is turned: with "rot\\lenke"
    // as under, a folder /b/l becomes Z:\b\l\rot\lenke. An empty under gives the folder itself
    // with no trailing backslash.
    std::wstring sti = L"Z:" + fs::path(SKARVLIN_QA_LENKER).wstring();
    for (auto& c : sti) {
        c = c == L'/' ? L'\\' : c;
    }
    return *under != L'\0' ? sti + L"\\" + under : sti;
}

// Fixture for the two path functions, FinnQaRot and ErInnenforRot. It sets no variable of its own,
// so each test decides whether the root comes from SKARVLIN_QA_ROOT or from the file that Cfg
// names.
class QaRot : public TestSupport::StandinTest {
protected:
    // The subfolder gives the variable and the file two different existing folders to name, and
    // gives the ".." paths a real folder to step through.
    QaRot() { fs::create_directories(rot_.Fil(L"under")); }
    std::wstring Cfg() const { return data_.Fil(L"local\\Skarvlin\\qa-root.cfg"); }

    TestSupport::TempMappe rot_;
};

TEST_F(QaRot, TheVariableWinsAndTheFileIsReadOnlyWithoutIt) {
    const std::string rot = fs::path(rot_.Sti()).string();
    // The mixed line ends, CR LF and then a lone LF, must both be dropped before the text is used
    // as a path.
    TestSupport::SkrivFil(Cfg(), rot + "\r\n\n");
    {
        // The file names the root and the variable names its subfolder, so the answer tells which
        // of the two was used.
        TestSupport::MiljoVariabel v(L"SKARVLIN_QA_ROOT", rot_.Fil(L"under").c_str());
        EXPECT_EQ(fs::path(SkarvlinQA::FinnQaRot()), fs::path(rot_.Fil(L"under")));
    }
    {
        // The file still holds a usable root here, so an empty answer shows that a variable set to
        // nothing does not fall back to it.
        TestSupport::MiljoVariabel v(L"SKARVLIN_QA_ROOT", L"");
        EXPECT_EQ(SkarvlinQA::FinnQaRot(), L"") << "an empty variable is still the variable";
    }
    EXPECT_EQ(fs::path(SkarvlinQA::FinnQaRot()), fs::path(rot_.Sti())) << "trailing line ends dropped";
    {
        // The file is found by way of LOCALAPPDATA. It still exists with good content, yet without
        // that variable it cannot be located and there is no root.
        TestSupport::MiljoVariabel v(L"LOCALAPPDATA", nullptr);
        EXPECT_EQ(SkarvlinQA::FinnQaRot(), L"");
    }

    // The content is a std::string and not a C string, because the row with a zero byte must carry
    // that byte through to the file.
    struct Tilfelle {
        const char* hva;
        std::string innhold;
    };
    // Each row spoils a file that would otherwise be good in one way. The size row holds the root,
    // one line end and 32768 more; since trailing line ends are dropped, its length is what gets
    // it refused. The row for drive C names an absolute folder and is still refused, so being an
    // existing folder is not enough.
    const Tilfelle tilfeller[] = {
        {"a second line", rot + "\n" + rot + "\n"},
        {"a zero byte", rot + std::string(1, '\0')},
        {"32,768 bytes", rot + "\n" + std::string(32768, '\n')},
        {"empty", ""},
        {"a relative path", "under"},
        {"a file", rot + "\\under\\..\\fil.txt"},
        {"a missing folder", rot + "\\borte"},
        {"the root of drive C", "C:\\"},
    };
    // This file must exist, or the "a file" row would be refused for being missing rather than for
    // not being a folder. The ".." in that row leads back to it through the subfolder.
    TestSupport::SkrivFil(rot_.Fil(L"fil.txt"), "x");
    for (const Tilfelle& t : tilfeller) {
        TestSupport::SkrivFil(Cfg(), t.innhold);
        EXPECT_EQ(SkarvlinQA::FinnQaRot(), L"") << t.hva;
    }
    fs::remove(Cfg());
    EXPECT_EQ(SkarvlinQA::FinnQaRot(), L"") << "no file";
}

TEST_F(QaRot, ALinkIsNoRoot) {
    TestSupport::MiljoVariabel v(L"SKARVLIN_QA_ROOT", Lenker(L"rot-lenke").c_str());
    // Without this check a link that Windows cannot see would also give an empty root, and the
    // test would pass for the wrong reason.
    ASSERT_NE(GetFileAttributesW(Lenker(L"rot-lenke").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(SkarvlinQA::FinnQaRot(), L"");
    TestSupport::MiljoVariabel w(L"SKARVLIN_QA_ROOT", Lenker(L"rot").c_str());
    EXPECT_NE(SkarvlinQA::FinnQaRot(), L"") << "the folder it points at is one";
}

// Checks ErInnenforRot on both its results: the answer itself, and the canonical path that it
// hands back through its third argument.
TEST_F(QaRot, InsideMeansStrictlyBelowTheRootAndThroughNoLink) {
    TestSupport::SkrivFil(rot_.Fil(L"prosjekt.pln"), "p");
    TestSupport::SkrivFil(rot_.Fil(L"under\\byggedata.json"), "{}");
    TestSupport::TempMappe annen;
    TestSupport::SkrivFil(annen.Fil(L"x.pln"), "x");
    // A sibling whose name begins with the root's name.
    TestSupport::SkrivFil(rot_.Sti() + L"-nabo\\x.pln", "x");
    struct Tilfelle {
        const char* hva;
        std::wstring sti;
        std::wstring rot;
        bool innenfor;
    };
    // Several rows would pass a plain comparison of the path's beginning with the root: the
    // sibling, the way out through "..", and the links below the root. The last two rows name the
    // same file, once through the real folder and once through the link beside it. The second is
    // refused even though the file is inside, because the path it came by counts.
    const Tilfelle tilfeller[] = {
        {"directly in the root", rot_.Fil(L"prosjekt.pln"), rot_.Sti(), true},
        {"below", rot_.Fil(L"under\\byggedata.json"), rot_.Sti(), true},
        {"the root itself", rot_.Sti(), rot_.Sti(), false},
        {"the root through ..", rot_.Fil(L"under\\.."), rot_.Sti(), false},
        {"out through ..", rot_.Fil(L"..\\") + fs::path(annen.Sti()).filename().wstring() + L"\\x.pln",
         rot_.Sti(), false},
        {"in through ..", rot_.Fil(L"under\\..\\prosjekt.pln"), rot_.Sti(), true},
        {"a sibling with the same prefix", rot_.Sti() + L"-nabo\\x.pln", rot_.Sti(), false},
        {"elsewhere", annen.Fil(L"x.pln"), rot_.Sti(), false},
        {"missing", rot_.Fil(L"borte.pln"), rot_.Sti(), false},
        {"a missing root", rot_.Fil(L"prosjekt.pln"), rot_.Fil(L"borte"), false},
        {"a folder link below the root", Lenker(L"rot\\lenke\\fil.json"), Lenker(L"rot"), false},
        {"a file link below the root", Lenker(L"rot\\fil-lenke.json"), Lenker(L"rot"), false},
        {"the real file", Lenker(L"rot\\mappe\\fil.json"), Lenker(L"rot"), true},
        {"through a link above", Lenker(L"rot-lenke\\mappe\\fil.json"), Lenker(L"rot"), false},
    };
    for (const Tilfelle& t : tilfeller) {
        // A marker rather than an empty string, so that an argument left alone can be told from
        // one that was cleared.
        std::wstring kanonisk = L"unchanged";
        EXPECT_EQ(SkarvlinQA::ErInnenforRot(t.sti, t.rot, &kanonisk), t.innenfor) << t.hva;
        if (t.innenfor) {
            EXPECT_EQ(kanonisk.find(L".."), std::wstring::npos) << t.hva;
            // The canonical path may be spelled differently from the one given, so the two are
            // compared as files on disk and not as text.
            EXPECT_TRUE(fs::equivalent(fs::path(kanonisk), fs::path(t.sti))) << t.hva;
        } else {
            // A refused path must leave the caller's string alone, so that it cannot be mistaken
            // for one that passed.
            EXPECT_EQ(kanonisk, L"unchanged") << t.hva;
        }
    }
}

// --- the command --------------------------------------------------------------

class QaKommando : public TestSupport::StandinTest {
protected:
    // The order matters: the variable must be set before FinnQaRot reads it, and the command takes
    // the root it finds when it is constructed. The tests then call the command through the host.
    QaKommando() {
        TilbakestillImportsteg();
        TilbakestillImporttilstand();
        rotVariabel_.emplace(L"SKARVLIN_QA_ROOT", rot_.Sti().c_str());
        const std::wstring rot = SkarvlinQA::FinnQaRot();
        EXPECT_FALSE(rot.empty());
        EXPECT_EQ(ACAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler(
                      std::make_unique<SkarvlinQA::Kommando>(rot)),
                  NoError);
        // The host owns the command, and this pointer merely borrows it. The cast holds because
        // the command just installed is the last in the host's list and its type is known here.
        kommando_ = static_cast<const SkarvlinQA::Kommando*>(host().addOn.commands.back().get());
    }
    ~QaKommando() override {
        // The destructor runs after the test body, when the body's locals are gone. A step
        // replaced by a test may hold references to them, as the hash step further down does, so
        // it must not stay in place for the next test.
        TilbakestillImportsteg();
        TilbakestillImporttilstand();
    }

    void Lagre(const std::wstring& sti) {
        // The file has to exist on disk as well as in the host's project data, since a missing
        // file does not count as inside the root.
        TestSupport::SkrivFil(sti, "project");
        host().project.file = {false, sti};
    }
    // The command called as the host calls it; the result as JSON text.
    rapidjson::Document Kall(const std::string& parametere) {
        GS::ObjectState p;
        std::string feil;
        EXPECT_TRUE(Standin::JsonToObjectState(parametere, p, feil));
        const Standin::CommandCall kall = host().ExecuteAddOnCommand("SkarvlinDevelopment", "ImportTest", p);
        // This is the host's own error, such as a breach of the schema. A refusal by the command
        // itself comes back inside the result, under "error", and does not fail here.
        EXPECT_EQ(kall.error, "") << parametere;
        rapidjson::Document svar;
        svar.Parse(Standin::ObjectStateToJson(kall.result).c_str());
        return svar;
    }
    // Gives the error text when "error" is the sole member of the answer. An answer that carries
    // an error beside other results yields "(no error)", so a comparison with an expected message
    // fails on it.
    std::string Feil(const std::string& parametere) {
        const rapidjson::Document svar = Kall(parametere);
        return svar.IsObject() && svar.HasMember("error") && svar.MemberCount() == 1 ? svar["error"].GetString()
                                                                                    : "(no error)";
    }
    // Builds the parameters with the JSON library so that the backslashes in a Windows path are
    // escaped. The two strings that vary are copied with the document's allocator; the literal
    // needs no copy.
    std::string Import(const std::wstring& fil, const std::string& referanse) {
        rapidjson::Document p(rapidjson::kObjectType);
        auto& a = p.GetAllocator();
        p.AddMember("operation", "import", a);
        const std::string f = GS::UniString(fil).ToUtf8();
        p.AddMember("file", rapidjson::Value(f.c_str(), a), a);
        p.AddMember("expectedReference", rapidjson::Value(referanse.c_str(), a), a);
        return JsonTilTekst(p);
    }

    TestSupport::TempMappe rot_;
    // Declared after rot_ and so destroyed before it, which ends the variable's life before that
    // of the folder it names. It stays empty until the constructor fills it.
    std::optional<TestSupport::MiljoVariabel> rotVariabel_;
    const SkarvlinQA::Kommando* kommando_ = nullptr;
};

TEST_F(QaKommando, ItNamesItselfAndDescribesItsParameters) {
    EXPECT_EQ(kommando_->GetNamespace(), "SkarvlinDevelopment");
    EXPECT_EQ(kommando_->GetName(), "ImportTest");
    EXPECT_EQ(kommando_->GetInputParametersSchema()->ToUtf8(),
              "{\"type\":\"object\",\"additionalProperties\":false,\"required\":[\"operation\"],\"properties\":{"
              "\"operation\":{\"enum\":[\"reference\",\"snapshot\",\"model3d\",\"import\"]},\"file\":{\"type\":"
              "\"string\"},\"expectedReference\":{\"type\":\"string\"}}}");
    EXPECT_FALSE(kommando_->GetSchemaDefinitions().has_value());
    EXPECT_FALSE(kommando_->GetResponseSchema().has_value());
    EXPECT_EQ(static_cast<int>(kommando_->GetExecutionPolicy()), 1);
    EXPECT_TRUE(kommando_->IsProcessWindowVisible());
    // The host does not call this in the test, so it is called directly; its effect is seen in the
    // add-on's log.
    kommando_->OnResponseValidationFailed(GS::ObjectState());
    EXPECT_NE(PluginLogg().find("QA response validation failed"), std::string::npos);
}

TEST_F(QaKommando, TheHostRefusesParametersOutsideTheSchemaAndTheCommandRefusesThemToo) {
    // One breach of the schema each: a value outside the list, the required operation left out,
    // and a property the schema does not know.
    for (const char* p : {R"({"operation":"slett"})", R"({})", R"({"operation":"import","extra":1})"}) {
        GS::ObjectState s;
        std::string feil;
        ASSERT_TRUE(Standin::JsonToObjectState(p, s, feil));
        EXPECT_FALSE(host().ExecuteAddOnCommand("SkarvlinDevelopment", "ImportTest", s).error.empty()) << p;
    }
    // Called without the host's check, an unknown operation is still no import.
    Lagre(rot_.Fil(L"p.pln"));
    // The project saved above lies inside the root, so the answers below cannot come from the
    // check for a saved project. Calling Execute on the borrowed pointer goes round the host's
    // schema check.
    GS::ObjectState s;
    s.Add("operation", GS::UniString(L"slett"));
    GS::ProcessControl styring;
    EXPECT_EQ(Standin::ObjectStateToJson(kommando_->Execute(s, styring)), R"({"error":"Unknown QA operation"})");
    EXPECT_EQ(Standin::ObjectStateToJson(kommando_->Execute(GS::ObjectState(), styring)),
              R"({"error":"Unknown QA operation"})");
    // An import changes the model through this host call, so a count of zero shows that neither
    // refusal got that far.
    EXPECT_EQ(host().CallCount("ACAPI_CallUndoableCommand"), 0) << "no import was started";
    EXPECT_FALSE(ImportKjorer());
}

TEST_F(QaKommando, OnlyTheReferenceIsAnsweredForAnUntitledProject) {
    const rapidjson::Document svar = Kall(R"({"operation":"reference"})");
    ASSERT_TRUE(svar.HasMember("reference"));
    EXPECT_EQ(svar["reference"].GetString(), ProsjektreferanseJson());
    EXPECT_NE(std::string(svar["reference"].GetString()), "");
    // The import gets no file and no reference here, yet the answer concerns the project: that
    // check comes before the ones on the import's own input.
    for (const char* op : {"snapshot", "model3d", "import"}) {
        EXPECT_EQ(Feil(std::string(R"({"operation":")") + op + "\"}"), "QA requires a saved disposable project")
            << op;
    }
    host().project.file = {false, L""};
    EXPECT_EQ(Feil(R"({"operation":"snapshot"})"), "QA requires a saved disposable project") << "no path";
    Lagre(rot_.Fil(L"p.pln"));
    // The project is now saved in the root, so the refusal comes from the failed query alone. A
    // project that cannot be asked about is treated as one that is not saved.
    host().FailCall("ACAPI_ProjectOperation_Project", APIERR_GENERAL);
    EXPECT_EQ(Feil(R"({"operation":"model3d"})"), "QA requires a saved disposable project");
}

TEST_F(QaKommando, SnapshotsAreTakenOfDisposableProjectsOnly) {
    TestSupport::TempMappe annen;
    Lagre(annen.Fil(L"p.pln"));
    EXPECT_EQ(Feil(R"({"operation":"snapshot"})"), "Snapshot requires a disposable project");
    Lagre(rot_.Fil(L"p.pln"));
    // Gives the snapshot an element to read, which the failing read further down depends on.
    host().project.AddElementDirect(API_ColumnID);
    // The two operations differ in the flag passed on to ModellSnapshotJson, false for snapshot
    // and true for model3d, and the answer must carry that function's text unchanged.
    for (const bool med3D : {false, true}) {
        const rapidjson::Document svar = Kall(med3D ? R"({"operation":"model3d"})" : R"({"operation":"snapshot"})");
        ASSERT_TRUE(svar.HasMember("snapshot"));
        EXPECT_EQ(svar["snapshot"].GetString(), ModellSnapshotJson(med3D));
    }
    // When an element cannot be read, the whole snapshot is refused instead of being given with
    // that element left out.
    host().FailCall("ACAPI_Element_Get", APIERR_GENERAL);
    EXPECT_EQ(Feil(R"({"operation":"snapshot"})"), "Model snapshot could not be read completely");
}

TEST_F(QaKommando, AnImportNeedsBothFilesInsideTheRootAndTheExpectedReference) {
    TestSupport::TempMappe annen;
    TestSupport::SkrivFil(rot_.Fil(L"byggedata.json"), "{}");
    TestSupport::SkrivFil(annen.Fil(L"byggedata.json"), "{}");
    const std::string referanse = ProsjektreferanseJson();
    std::string enByteAnnen = referanse;
    enByteAnnen.back() = ' ';

    Lagre(annen.Fil(L"p.pln"));
    EXPECT_EQ(Feil(Import(rot_.Fil(L"byggedata.json"), referanse)),
              "Project and import input must be inside SKARVLIN_QA_ROOT")
        << "the project outside";
    Lagre(rot_.Fil(L"p.pln"));
    // Taken after the project is saved, so that the change of project file does not count as a
    // difference in the comparisons below.
    const auto foer = TestSupport::ProsjektNaa();
    struct Tilfelle {
        const char* hva;
        std::string parametere;
        const char* feil;
    };
    // The row with no file has no reference either and is still refused for its path, so the root
    // is checked before the reference. The two last rows have a good path and therefore reach the
    // reference check.
    const Tilfelle tilfeller[] = {
        {"the file outside", Import(annen.Fil(L"byggedata.json"), referanse),
         "Project and import input must be inside SKARVLIN_QA_ROOT"},
        {"the file missing", Import(rot_.Fil(L"borte.json"), referanse),
         "Project and import input must be inside SKARVLIN_QA_ROOT"},
        {"no file", R"({"operation":"import"})", "Project and import input must be inside SKARVLIN_QA_ROOT"},
        {"a file link", Import(Lenker(L"rot\\fil-lenke.json"), referanse),
         "Project and import input must be inside SKARVLIN_QA_ROOT"},
        {"one byte off", Import(rot_.Fil(L"byggedata.json"), enByteAnnen), "Project reference changed"},
        {"no reference", Import(rot_.Fil(L"byggedata.json"), ""), "Project reference changed"},
    };
    for (const Tilfelle& t : tilfeller) {
        EXPECT_EQ(Feil(t.parametere), t.feil) << t.hva;
        EXPECT_TRUE(TestSupport::SammeProsjekt(foer, TestSupport::ProsjektNaa())) << t.hva;
    }
    EXPECT_FALSE(ImportKjorer());
    EXPECT_EQ(host().CallCount("ACAPI_CallUndoableCommand"), 0);
}

// The root is judged on every call, not only when the add-on loaded: a root
// that is a link now refuses what lies in the folder it leads to.
TEST_F(QaKommando, ARootThatIsALinkNowRefusesEveryCall) {
    // The link is handed straight to the command, because FinnQaRot would refuse it and return
    // nothing to install.
    ASSERT_EQ(ACAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler(
                  std::make_unique<SkarvlinQA::Kommando>(Lenker(L"rot-lenke"))),
              NoError);
    const std::wstring prosjekt = Lenker(L"rot\\mappe\\p.pln");
    Lagre(prosjekt);
    // The project file is written into the build's folder of links and not into a temporary
    // folder, so it has to be deleted by hand. A destructor does it even when the test ends early.
    struct Fjern {
        std::wstring fil;
        ~Fjern() { DeleteFileW(fil.c_str()); }
    } fjern{prosjekt};
    EXPECT_EQ(Feil(R"({"operation":"snapshot"})"), "Snapshot requires a disposable project");
    EXPECT_EQ(Feil(Import(Lenker(L"rot\\mappe\\fil.json"), ProsjektreferanseJson())),
              "Project and import input must be inside SKARVLIN_QA_ROOT");
    EXPECT_EQ(host().CallCount("ACAPI_CallUndoableCommand"), 0);
}

// The import reads its file by the canonical path that passed the test: the
// build data's folder, in which the texture is found, is the canonical one
// even when the path was given in another letter case.
TEST_F(QaKommando, TheImportReadsTheCanonicalPath) {
    Lagre(rot_.Fil(L"p.pln"));
    std::vector<std::wstring> hashet;
    // Stands in for the hash step to record the path it is asked to read. The empty string it
    // returns cannot equal the 64 characters given in the instruction.
    ImportSteg().sha256 = [&hashet](const std::wstring& sti, std::uint64_t) {
        hashet.push_back(sti);
        return std::string();
    };
    std::string tekstur = ImportTest::Instruksjon(
        "tekstur", "raster_underlag", "karttekstur", "Skarvlin 3D - Terreng",
        {"{\"attr\":{\"tekstur_navn\":\"flyfoto\",\"tekstur_fil\":\"flyfoto.jpg\",\"tekstur_x\":10,"
         "\"tekstur_y\":10,\"tekstur_sha256\":\"" + std::string(64, 'a') +
         "\"},\"geom\":{\"type\":\"punkt\",\"koord\":[0,0]}}"});
    // The instruction names the texture by file name alone, so its folder must come from the path
    // by which this document was read. That makes the path given to the hash step show which
    // spelling the import used.
    TestSupport::SkrivFil(rot_.Fil(L"data\\kart.json"), ImportTest::Dokument("kart-qa", {tekstur}));
    TestSupport::SkrivFil(rot_.Fil(L"data\\flyfoto.jpg"), "JPEG");
    std::wstring gitt = rot_.Fil(L"data\\kart.json");
    for (auto& c : gitt) {
        // Windows finds files without regard to letter case, so the path still leads to the same
        // document while its text differs from the canonical one.
        c = static_cast<wchar_t>(std::towupper(c));
    }
    const rapidjson::Document svar = Kall(Import(gitt, ProsjektreferanseJson()));
    // Only the presence of "ok" is required, since the answer then comes from a run and not from a
    // refusal. Its value does not matter to this test.
    ASSERT_TRUE(svar.HasMember("ok")) << JsonTilTekst(svar);
    ASSERT_EQ(hashet.size(), 1u) << JsonTilTekst(svar);
    std::wstring kanonisk;
    // The expected path is worked out from the spelling used when the file was written. Had the
    // import kept the upper-case path, the comparison below would fail.
    ASSERT_TRUE(SkarvlinQA::ErInnenforRot(rot_.Fil(L"data\\flyfoto.jpg"), rot_.Sti(), &kanonisk));
    EXPECT_EQ(hashet[0], kanonisk);
}

TEST_F(QaKommando, AnImportRunsAndAnswersEveryEventInOrder) {
    Lagre(rot_.Fil(L"p.pln"));
    // The closing brace is left out on purpose. The file passes the root check and fails inside
    // the run, so the answer has "ok" and "events" instead of a lone "error".
    TestSupport::SkrivFil(rot_.Fil(L"data\\byggedata.json"), "{\"versjon\": 1");
    const rapidjson::Document svar = Kall(Import(rot_.Fil(L"data\\..\\data\\byggedata.json"), ProsjektreferanseJson()));
    ASSERT_TRUE(svar.HasMember("ok"));
    EXPECT_FALSE(svar["ok"].GetBool());
    ASSERT_TRUE(svar["events"].IsArray());
    ASSERT_EQ(svar["events"].Size(), 1u);
    EXPECT_EQ(LesJsonStreng(svar["events"][0].GetString(), "kode"), "kontrakt") << "the run's own final event";

    // A real import: every event in order, the last one "done".
    const std::string dok = ImportTest::Dokument(
        "kart-qa", {ImportTest::Instruksjon("mesh", "flate_2_5d", "vann", "Skarvlin 3D - Vann",
                                            {ImportTest::Geometri(R"({"hoyde":2})", kKvadrat),
                                             ImportTest::Geometri(R"({"hoyde":3})", kKvadrat)})});
    TestSupport::SkrivFil(rot_.Fil(L"data\\kart.json"), dok);
    // The text is copied into a std::string because the document it comes from is a temporary that
    // is gone when the statement ends.
    const std::string snapshotFoer = Kall(R"({"operation":"snapshot"})")["snapshot"].GetString();
    EXPECT_EQ(Kall(R"({"operation":"snapshot"})")["snapshot"].GetString(), snapshotFoer)
        << "an unchanged project gives the same text";

    host().FailCall("ACAPI_Element_Create", APIERR_GENERAL, 2, 1);
    const rapidjson::Document feilet = Kall(Import(rot_.Fil(L"data\\kart.json"), ProsjektreferanseJson()));
    EXPECT_FALSE(feilet["ok"].GetBool());
    EXPECT_EQ(Kall(R"({"operation":"snapshot"})")["snapshot"].GetString(), snapshotFoer)
        << "a failed import leaves the model as it was";
    // The planned failure must be lifted before the same file is imported again, this time to
    // succeed.
    host().ClearFailures();

    const rapidjson::Document vellykket = Kall(Import(rot_.Fil(L"data\\kart.json"), ProsjektreferanseJson()));
    ASSERT_TRUE(vellykket["ok"].GetBool());
    const auto& hendelser = vellykket["events"];
    // At least four events are due: the opening "fase", the two "visning" and the closing "done".
    ASSERT_GT(hendelser.Size(), 3u);
    EXPECT_EQ(LesJsonStreng(hendelser[0].GetString(), "type"), "fase");
    // Compared as raw text, spaces included. The total of 2 comes from the two geometries in the
    // instruction.
    EXPECT_EQ(std::string(hendelser[hendelser.Size() - 1].GetString()),
              "{\"type\": \"done\", \"total\": 2, \"kilde\": \"native\"}");
    std::vector<std::string> typer;
    for (const auto& h : hendelser.GetArray()) {
        typer.push_back(LesJsonStreng(h.GetString(), "type"));
    }
    EXPECT_EQ(std::count(typer.begin(), typer.end(), "visning"), 2) << "both views, as the QA import asks";
    const std::string referanse = Kall(R"({"operation":"reference"})")["reference"].GetString();
    // The two elements are those of the successful import, with nothing left over from the failed
    // one. The comma in the search text keeps a count such as 20 from matching.
    EXPECT_NE(referanse.find("\"modelElementCount\":2,"), std::string::npos) << referanse;
    EXPECT_NE(Kall(R"({"operation":"snapshot"})")["snapshot"].GetString(), snapshotFoer);

    // A busy run answers its busy error through the events.
    importKjorer.exchange(1);
    // This is the file with the missing brace, which gave "kontrakt" above. Getting "opptatt"
    // instead shows that the busy check comes before the document's content is judged.
    const rapidjson::Document opptatt = Kall(Import(rot_.Fil(L"data\\byggedata.json"), ProsjektreferanseJson()));
    importKjorer.exchange(0);
    ASSERT_EQ(opptatt["events"].Size(), 1u);
    EXPECT_EQ(LesJsonStreng(opptatt["events"][0].GetString(), "kode"), "opptatt");
}

} // namespace
