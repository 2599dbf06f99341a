// The verification file: its exact layout after a real import, what it
// counts and what makes its verdict false.
#include "ImportBodyFixtur.hpp"

#include "NativeImport/Importfasit.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Json.hpp"

#include "ArchicadHost/Errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace ImportTest;

// The base constructor runs first and puts in a stub for the verification step that records its
// arguments and returns true. The reset here takes that stub out again, so imports in these tests
// write and judge a real file.
class Fasit : public Byggeimport {
protected:
    // Every step the production one, the verification file's writer included.
    Fasit() { TilbakestillImportsteg(); }

    std::wstring Fil() const { return data_.Fil(L"local\\Skarvlin\\siste-import-fasit.json"); }
    std::string Innhold() const { return TestSupport::LesFil(Fil()); }

    // A column tagged for `pakke`, noted as made by this run.
    API_Guid Laget(const std::string& pakke, bool merke = true, API_ElemTypeID type = API_ColumnID) {
        const API_Guid guid = MerketElement(pakke, 1, type, merke);
        // MerketElement puts the element in the project but does not note it here. Being in this
        // set is what makes an element count as created by the run.
        opprettedeElementer.insert(guid);
        return guid;
    }
    // Calls the writer directly, without an import, so a test chooses the elements and the
    // expected count itself. The default `{}` has no total_geometrier.
    bool Skriv(const std::string& pakke, std::int32_t forventet, const std::string& byggedata = "{}") {
        rapidjson::Document d;
        d.Parse(byggedata.c_str());
        return SkrivImportfasit(pakke, d, forventet);
    }
};

// The whole text is compared, so key order, indentation and the final newline are fixed too.
// Layers come out sorted by name, not in the imported order Vann, Veg, Bygg. One of the two meshes
// counts as relief: the road, whose corners lie at 1.5, 2, 2 and 3. The morph counts per type and
// per layer but not in the mesh figures.
TEST_F(Fasit, ARealImportWritesTheFileInItsExactLayout) {
    const std::string dok = Dokument(
        "kart-1",
        {Instruksjon("mesh", "flate_2_5d", "vann", "Skarvlin Vann",
                     {Geometri(R"({"vanntype":"innsjo","hoyde":5})", kKvadrat)}),
         Instruksjon("mesh", "flate_2_5d", "veg", "Skarvlin Veg",
                     {Geometri("{}", "[[0,0,1.5],[10,0,2],[10,10,2],[0,10,3],[0,0,1.5]]")}),
         Instruksjon("morph", "kropp_bygg", "bygg", "Skarvlin Bygg",
                     {Geometri(R"({"byggnr":"7"})", "[[0,0,6],[10,0,6],[10,10,6],[0,10,6],[0,0,6]]")})},
        "\"total_geometrier\": 3");
    ASSERT_TRUE(Kjor(dok)) << Siste();
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 3, \"kilde\": \"native\"}");
    EXPECT_EQ(Innhold(), "{\n"
                         "  \"kontroll_ok\": true,\n"
                         "  \"pakke_id\": \"kart-1\",\n"
                         "  \"kontrakt_total\": 3,\n"
                         "  \"fasit_versjon\": 2,\n"
                         "  \"omfang\": \"import\",\n"
                         "  \"native_forventet\": 3,\n"
                         "  \"elementer_totalt\": 3,\n"
                         "  \"mesh_med_relieff\": 1,\n"
                         "  \"mesh_med_3d\": 2,\n"
                         "  \"mesh_uten_3d\": 0,\n"
                         "  \"per_type\": {\n"
                         "    \"mesh\": 2,\n"
                         "    \"morph\": 1\n"
                         "  },\n"
                         "  \"per_lag\": {\n"
                         "    \"Skarvlin Bygg\": 1,\n"
                         "    \"Skarvlin Vann\": 1,\n"
                         "    \"Skarvlin Veg\": 1\n"
                         "  }\n"
                         "}\n");
    EXPECT_NE(PluginLogg().find("fasit: verified 3 elements"), std::string::npos);

    // The same package again: only this run's elements count.
    ASSERT_TRUE(Kjor(Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "vann", "Skarvlin Vann",
                                                     {Geometri(R"({"hoyde":5})", kKvadrat)})})))
        << Siste();
    // The first run made three elements with the same package id, yet the count is 1 and not 4.
    EXPECT_NE(Innhold().find("\"elementer_totalt\": 1,"), std::string::npos) << Innhold();
    EXPECT_NE(Innhold().find("\"kontroll_ok\": true,"), std::string::npos);
    // A missing contract total is written as -1 and does not by itself turn the verdict false, as
    // the line above shows.
    EXPECT_NE(Innhold().find("\"kontrakt_total\": -1,"), std::string::npos) << "no total_geometrier";
}

