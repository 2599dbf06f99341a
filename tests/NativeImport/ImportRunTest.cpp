/*
 * Drives KjorFraFil from a file on disk to its last event and checks what surrounds the building
 * itself: refusing bad plans, switching to the floor plan, undoing after failures, the work after
 * the command, and the single final event. The fixture swaps the process-wide steps for recorders,
 * and kropp_ plays the command, so a test decides what it does and returns. Events are kept in
 * hendelser_ in order of arrival. Since the steps are shared by the process, the fixture resets
 * them before and after a test. The last tests use the event gate and the profile text directly.
 */
#include "ByggedataFixtur.hpp"

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Database.hpp"
#include "ArchicadHost/Elements.hpp"
#include "ArchicadHost/Georeferencing.hpp"
#include "NativeImport/Kontekst.hpp"
#include "Project.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Json.hpp"
#include "support/StandinFixture.hpp"

#include <rapidjson/pointer.h>

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <clocale>
#include <cstring>
#include <stdexcept>

namespace {

using namespace ImportTest;

// sha256("test"), the content of the fixture's texture file.
const char* const kTestSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The final line of a run whose command succeeded but whose later work failed. modell_endret is
// true because the new elements are kept.
const char* const kEtterarbeid =
    "{\"type\": \"error\", \"kode\":\"etterarbeid\",\"modell_endret\":true,\"melding\":\"Geometry was "
    "imported, "
    "but views or verification could not be completed. The model has changed; do not retry replacement "
    "without "
    "checking the imported map.\"}";

struct Hendelse {
    std::string linje;
    bool importKjorte; // ImportKjorer() when the line arrived
};

// Runs the import with recording steps in place of the standard ones. The lambdas capture this, so
// the destructor must put the standard steps back before the members they write to are gone.
class Importkjoring : public TestSupport::StandinTest {
protected:
    // The reset comes first so that steps not replaced here, such as sha256, are the standard
    // ones. tekstur.png must hold exactly the text test, since the fixture's plan is checked
    // against the digest of that content.
    Importkjoring() {
        TilbakestillImportsteg();
        TestSupport::SkrivFil(mappe_.Fil(L"tekstur.png"), "test");
        Parse(LesFixtur("byggedata-gyldig.json"), dok_);
        Importsteg& steg = ImportSteg();
        steg.kommando = [this](const rapidjson::Document&, bool&, const LinjeMottaker& hendelse, bool,
                               Kontekst& kontekst) {
            // Counted before kropp_ runs, so a command that fails or throws is counted too.
            // Without a kropp_ the command succeeds and makes nothing.
            ++kommandoer_;
            return kropp_ ? kropp_(hendelse, kontekst) : NoError;
        };
        steg.lagkombinasjoner = [this](const std::string& valg) {
            lagkombValg_.push_back(valg);
            return Lagkombinasjonsresultat{{"Alt", "Skarvlin"}, 1};
        };
        steg.visning = [this](bool is3D) {
            visninger_.push_back(is3D);
            return is3D ? visning3d_ : visning2d_;
        };
        // fasitAntall_ stays -1 until this step is called, which lets a test tell a file that was
        // not written from one written for 0 elements.
        steg.fasit = [this](const std::string& pakke, const rapidjson::Document&, std::int32_t antall) {
            fasitPakke_ = pakke;
            fasitAntall_ = antall;
            return fasitOk_;
        };
        steg.bruksHendelse = [this](const std::string& type, const std::string& utfall,
                                    const std::string& kode) {
            bruk_.push_back(type + "/" + utfall + "/" + kode);
        };
    }
    ~Importkjoring() override { TilbakestillImportsteg(); }

    std::wstring Sti() const { return mappe_.Fil(L"byggedata.json"); }

    // Writes the document and runs the import on it.
    bool Kjor(const Visningsvalg& valg = Visningsvalg{}) {
        TestSupport::SkrivFil(Sti(), Tekst(dok_));
        return KjorFil(valg);
    }
    // Runs on whatever lies at Sti(), so a test can supply broken content or no file; Kjor would
    // write dok_ over it.
    bool KjorFil(const Visningsvalg& valg = Visningsvalg{}) {
        hendelser_.clear();
        return SkarvlinUtforer::KjorFraFil(
            Sti(),
            [this](const std::string& linje) {
                // The running flag is read while the event is being delivered. Read after the run,
                // it could not show whether the final event came before or after the flag was
                // cleared.
                hendelser_.push_back({linje, ImportKjorer()});
            },
            valg);
    }

    const std::string& Siste() const {
        static const std::string ingen;
        return hendelser_.empty() ? ingen : hendelser_.back().linje;
    }
    int AntallAvType(const std::string& type) const {
        int n = 0;
        for (const auto& h : hendelser_) {
            n += LesJsonStreng(h.linje, "type") == type;
        }
        return n;
    }
    // A run owes its listener exactly one final event, either error or done, so the tests expect 1
    // here.
    int Endelige() const { return AntallAvType("error") + AntallAvType("done"); }

    API_DatabaseInfo GjeldendeDatabase() {
        API_DatabaseInfo info{};
        EXPECT_EQ(ACAPI_Database_GetCurrentDatabase(&info), NoError);
        return info;
    }

    // The fresh project's section database.
    API_DatabaseInfo Snitt() {
        for (const auto& db : host().project.databases) {
            if (db.info.typeID == APIWind_SectionID) {
                return db.info;
            }
        }
        ADD_FAILURE() << "no section database";
        return {};
    }

    TestSupport::TempMappe mappe_;
    rapidjson::Document dok_;
    std::function<GSErrCode(const LinjeMottaker&, Kontekst&)> kropp_;
    int kommandoer_ = 0;
    Visningsresultat visning2d_{"opprettet", NoError};
    Visningsresultat visning3d_{"gjenbrukt", NoError};
    std::vector<bool> visninger_;
    std::vector<std::string> lagkombValg_;
    bool fasitOk_ = true;
    std::string fasitPakke_;
    std::int32_t fasitAntall_ = -1;
    std::vector<std::string> bruk_;
    std::vector<Hendelse> hendelser_;
};

TEST_F(Importkjoring, VellykketKjoringGirDoneSistOgFaserIRekkefolge) {
    // Adding 2 to antallOpprettet without making elements is enough: the done event and the
    // verification step take their number from this counter, not from the project.
    kropp_ = [](const LinjeMottaker& hendelse, Kontekst& kontekst) {
        SendHendelse(hendelse, "progress", "\"antall\": 2");
        kontekst.antallOpprettet += 2;
        return NoError;
    };
    Visningsvalg valg;
    valg.lag2dVisning = true;
    valg.lag3dVisning = true;
    valg.lagkombinasjoner = R"({"vis_i": ["Alt"]})";
    EXPECT_TRUE(Kjor(valg));
    EXPECT_EQ(lagkombValg_, std::vector<std::string>{valg.lagkombinasjoner});
    std::vector<std::string> linjer;
    for (const auto& h : hendelser_) {
        linjer.push_back(h.linje);
    }
    // The plan's total of 4 is the sum of the four tasks, while done reports the 2 that the
    // command counted. Layer combinations and views come after the command's own events and before
    // done.
    const std::vector<std::string> ventet = {
        "{\"type\": \"fase\", \"kode\": \"bygger\"}",
        "{\"type\": \"import_plan\", \"total\": 4, \"oppgaver\": "
        "[{\"tema\":\"bygg\",\"native\":\"morph\",\"total\":1},"
        "{\"tema\":\"veg\",\"native\":\"polylinje\",\"total\":1},{\"tema\":\"stedsnavn\",\"native\":"
        "\"tekst\",\"total\":1},"
        "{\"tema\":\"flyfoto\",\"native\":\"tekstur\",\"total\":1}]}",
        "{\"type\": \"progress\", \"antall\": 2}",
        "{\"type\": \"lagkomb\", \"vist_i\": [\"Alt\",\"Skarvlin\"], \"renset\": 1}",
        "{\"type\": \"visning\", \"modus\": \"opprettet\", \"navn\": \"Skarvlin 2D\"}",
        "{\"type\": \"visning\", \"modus\": \"gjenbrukt\", \"navn\": \"Skarvlin 3D\"}",
        "{\"type\": \"done\", \"total\": 2, \"kilde\": \"native\"}",
    };
    EXPECT_EQ(linjer, ventet);
    // All events but the last arrive while the import is marked as running. The last one comes
    // after the mark is cleared, so a listener that answers it by starting a new import is not
    // turned away.
    for (std::size_t i = 0; i + 1 < hendelser_.size(); ++i) {
        EXPECT_TRUE(hendelser_[i].importKjorte) << hendelser_[i].linje;
    }
    EXPECT_FALSE(hendelser_.back().importKjorte);
    EXPECT_EQ(fasitPakke_, "pakke-42");
    EXPECT_EQ(fasitAntall_, 2);
    EXPECT_EQ(bruk_, std::vector<std::string>{"bygging/ok/"});
    EXPECT_EQ(gjeldendePakkeId, "pakke-42");
    EXPECT_NE(PluginLogg().find("FASEPROFIL {\"fasit\": "), std::string::npos);
}

TEST_F(Importkjoring, TheRunsOwnUsageEventsGoToTheEventFileUnlessSwitchedOff) {
    // Every step as the fixture has it, except the usage-event writer, which is the real one.
    const Importsteg fixturens = ImportSteg();
    // The order matters: reset, take the standard writer, put the fixture's steps back, then
    // change that one step. Taking the writer after the fixture's steps are back would give the
    // recorder instead.
    TilbakestillImportsteg();
    const auto standard = ImportSteg().bruksHendelse;
    ImportSteg() = fixturens;
    ImportSteg().bruksHendelse = standard;
    kropp_ = [](const LinjeMottaker&, Kontekst& kontekst) {
        kontekst.antallOpprettet += 1;
        return NoError;
    };
    const std::wstring fil = data_.Fil(L"local\\Skarvlin\\hendelser.jsonl");
    EXPECT_TRUE(Kjor());
    EXPECT_EQ(TestSupport::LesFil(fil), "{\"type\":\"bygging\",\"utfall\":\"ok\",\"plugin_versjon\":\"0.10.1\"}\n");

    // The setting is written between two runs in the same process and must take effect in the
    // second, so a value remembered from the first run would fail this test.
    TestSupport::SkrivFil(data_.Fil(L"roaming\\Skarvlin\\innstillinger.json"), "{\"telemetri\":false}");
    EXPECT_TRUE(Kjor());
    EXPECT_EQ(TestSupport::LesFil(fil), "{\"type\":\"bygging\",\"utfall\":\"ok\",\"plugin_versjon\":\"0.10.1\"}\n")
        << "switched off: nothing more";
    EXPECT_TRUE(bruk_.empty()) << "the fixture's writer is not called";
}

// The inner run starts from inside the outer one's command, when the outer one is surely still
// running. It must be refused before it clears the cancel flag, the attribute cache or the set of
// created elements, because both runs share them.
TEST_F(Importkjoring, AndreKjoringFaarEttOpptattOgDenForsteFortsetter) {
    std::vector<std::string> indre;
    bool indreResultat = true;
    bool avbruddBeholdt = false;
    bool bufferBeholdt = false;
    const API_Guid kElement = API_Guid::FromText("1D000000-0000-0000-0000-00000000E1E1");
    kropp_ = [&](const LinjeMottaker&, Kontekst& kontekst) {
        // The refused run must leave the running one's state alone.
        attributtCache[{1, "Skarvlin Bygg"}] = 5;
        opprettedeElementer.insert(kElement);
        BeOmAvbrudd();
        indreResultat = SkarvlinUtforer::KjorFraFil(
            Sti(), [&indre](const std::string& linje) { indre.push_back(linje); }, Visningsvalg{});
        EXPECT_TRUE(ImportKjorer());
        avbruddBeholdt = avbruddOnsket.load() != 0;
        bufferBeholdt =
            attributtCache.count({1, "Skarvlin Bygg"}) == 1 && opprettedeElementer.count(kElement) == 1;
        // The request was made only to see whether it survives the refused run. Left set, it could
        // end the outer run as cancelled instead of done.
        avbruddOnsket.store(0);
        kontekst.antallOpprettet += 1;
        return NoError;
    };
    EXPECT_TRUE(Kjor());
    EXPECT_FALSE(indreResultat);
    EXPECT_EQ(
        indre,
        std::vector<std::string>{
            "{\"type\": \"error\", \"kode\": \"opptatt\", \"melding\": \"en import kjorer allerede\"}"});
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 1, \"kilde\": \"native\"}");
    EXPECT_EQ(kommandoer_, 1);
    EXPECT_TRUE(avbruddBeholdt);
    EXPECT_TRUE(bufferBeholdt);
    // The run's own end empties the caches.
    EXPECT_TRUE(attributtCache.empty());
    EXPECT_TRUE(opprettedeElementer.empty());
}