TEST_F(Fasit, TheAfterWorkReportsCombinationsAndViewsAndAReimportReusesThem) {
    // The option further down names this combination, so it has to exist before the run.
    host().project.AddAttribute(API_LayerCombID, "Plan");
    Visningsvalg valg;
    valg.lag2dVisning = true;
    valg.lag3dVisning = true;
    valg.lagkombinasjoner = R"({"Plan": "3d"})";
    const std::string dok = Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "vann", "Skarvlin Vann",
                                                            {Geometri(R"({"hoyde":5})", kKvadrat)})});
    // Keeps just the after-work lines, in the order they were reported, so progress and final
    // lines do not disturb the comparison.
    const auto etterarbeid = [this] {
        std::vector<std::string> ut;
        for (const auto& linje : Linjer()) {
            const std::string type = LesJsonStreng(linje, "type");
            if (type == "lagkomb" || type == "visning") {
                ut.push_back(linje);
            }
        }
        return ut;
    };
    // Both passes run in the same project with no reset between them. The first therefore reports
    // the views as `opprettet`, and the second finds them and reports `gjenbrukt`.
    for (const char* modus : {"opprettet", "gjenbrukt"}) {
        TestSupport::SkrivFil(mappe_.Fil(L"byggedata.json"), dok);
        // Kjor would pass default view options, so this test calls KjorFraFil itself and must do
        // Kjor's preparation too. Without the clearing, the second pass would also see the first
        // pass's lines.
        linjer_.clear();
        ASSERT_TRUE(SkarvlinUtforer::KjorFraFil(
            mappe_.Fil(L"byggedata.json"), [this](const std::string& l) { linjer_.push_back(l); }, valg))
            << Siste();
        // The vector comparison fixes the order as well: the combination first, then the 2D view,
        // then the 3D view. The `renset` count is 1 in both passes.
        EXPECT_EQ(etterarbeid(),
                  (std::vector<std::string>{
                      "{\"type\": \"lagkomb\", \"vist_i\": [\"Plan\"], \"renset\": 1}",
                      std::string("{\"type\": \"visning\", \"modus\": \"") + modus + "\", \"navn\": \"Skarvlin 2D\"}",
                      std::string("{\"type\": \"visning\", \"modus\": \"") + modus + "\", \"navn\": \"Skarvlin 3D\"}"}))
            << modus;
    }
    EXPECT_EQ(host().project.currentDatabase, 0u) << "the run goes back to the floor plan after the views";
}

TEST_F(Fasit, AMeshWithout3DFacesFailsTheImportsAfterWork) {
    // As a signed 32-bit number 0x81060042 is -2130313150, which is the value the log line below
    // must show.
    host().FailCall("ACAPI_Element_Get3DInfo", static_cast<GSErrCode>(0x81060042u));
    EXPECT_FALSE(Kjor(Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "vann", "Skarvlin Vann",
                                                      {Geometri("{}", kKvadrat)})})));
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "etterarbeid");
    // The import fails, but the file is still written and carries the false verdict, so the cause
    // can be read from it afterwards.
    EXPECT_NE(Innhold().find("\"kontroll_ok\": false,"), std::string::npos) << Innhold();
    EXPECT_NE(Innhold().find("\"mesh_uten_3d\": 1,"), std::string::npos);
    EXPECT_NE(PluginLogg().find("NATIV MESH: missing 3D faces; error=-2130313150 guid="), std::string::npos)
        << PluginLogg();
    EXPECT_NE(PluginLogg().find("fasit: incomplete 1 elements"), std::string::npos);
}

// The verdict comes from two separate demands: the count must equal the expected one, and no noted
// element may lack this package's tag. The table breaks them one at a time.
TEST_F(Fasit, TheVerdictNeedsEveryCreatedElementTaggedForThisPackageAndTheCountRight) {
    struct Tilfelle {
        const char* hva;
        std::function<void()> oppsett;
        std::int32_t forventet;
        bool ok;
    };
    // With another package's tag or a lost tag, one element still matches the expected 1, but the
    // second noted element makes the verdict false. The earlier import's element carries the right
    // tag but is not in the set, so it is ignored. The wall is noted and tagged, yet its kind is
    // left out of the count, which stays 1.
    const Tilfelle tilfeller[] = {
        {"two tagged columns", [&] { Laget("kart-1"), Laget("kart-1"); }, 2, true},
        {"one short", [&] { Laget("kart-1"); }, 2, false},
        {"another package's tag", [&] { Laget("kart-1"), Laget("kart-2"); }, 1, false},
        {"a lost tag", [&] { Laget("kart-1"), Laget("kart-1", false); }, 1, false},
        {"an earlier import's element", [&] { Laget("kart-1"), MerketElement("kart-1"); }, 1, true},
        {"a kind that is not checked", [&] { Laget("kart-1"), Laget("kart-1", true, API_WallID); }, 1, true},
        {"a mesh without a polygon", [&] { Laget("kart-1", true, API_MeshID); }, 1, false},
        {"nothing, nothing expected", [] {}, 0, true},
        {"nothing, one expected", [] {}, 1, false},
    };
    for (const Tilfelle& t : tilfeller) {
        // Both the project and the set are emptied, otherwise elements from one case would be
        // judged in the next.
        host().project.CurrentDatabase().elements.clear();
        opprettedeElementer.clear();
        t.oppsett();
        EXPECT_EQ(Skriv("kart-1", t.forventet), t.ok) << t.hva;
        // The return value and the verdict in the file must agree, so both are checked.
        EXPECT_NE(Innhold().find(std::string("\"kontroll_ok\": ") + (t.ok ? "true," : "false,")), std::string::npos)
            << t.hva << "\n"
            << Innhold();
    }
}