// An empty plan is a valid one: the command, the layer combinations and the verification file
// still have their turn, with a count of 0.
TEST_F(Importkjoring, TomByggedataBuggerIngentingMenGjorEtterarbeidet) {
    Sett(dok_, "/byggedata", "[]");
    kropp_ = [](const LinjeMottaker&, Kontekst&) { return NoError; };
    EXPECT_TRUE(Kjor());
    ASSERT_GE(hendelser_.size(), 3u);
    EXPECT_EQ(hendelser_[1].linje, "{\"type\": \"import_plan\", \"total\": 0, \"oppgaver\": []}");
    EXPECT_EQ(AntallAvType("lagkomb"), 1);
    EXPECT_EQ(fasitAntall_, 0);
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 0, \"kilde\": \"native\"}");
}

// tekstur_fil is looked up beside the build-data file. A bare file name has no folder part, so the
// lookup has to work from the current directory.
TEST_F(Importkjoring, RelativStiFinnerTeksturenIGjeldendeMappe) {
    TestSupport::SkrivFil(Sti(), Tekst(dok_));
    wchar_t forrige[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, forrige), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(mappe_.Sti().c_str()));
    hendelser_.clear();
    const bool ok = SkarvlinUtforer::KjorFraFil(
        L"byggedata.json",
        [this](const std::string& linje) {
            hendelser_.push_back({linje, ImportKjorer()});
        },
        Visningsvalg{});
    // The current directory belongs to the whole process, and Windows does not remove a folder
    // that is current, so it is put back before the result is checked and before mappe_ is cleaned
    // up.
    SetCurrentDirectoryW(forrige);
    EXPECT_TRUE(ok) << Siste();
}

TEST_F(Importkjoring, FeilForModellenRoresGirEnHendelseOgIngenDatabasebytte) {
    const std::string storrelse = "{\"type\": \"error\", \"kode\":\"kontrakt\",\"melding\":\"Build-data file "
                                  "exceeds the size limit.\"}";
    const std::string forhand =
        "{\"type\": \"error\", \"kode\":\"kontrakt\",\"melding\":\"The import plan is "
        "invalid or exceeds the JSON resource limits.\"}";
    struct Tilfelle {
        const char* hva;
        std::string innhold; // "\x01" for no file at all
        std::string ventet;
    };
    std::string medBom = "\xEF\xBB\xBF" + Tekst(dok_);
    // The cases fail at different stages: no file, a size outside the limits (0 bytes counts as
    // that), the check of the raw JSON, and the contract check of the parsed plan. A byte-order
    // mark is refused rather than skipped, and 1e400 is beyond the range of a double.
    const Tilfelle tilfeller[] = {
        {"missing file", "\x01",
         "{\"type\": \"error\", \"kode\": \"ukjent\", \"melding\": \"fant ikke byggedata-fila\"}"},
        {"empty file", "", storrelse},
        {"byte-order mark", medBom, forhand},
        {"nested 49 deep", std::string(49, '[') + std::string(49, ']'), forhand},
        {"1e400", "{\"versjon\": 1e400}", forhand},
        {"numeric root", "3",
         "{\"type\": \"error\", \"kode\":\"kontrakt\",\"melding\":\"Invalid import plan: Invalid JSON values "
         "or "
         "nesting\"}"},
        {"version 2", "{\"versjon\": 2}",
         "{\"type\": \"error\", \"kode\":\"kontrakt\",\"melding\":\"Invalid import plan: Unsupported "
         "build-data "
         "version\"}"},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.hva);
        DeleteFileW(Sti().c_str());
        if (t.innhold != "\x01") {
            TestSupport::SkrivFil(Sti(), t.innhold);
        }
        host().ClearCalls();
        EXPECT_FALSE(KjorFil());
        // One event and no phase line: the plan is refused before the build starts, so there is
        // nothing in the host to put back.
        ASSERT_EQ(hendelser_.size(), 1u);
        EXPECT_EQ(Siste(), t.ventet);
        EXPECT_FALSE(hendelser_.back().importKjorte);
        EXPECT_EQ(host().CallCount("ACAPI_Database_ChangeCurrentDatabase"), 0);
        EXPECT_EQ(kommandoer_, 0);
    }
}

// A file of `storrelse` bytes that takes no room on disk.
void LagGlissenFil(const std::wstring& sti, long long storrelse) {
    HANDLE h =
        CreateFileW(sti.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ut = 0;
    // The result is not checked: on a volume without sparse files the helper still makes a file of
    // the right size, which then takes the space.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ut, nullptr);
    DWORD skrevet = 0;
    ASSERT_TRUE(WriteFile(h, "{}", 2, &skrevet, nullptr));
    LARGE_INTEGER slutt;
    slutt.QuadPart = storrelse;
    // Moving the pointer beyond the end and setting the end of the file there extends it; the new
    // part reads as zero bytes.
    ASSERT_TRUE(SetFilePointerEx(h, slutt, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
}

TEST_F(Importkjoring, StorrelsesgrensenGaarVed512MiB) {
    // At the bound the file is read and the zero bytes after "{}" fail the
    // pre-pass; one byte more fails the size test before anything is read.
    LagGlissenFil(Sti(), 536870912);
    // 536870912 is 512 * 1024 * 1024 and is still allowed. Both runs fail, so the error text is
    // what tells which test refused the file.
    EXPECT_FALSE(KjorFil());
    EXPECT_EQ(Siste(),
              "{\"type\": \"error\", \"kode\":\"kontrakt\",\"melding\":\"The import plan is invalid or "
              "exceeds the JSON resource limits.\"}");
    LagGlissenFil(Sti(), 536870913);
    EXPECT_FALSE(KjorFil());
    EXPECT_EQ(Siste(), "{\"type\": \"error\", \"kode\":\"kontrakt\",\"melding\":\"Build-data file exceeds "
                       "the size limit.\"}");
    DeleteFileW(Sti().c_str());
}

TEST_F(Importkjoring, TeksturMedFeilSjekksumStopperForDatabasen) {
    // The same digest as kTestSha but in upper case. The comparison is exact, so the right value
    // in the wrong letter case counts as a mismatch.
    const std::string stor = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    dok_["byggedata"][3]["geometrier"][0]["attr"]["tekstur_sha256"].SetString(stor.c_str(),
                                                                              dok_.GetAllocator());
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(hendelser_.size(), 1u);
    EXPECT_EQ(Siste(),
              "{\"type\": \"error\", \"kode\":\"ressurs\",\"melding\":\"The prepared texture is missing or "
              "damaged. Prepare the import again.\"}");
    // The texture is checked before the host is even asked for its current database.
    EXPECT_EQ(host().CallCount("ACAPI_Database_GetCurrentDatabase"), 0);

    // A missing file gives an empty digest, which never matches.
    Parse(LesFixtur("byggedata-gyldig.json"), dok_);
    // The plan was read afresh above, so its digest is right again and only the missing file can
    // cause the error.
    DeleteFileW(mappe_.Fil(L"tekstur.png").c_str());
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(AntallAvType("error"), 1);
    EXPECT_NE(Siste().find("\"ressurs\""), std::string::npos);
}

TEST_F(Importkjoring, HverTeksturfilLesesEnGangPerKjoring) {
    std::vector<std::wstring> lest;
    // Returns the right digest whatever the path, so the run succeeds and only the number of reads
    // is tested. The limit handed over is the same 512 MiB that applies to the build-data file.
    ImportSteg().sha256 = [&lest](const std::wstring& sti, std::uint64_t grense) {
        lest.push_back(sti);
        EXPECT_EQ(grense, 536870912u);
        return std::string(kTestSha);
    };
    TestSupport::SkrivFil(mappe_.Fil(L"annen.png"), "test");
    rapidjson::Value& geometrier = dok_["byggedata"][3]["geometrier"];
    // A deep copy taken before the loop: PushBack may move the array's memory, which would leave a
    // reference to geometrier[0] dangling. Each pass needs a copy of its own because pushing a
    // rapidjson value moves it out of the variable.
    const rapidjson::Value forste(geometrier[0], dok_.GetAllocator());
    // With the original there are five geometries, and four of them name the same file once the
    // path is normalised and letter case is ignored.
    for (const char* fil : {"./tekstur.png", "TEKSTUR.PNG", "annen.png", "tekstur.png"}) {
        rapidjson::Value kopi(forste, dok_.GetAllocator());
        kopi["attr"]["tekstur_fil"].SetString(fil, dok_.GetAllocator());
        geometrier.PushBack(kopi, dok_.GetAllocator());
    }
    EXPECT_TRUE(Kjor());
    EXPECT_EQ(lest.size(), 2u); // tekstur.png (in three spellings) and annen.png
}

TEST_F(Importkjoring, DatabaseSomIkkeKanLesesLarDatabasenVaere) {
    // Starts from the section and not the floor plan; otherwise a run that left the floor plan
    // selected would look the same as one that left the user's database alone.
    API_DatabaseInfo snitt = Snitt();
    ASSERT_EQ(ACAPI_Database_ChangeCurrentDatabase(&snitt), NoError);
    const API_DatabaseInfo foer = GjeldendeDatabase();
    for (const char* kall : {"ACAPI_Database_GetCurrentDatabase", "ACAPI_Database_ChangeCurrentDatabase"}) {
        SCOPED_TRACE(kall);
        host().ClearFailures();
        // Without a call number the failure applies to all calls of that name, so it must be
        // cleared before GjeldendeDatabase can ask the host again.
        host().FailCall(kall, APIERR_GENERAL);
        EXPECT_FALSE(Kjor());
        host().ClearFailures();
        EXPECT_EQ(AntallAvType("fase"), 0);
        ASSERT_EQ(hendelser_.size(), 1u);
        EXPECT_EQ(Siste(),
                  "{\"type\": \"error\", \"kode\":\"database\",\"melding\":\"The model database could not be "
                  "selected. No import was started.\"}");
        EXPECT_EQ(GjeldendeDatabase(), foer);
        EXPECT_EQ(kommandoer_, 0);
    }
}

TEST_F(Importkjoring, SamledatabasenSettesTilbakeEtterKjoringen) {
    API_DatabaseInfo snitt = Snitt();
    ASSERT_EQ(ACAPI_Database_ChangeCurrentDatabase(&snitt), NoError);
    const API_DatabaseInfo foer = GjeldendeDatabase();
    API_DatabaseInfo underveis{};
    kropp_ = [&underveis](const LinjeMottaker&, Kontekst& kontekst) {
        ACAPI_Database_GetCurrentDatabase(&underveis);
        kontekst.antallOpprettet = 1;
        return NoError;
    };
    EXPECT_TRUE(Kjor());
    // The command must see the floor plan although the user was in the section, because elements
    // are made in the current database.
    EXPECT_EQ(underveis.typeID, APIWind_FloorPlanID);
    EXPECT_EQ(GjeldendeDatabase(), foer);
}

// The project as a test sees it through the host: deleted attributes leave
// holes in the index sequence, as in the real host, and count as absent.
Standin::ProjectState Levende(Standin::ProjectState tilstand) {
    // The state comes in by value, so removing entries changes only the copy. Without this, a
    // layer that was made and deleted again would differ from one that was not made at all.
    for (auto& [type, liste] : tilstand.attributes) {
        std::erase_if(liste, [](const Standin::StoredAttribute& a) { return a.deleted; });
    }
    return tilstand;
}

API_AttributeIndex LagAttributt(API_AttrTypeID type, const char* navn) {
    API_Attribute a{};
    a.header.typeID = type;
    // At most size - 1 characters are copied and the struct starts zeroed, so the name keeps its
    // terminating zero.
    std::strncpy(a.header.name, navn, sizeof a.header.name - 1);
    EXPECT_EQ(ACAPI_Attribute_Create(&a, nullptr), NoError) << navn;
    return a.header.index;
}

GSErrCode LagTekst() {
    API_Element e{};
    e.header.typeID = API_TextID;
    e.header.layer = 1;
    return ACAPI_Element_Create(&e, nullptr);
}

TEST_F(Importkjoring, KroppSomFeilerEtterlaterProsjektetSomForOgJournalenAngrerNyesteForst) {
    const Standin::ProjectState foer = host().project.State();
    std::vector<std::string> angret;
    // Makes changes of two kinds: texts and the georeferencing, which the host's undo takes back,
    // and attributes, which need the journal's own actions. The failing return must undo both.
    kropp_ = [&angret](const LinjeMottaker&, Kontekst& k) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(LagTekst(), NoError);
            ++k.antallOpprettet;
        }
        API_GeoLocation geo;
        EXPECT_EQ(ACAPI_GeoLocation_GetGeoLocation(&geo), NoError);
        geo.projectLocation.latitude = 59.91;
        EXPECT_EQ(ACAPI_GeoLocation_SetGeoLocation(geo), NoError);
        // Outside the host's undo: two layers and a surface, each journalled.
        const std::pair<API_AttrTypeID, const char*> nye[] = {
            {API_LayerID, "Skarvlin A"}, {API_LayerID, "Skarvlin B"}, {API_MaterialID, "Skarvlin - Hvit"}};
        for (const auto& [type, navn] : nye) {
            const API_AttributeIndex indeks = LagAttributt(type, navn);
            const std::string etikett = type == API_LayerID ? "new layer" : "new material";
            // The last argument, false, means that the action runs only when the import fails.
            // With true it also runs after success, as for layer flags that were changed just for
            // the import.
            k.logg.Registrer(
                etikett,
                [&angret, type = type, indeks, navn = std::string(navn)] {
                    angret.push_back(navn);
                    API_Attr_Head h{};
                    h.typeID = type;
                    h.index = indeks;
                    return ACAPI_Attribute_Delete(h) == NoError;
                },
                false);
        }
        // Theme and geometry number are read from the context when the command fails and end up in
        // both the error event and the log line.
        k.gjeldendeTema = "bygg";
        k.gjeldendeGeometri = 2;
        return APIERR_GENERAL;
    };
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(Standin::Project::FirstDifference(Levende(foer), Levende(host().project.State())), "");
    EXPECT_EQ(angret, (std::vector<std::string>{"Skarvlin - Hvit", "Skarvlin B", "Skarvlin A"}));
    EXPECT_EQ(Siste(),
              "{\"type\": \"error\", \"kode\":\"native\",\"acapi\":-2130313215,\"tema\":\"bygg\","
              "\"geometri\":2,\"modell_endret\":false,\"melding\":\"The native import could not create the "
              "required geometry. Element changes were cancelled.\"}");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(bruk_, std::vector<std::string>{"bygging/feilet/acapi_-2130313215"});
    EXPECT_NE(PluginLogg().find("NATIV IMPORT FEILET: tema=bygg geometri=2 acapi=-2130313215"),
              std::string::npos);
    EXPECT_TRUE(visninger_.empty());
    EXPECT_EQ(fasitAntall_, -1);
}

TEST_F(Importkjoring, PolygonavvisningGirGeometrifeil) {
    for (const GSErrCode kode : {APIERR_BADPOLY, APIERR_IRREGULARPOLY}) {
        // The two polygon codes are reported as geometri, apart from other host errors, which
        // become native; the event still carries the exact code.
        kropp_ = [kode](const LinjeMottaker&, Kontekst&) { return kode; };
        EXPECT_FALSE(Kjor());
        EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "geometri");
        EXPECT_NE(Siste().find("\"acapi\":" + std::to_string(kode) + ","), std::string::npos);
    }
    // An error the body reported itself wins over the run's own report.
    kropp_ = [](const LinjeMottaker& hendelse, Kontekst&) {
        // The first final event is held and what follows is dropped, both the progress line sent
        // after it and the run's own report of APIERR_GENERAL.
        SendHendelse(hendelse, "error", "\"kode\": \"egenskaper\"");
        SendHendelse(hendelse, "progress", "\"antall\": 1");
        return APIERR_GENERAL;
    };
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(Siste(), "{\"type\": \"error\", \"kode\": \"egenskaper\"}");
    EXPECT_EQ(AntallAvType("progress"), 0);
    EXPECT_EQ(Endelige(), 1);
}