// The quotes in the package id must be escaped in the output. Empty maps keep their opening and
// closing braces on separate lines, and a contract total of 0 stays 0 instead of becoming the -1
// used for a missing one.
TEST_F(Fasit, NothingCreatedGivesEmptyMaps) {
    EXPECT_TRUE(Skriv("kart-\"1\"", 0, R"({"total_geometrier": 0})"));
    EXPECT_EQ(Innhold(), "{\n"
                         "  \"kontroll_ok\": true,\n"
                         "  \"pakke_id\": \"kart-\\\"1\\\"\",\n"
                         "  \"kontrakt_total\": 0,\n"
                         "  \"fasit_versjon\": 2,\n"
                         "  \"omfang\": \"import\",\n"
                         "  \"native_forventet\": 0,\n"
                         "  \"elementer_totalt\": 0,\n"
                         "  \"mesh_med_relieff\": 0,\n"
                         "  \"mesh_med_3d\": 0,\n"
                         "  \"mesh_uten_3d\": 0,\n"
                         "  \"per_type\": {\n"
                         "  },\n"
                         "  \"per_lag\": {\n"
                         "  }\n"
                         "}\n");
}

// 2147483647 is the largest value that fits, and one more gives -1. A real number such as 2.0 is
// refused even though it is whole, and so is a number in quotes. An array as the root has no
// members to look in and also gives -1.
TEST_F(Fasit, TheContractTotalIsAThirtyTwoBitIntegerOrMinusOne) {
    const std::pair<const char*, const char*> tilfeller[] = {
        {R"({"total_geometrier": 2147483647})", "2147483647"},
        {R"({"total_geometrier": -5})", "-5"},
        {R"({"total_geometrier": 2147483648})", "-1"},
        {R"({"total_geometrier": 2.0})", "-1"},
        {R"({"total_geometrier": "3"})", "-1"},
        {R"([1])", "-1"},
    };
    for (const auto& [byggedata, ventet] : tilfeller) {
        // The verdict is not of interest here, so the return value is ignored.
        Skriv("kart-1", 0, byggedata);
        EXPECT_NE(Innhold().find(std::string("\"kontrakt_total\": ") + ventet + ",\n"), std::string::npos)
            << byggedata << "\n"
            << Innhold();
    }
}

TEST_F(Fasit, UnreadableElementsOrLayersMakeTheVerdictFalse) {
    for (const char* kall : {"ACAPI_Element_GetElemList", "ACAPI_Element_GetHeader", "ACAPI_Attribute_Get",
                             "ACAPI_Element_GetUserData"}) {
        host().project.CurrentDatabase().elements.clear();
        opprettedeElementer.clear();
        Laget("kart-1");
        // Shows that the setup passes when nothing fails, so the false verdict below can be put
        // down to the failing call.
        ASSERT_TRUE(Skriv("kart-1", 1)) << "readable";
        // The calls of the readable write above must not count, since the failure is placed by
        // call number.
        host().ClearCalls();
        // The fourth list is the columns'.
        host().FailCall(kall, APIERR_GENERAL, std::string(kall) == "ACAPI_Element_GetElemList" ? 4 : 1, 1);
        EXPECT_FALSE(Skriv("kart-1", 1)) << kall;
        // A failure left in place could spoil the readable check of the next round.
        host().ClearFailures();
    }
}

TEST_F(Fasit, AFailedWriteIsReportedAsIncomplete) {
    // Opening a path that is a folder for writing fails. With nothing created and nothing expected
    // the verdict would otherwise be true, so the false result comes from the write alone.
    std::filesystem::create_directories(Fil()); // a folder where the file goes
    EXPECT_FALSE(Skriv("kart-1", 0));
    EXPECT_NE(PluginLogg().find("fasit: incomplete 0 elements"), std::string::npos) << PluginLogg();
}

} // namespace