TEST_F(Importkjoring, AvbruddUnderKommandoenGirAvbruttImportSomSisteHendelse) {
    BeOmAvbrudd(); // before the run: forgotten when it starts
    int sjekker = 0;
    kropp_ = [&sjekker](const LinjeMottaker&, Kontekst& k) {
        // Traced: checks 1 and 2 find nothing, the second creation sets the request, and check 3
        // stops the loop. That gives 3 checks and 2 texts, and both texts are gone afterwards.
        for (int i = 0; i < 5; ++i) {
            ++sjekker;
            if (k.Avbrutt()) {
                return APIERR_CANCEL;
            }
            if (LagTekst() != NoError) {
                return APIERR_GENERAL;
            }
            ++k.antallOpprettet;
        }
        return NoError;
    };
    host().AtCall("ACAPI_Element_Create", 2, [] { BeOmAvbrudd(); });
    const Standin::ProjectState foer = host().project.State();
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(sjekker, 3);
    EXPECT_EQ(Siste(), "{\"type\": \"error\", \"kode\": \"avbrutt_import\", \"melding\": \"Import cancelled. "
                       "Incomplete element changes were cancelled.\"}");
    EXPECT_FALSE(hendelser_.back().importKjorte);
    EXPECT_FALSE(ImportKjorer());
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(bruk_, std::vector<std::string>{"bygging/avbrutt/"});
    EXPECT_EQ(Standin::Project::FirstDifference(foer, host().project.State()), "");
}

TEST_F(Importkjoring, GeorefFeilRapporteresAvKroppen) {
    kropp_ = nullptr;
    // The step is replaced as a whole because kropp_ is not given georefFeilet. The flag makes the
    // usage code georef, where the returned error alone would give an acapi_ code.
    ImportSteg().kommando = [](const rapidjson::Document&, bool& georefFeilet, const LinjeMottaker& hendelse,
                               bool, Kontekst&) {
        georefFeilet = true;
        SendHendelse(hendelse, "error", "\"kode\": \"georef_laast\"");
        return APIERR_GENERAL;
    };
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(Siste(), "{\"type\": \"error\", \"kode\": \"georef_laast\"}");
    EXPECT_EQ(bruk_, std::vector<std::string>{"bygging/feilet/georef"});
}

TEST_F(Importkjoring, Feilet2dVisningProverFortsatt3dOgGirEtterarbeid) {
    visning2d_ = {"feilet", APIERR_GENERAL};
    kropp_ = [](const LinjeMottaker&, Kontekst& k) {
        ++k.antallOpprettet;
        return LagTekst();
    };
    Visningsvalg valg;
    valg.lag2dVisning = true;
    valg.lag3dVisning = true;
    EXPECT_FALSE(Kjor(valg));
    // The failed 2D view does not stop the 3D one; the order is 2D first, and only the failed
    // view's event has a kode.
    EXPECT_EQ(visninger_, (std::vector<bool>{false, true}));
    std::vector<std::string> visning;
    for (const auto& h : hendelser_) {
        if (LesJsonStreng(h.linje, "type") == "visning") {
            visning.push_back(h.linje);
        }
    }
    EXPECT_EQ(visning,
              (std::vector<std::string>{
                  "{\"type\": \"visning\", \"modus\": \"feilet\", \"navn\": \"Skarvlin 2D\", \"kode\": "
                  "-2130313215}",
                  "{\"type\": \"visning\", \"modus\": \"gjenbrukt\", \"navn\": \"Skarvlin 3D\"}"}));
    EXPECT_EQ(Siste(), kEtterarbeid);
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(fasitAntall_, 1); // the verification file is still written
    // The undo step remains: the command had succeeded, so the elements stay although the run
    // returns false. This outcome sends no usage event, neither ok nor feilet.
    EXPECT_EQ(host().project.undoSteps, std::vector<std::string>{"Importer Skarvlin-kart"});
    EXPECT_TRUE(bruk_.empty());
}

TEST_F(Importkjoring, FeiletFasitGirEtterarbeid) {
    fasitOk_ = false;
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(Siste(), kEtterarbeid);
    EXPECT_EQ(fasitAntall_, 0);

    // The floor plan cannot be selected again for the verification file: it
    // is not written, and the run still restores the saved database.
    fasitOk_ = true;
    fasitAntall_ = -1;
    host().ClearCalls();
    // Counted from ClearCalls: switch 1 selects the floor plan for the command, switch 2 selects
    // it again for the verification file and fails once, and switch 3 goes back to the saved
    // database.
    host().FailCall("ACAPI_Database_ChangeCurrentDatabase", APIERR_GENERAL, 2, 1);
    EXPECT_FALSE(Kjor());
    host().ClearFailures();
    EXPECT_EQ(Siste(), kEtterarbeid);
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(fasitAntall_, -1);
    EXPECT_EQ(host().CallCount("ACAPI_Database_ChangeCurrentDatabase"), 3);
}

TEST_F(Importkjoring, UnntakIEtterarbeidetGirNativMedEndretModell) {
    API_DatabaseInfo snitt = Snitt();
    ASSERT_EQ(ACAPI_Database_ChangeCurrentDatabase(&snitt), NoError);
    const API_DatabaseInfo foer = GjeldendeDatabase();
    kropp_ = [](const LinjeMottaker&, Kontekst& k) {
        ++k.antallOpprettet;
        return LagTekst();
    };
    ImportSteg().fasit = [](const std::string&, const rapidjson::Document&, std::int32_t) -> bool {
        throw std::runtime_error("disk full");
    };
    EXPECT_FALSE(Kjor());
    // The command is already complete when the exception comes, so the report says that the model
    // has changed, unlike the report for an exception thrown by the command itself.
    EXPECT_EQ(Siste(),
              "{\"type\": \"error\", \"kode\":\"native\",\"modell_endret\":true,\"melding\":\"The native "
              "import could not finish. Check the reported model state before retrying.\"}");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_FALSE(hendelser_.back().importKjorte);
    EXPECT_EQ(GjeldendeDatabase(), foer); // the guard put it back
    EXPECT_EQ(host().project.undoSteps, std::vector<std::string>{"Importer Skarvlin-kart"});
}

TEST_F(Importkjoring, FeiletAngringEtterImportGirOpprydding) {
    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Brukerlag", APILay_Hidden);
    std::vector<std::string> kjort;
    kropp_ = [&](const LinjeMottaker&, Kontekst& k) {
        k.logg.Registrer(
            "new layer",
            [&kjort] {
                kjort.push_back("new layer");
                return true;
            },
            false);
        // Registered with true, so this action runs although the command succeeds. It depends on
        // ACAPI_Attribute_Modify, which is set to fail below, and that alone turns a successful
        // import into a clean-up error.
        k.logg.Registrer("layer flags", Angring::Lagflagg(lag, APILay_Hidden), true);
        ++k.antallOpprettet;
        return NoError;
    };
    host().FailCall("ACAPI_Attribute_Modify", APIERR_GENERAL);
    Visningsvalg valg;
    valg.lag2dVisning = true;
    EXPECT_FALSE(Kjor(valg));
    EXPECT_EQ(Siste(),
              "{\"type\":\"error\",\"kode\":\"opprydding\",\"modell_endret\":true,\"melding\":\"Import "
              "cleanup could not be completed. Check the project before retrying.\",\"ressurser\":"
              "[\"layer flags\"]}");
    EXPECT_EQ(AntallAvType("done"), 0);
    EXPECT_EQ(Endelige(), 1);
    EXPECT_TRUE(kjort.empty()); // the new layer stays after a successful command
    // After the failed clean-up the run goes no further: no views, no layer combinations and no
    // usage event.
    EXPECT_TRUE(visninger_.empty());
    EXPECT_TRUE(lagkombValg_.empty());
    EXPECT_TRUE(bruk_.empty());
    EXPECT_NE(PluginLogg().find("Resource compensation failed: layer flags"), std::string::npos);
}

TEST_F(Importkjoring, ToFeiledeDatabasegjenopprettingerGirOppryddingMedEtterarbeidSomAarsak) {
    API_DatabaseInfo snitt = Snitt();
    ASSERT_EQ(ACAPI_Database_ChangeCurrentDatabase(&snitt), NoError);
    // The switches of the run: to the floor plan, to it again for the
    // verification file, back to the section, and the guard's last try.
    host().FailCall("ACAPI_Database_ChangeCurrentDatabase", APIERR_GENERAL, 4);
    kropp_ = [](const LinjeMottaker&, Kontekst& k) {
        ++k.antallOpprettet;
        return NoError;
    };
    // Counting the test's own switch to the section as 1, switches 4 and 5 fail, so neither the
    // run nor its guard gets back to the section. The post-work error is already held when the
    // guard fails, and it is wrapped as aarsak instead of being lost.
    EXPECT_FALSE(Kjor());
    host().ClearFailures();
    EXPECT_EQ(Siste(),
              "{\"type\":\"error\",\"kode\":\"opprydding\",\"modell_endret\":true,\"melding\":\"Import "
              "cleanup could not be completed. Check the project before retrying.\",\"ressurser\":"
              "[\"project database\"],\"aarsak\":{\"type\":\"error\",\"kode\":\"etterarbeid\","
              "\"modell_endret\":true,\"melding\":\"Geometry was imported, but views or verification could "
              "not be completed. The model has changed; do not retry replacement without checking the "
              "imported map.\"}}");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_NE(PluginLogg().find("Could not restore import database"), std::string::npos);
}

TEST_F(Importkjoring, FeiletKommandoSetterDatabasenTilbake) {
    API_DatabaseInfo snitt = Snitt();
    ASSERT_EQ(ACAPI_Database_ChangeCurrentDatabase(&snitt), NoError);
    const API_DatabaseInfo foer = GjeldendeDatabase();
    kropp_ = [](const LinjeMottaker&, Kontekst&) { return APIERR_BADPOLY; };
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "geometri");
    EXPECT_EQ(GjeldendeDatabase(), foer);
}

TEST_F(Importkjoring, FeiletGjenopprettingEtterFeiletKommandoBaererGeometrifeilen) {
    API_DatabaseInfo snitt = Snitt();
    ASSERT_EQ(ACAPI_Database_ChangeCurrentDatabase(&snitt), NoError);
    // The host's second switch is the run's to the floor plan; the third,
    // the guard's way back, fails.
    host().FailCall("ACAPI_Database_ChangeCurrentDatabase", APIERR_GENERAL, 3);
    kropp_ = [](const LinjeMottaker&, Kontekst&) { return APIERR_BADPOLY; };
    EXPECT_FALSE(Kjor());
    host().ClearFailures();
    // modell_endret is false both outside and inside aarsak, since the command was undone and only
    // the database could not be put back. tema is empty and geometri is -1 because the command did
    // not set them.
    EXPECT_EQ(Siste(),
              "{\"type\":\"error\",\"kode\":\"opprydding\",\"modell_endret\":false,\"melding\":\"Import "
              "cleanup could not be completed. Check the project before retrying.\",\"ressurser\":"
              "[\"project database\"],\"aarsak\":{\"type\":\"error\",\"kode\":\"geometri\",\"acapi\":"
              "-2130313111,\"tema\":\"\",\"geometri\":-1,\"modell_endret\":false,\"melding\":\"The native "
              "import could not create the required geometry. Element changes were cancelled.\"}}");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_FALSE(hendelser_.back().importKjorte);
}

TEST_F(Importkjoring, FeiletAngringEtterFeiletKommandoGirOppryddingUtenEndretModell) {
    std::vector<std::string> kjort;
    kropp_ = [&kjort](const LinjeMottaker&, Kontekst& k) {
        k.logg.Registrer(
            "new layer",
            [&kjort] {
                kjort.push_back("new layer");
                return true;
            },
            false);
        k.logg.Registrer(
            "new material",
            [&kjort] {
                // Returning false reports that the undo failed. The older action must still run,
                // and only the label of the failed one goes into ressurser.
                kjort.push_back("new material");
                return false;
            },
            false);
        return APIERR_GENERAL;
    };
    EXPECT_FALSE(Kjor());
    // The journal runs before the run reports the failed command, so the
    // clean-up error has no earlier final event to carry.
    EXPECT_EQ(Siste(),
              "{\"type\":\"error\",\"kode\":\"opprydding\",\"modell_endret\":false,\"melding\":\"Import "
              "cleanup could not be completed. Check the project before retrying.\",\"ressurser\":"
              "[\"new material\"]}");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(kjort, (std::vector<std::string>{"new material", "new layer"}));
    EXPECT_EQ(bruk_, std::vector<std::string>{"bygging/feilet/acapi_-2130313215"});
    EXPECT_NE(PluginLogg().find("Resource compensation failed: new material"), std::string::npos);
}

// In both halves the command fails without sending an event. The run must fill the gap itself, or
// the listener would wait for an end that does not come.
TEST_F(Importkjoring, EnFeiletKjoringUtenEgenRapportFaarLikevelEnEndeligHendelse) {
    // A cancel code that no cancel check reported (passed on from a host call).
    kropp_ = [](const LinjeMottaker&, Kontekst&) { return APIERR_CANCEL; };
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(Siste(), "{\"type\": \"error\", \"kode\": \"avbrutt_import\", \"melding\": \"Import cancelled. "
                       "Incomplete element changes were cancelled.\"}");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(bruk_, std::vector<std::string>{"bygging/avbrutt/"});

    // A georeferencing failure flagged without its error.
    bruk_.clear();
    kropp_ = nullptr;
    ImportSteg().kommando = [](const rapidjson::Document&, bool& georefFeilet, const LinjeMottaker&, bool,
                               Kontekst&) {
        georefFeilet = true;
        return APIERR_GENERAL;
    };
    EXPECT_FALSE(Kjor());
    EXPECT_EQ(Siste(),
              "{\"type\": \"error\", \"kode\":\"native\",\"modell_endret\":false,\"melding\":\"The native "
              "import could not finish. Check the reported model state before retrying.\"}");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(bruk_, std::vector<std::string>{"bygging/feilet/georef"});
}

TEST_F(Importkjoring, UnntakIKroppenRullerTilbakeOgGirNativ) {
    const Standin::ProjectState foer = host().project.State();
    bool angret = false;
    kropp_ = [&angret](const LinjeMottaker&, Kontekst& k) -> GSErrCode {
        // One element and one journal entry are in place before the throw, so the test shows that
        // the host's undo and the journal both run for an exception.
        EXPECT_EQ(LagTekst(), NoError);
        k.logg.Registrer(
            "new layer", [&angret] { return angret = true; }, false);
        throw std::runtime_error("boom");
    };
    EXPECT_FALSE(Kjor());
    EXPECT_TRUE(angret);
    EXPECT_EQ(Siste(),
              "{\"type\": \"error\", \"kode\":\"native\",\"modell_endret\":false,\"melding\":\"The native "
              "import could not finish. Check the reported model state before retrying.\"}");
    EXPECT_FALSE(hendelser_.back().importKjorte);
    EXPECT_EQ(Standin::Project::FirstDifference(foer, host().project.State()), "");
    // The next run starts normally.
    kropp_ = nullptr;
    EXPECT_TRUE(Kjor());
}

TEST_F(Importkjoring, EtasjeLinjetypeOgRyddingGaarTilKommandoen) {
    // Stories at -3.0, 0.5 and -0.5: the first of the two nearest level 0 wins.
    host().project.stories.data = {API_StoryType{0, -3.0, GS::UniString(L"U1")},
                                   API_StoryType{1, 0.5, GS::UniString(L"Plan 1")},
                                   API_StoryType{2, -0.5, GS::UniString(L"U0")}};
    host().project.stories.firstStory = 0;
    host().project.stories.lastStory = 2;
    // Only "Heltrukken linje" is a solid line type by name.
    host().project.FindAttribute(API_LinetypeID, 1)->name = GS::UniString(L"Linje");
    const API_AttributeIndex heltrukken = host().project.AddAttribute(API_LinetypeID, "Heltrukken linje");
    struct Tilfelle {
        const char* etasje;
        const char* linjetype;
        const char* rydd;
        std::int16_t indeks;
        double nivaa;
        API_AttributeIndex ventetLinjetype;
        bool ventetRydd;
    };
    // An etasje object is passed on as given, even index 4, which the project does not have; null
    // or an absent member leads to a search among the stories. Line types 7 and 3 are used as they
    // stand, while 0 and null lead to the search by name.
    const Tilfelle tilfeller[] = {
        {R"({"indeks": -2, "nivaa": 3.5})", "7", "false", -2, 3.5, 7, false},
        {R"({"indeks": 4, "nivaa": 0})", "0", "false", 4, 0.0, heltrukken, false},
        {"null", "null", "false", 1, 0.5, heltrukken, false},
        {"", "3", "true", 1, 0.5, 3, true},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(std::string(t.etasje) + " / " + t.linjetype + " / " + t.rydd);
        Parse(LesFixtur("byggedata-gyldig.json"), dok_);
        Sett(dok_, "/etasje", t.etasje);
        Sett(dok_, "/linjetype_solid", t.linjetype);
        Sett(dok_, "/rydd_forrige", t.rydd);
        Sett(dok_, "/erstatt_ids", R"(["gammel-1"])");
        // Start values that no case expects, so a command that is not called fails the checks;
        // rydd starts as the opposite of the expected value for the same reason.
        std::int16_t indeks = -99;
        double nivaa = -99;
        API_AttributeIndex linjetype = -99;
        bool rydd = !t.ventetRydd;
        ImportSteg().kommando = [&](const rapidjson::Document&, bool&, const LinjeMottaker&, bool ryddForrige,
                                    Kontekst& k) {
            indeks = k.etasjeIndeks;
            nivaa = k.etasjeNivaa;
            linjetype = k.heltrukkenLinjetype;
            rydd = ryddForrige;
            return NoError;
        };
        EXPECT_TRUE(Kjor());
        EXPECT_EQ(indeks, t.indeks);
        EXPECT_EQ(nivaa, t.nivaa);
        EXPECT_EQ(linjetype, t.ventetLinjetype);
        EXPECT_EQ(rydd, t.ventetRydd);
    }
    const std::string logg = PluginLogg();
    const std::string linje = "etasje funnet lokalt (uten Tapir): indeks=1 nivaa=0.500\r\n";
    const auto forste = logg.find(linje);
    ASSERT_NE(forste, std::string::npos) << logg;
    EXPECT_NE(logg.find(linje, forste + 1), std::string::npos); // once for null, once for absent
}

TEST(Hendelsesluse, ForsteEndeligeHoldesOgLeveresSist) {
    std::vector<std::string> ut;
    {
        // The gate lives only in this block. Its destructor delivers the held event, so ut grows
        // from 1 to 2 entries without a call to Lever.
        HendelseSluse sluse([&ut](const std::string& l) { ut.push_back(l); });
        sluse.Motta("{\"type\":\"progress\",\"n\":1}");
        sluse.Motta("{\"type\":\"done\",\"n\":2}");
        sluse.Motta("{\"type\":\"progress\",\"n\":3}");
        sluse.Motta("{\"type\":\"error\",\"n\":4}");
        EXPECT_EQ(ut.size(), 1u);
        LagOppryddingsfeil(sluse, false, {}); // an empty list changes nothing
        EXPECT_EQ(sluse.Holdt(), "{\"type\":\"done\",\"n\":2}");
    }
    EXPECT_EQ(ut,
              (std::vector<std::string>{"{\"type\":\"progress\",\"n\":1}", "{\"type\":\"done\",\"n\":2}"}));

    ut.clear();
    HendelseSluse sluse([&ut](const std::string& l) { ut.push_back(l); });
    sluse.Motta("not json");
    // No event is held, so nothing is sent, but the gate is closed from here on: the progress line
    // and the clean-up error that follow are both ignored. The line that was not JSON had already
    // passed straight through.
    sluse.Lever();
    sluse.Motta("{\"type\":\"progress\"}");
    LagOppryddingsfeil(sluse, true, {"new layer"}); // after delivery: nothing
    sluse.Lever();
    EXPECT_EQ(ut, std::vector<std::string>{"not json"});
}

TEST(Hendelsesluse, OppryddingErstatterOgBaererAarsak) {
    std::vector<std::string> ut;
    HendelseSluse sluse([&ut](const std::string& l) { ut.push_back(l); });
    // With no event held, the error has no aarsak. Labels are listed as given, duplicates
    // included, so two failed undo actions show as two.
    LagOppryddingsfeil(sluse, false, {"property definition", "property definition"});
    EXPECT_EQ(sluse.Holdt(),
              "{\"type\":\"error\",\"kode\":\"opprydding\",\"modell_endret\":false,\"melding\":\"Import "
              "cleanup could not be completed. Check the project before retrying.\",\"ressurser\":"
              "[\"property definition\",\"property definition\"]}");
    // A copy, since the next call replaces the held text. The second error then carries the first
    // one whole as aarsak, and only the outer one is sent.
    std::string forrige = sluse.Holdt();
    LagOppryddingsfeil(sluse, false, {"project database"});
    EXPECT_NE(sluse.Holdt().find(",\"aarsak\":" + forrige + "}"), std::string::npos);
    sluse.Lever();
    ASSERT_EQ(ut.size(), 1u);
    EXPECT_EQ(LesJsonStreng(ut[0], "kode"), "opprydding");
}

TEST(Faseprofil, ToDesimalerIKjeveordenUansettLocale) {
    const std::map<std::string, double> tider = {
        {"lagkombinasjoner", 0.0213}, {"attributter", 0.04}, {"fasit", 0.305}, {"views", 0.1}};
    const char* forrige = std::setlocale(LC_ALL, nullptr);
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale changes.
    const std::string lagret = forrige != nullptr ? forrige : "C";
    // German writes a decimal comma, which would break the JSON if the numbers followed the
    // locale.
    ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr);
    // 0.305 has no exact double and is stored just below that value, so it rounds to 0.30; 0.1 is
    // padded to two decimals. The order is that of the map's sorted keys.
    EXPECT_EQ(TallkartSomJson(tider),
              "{\"attributter\": 0.04, \"fasit\": 0.30, \"lagkombinasjoner\": 0.02, \"views\": 0.10}");
    std::setlocale(LC_ALL, lagret.c_str());
    EXPECT_EQ(TallkartSomJson({}), "{}");
}

} // namespace
