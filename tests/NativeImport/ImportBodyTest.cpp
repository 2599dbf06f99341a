// Whole imports through KjorFraFil with the production steps against the
// stand-in host: what each kind of build instruction becomes, the
// regulariser path, the clean-up of earlier imports, and that every failing
// host call leaves the project as it was with every host allocation given back.
#include "ImportBodyFixtur.hpp"

#include "ArchicadHost/Host.hpp"
#include "NativeImport/Kartmerke.hpp"
#include "Shared/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ImportTest;
using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

// Each geometry becomes its own mesh here, so three instructions with 2, 1 and 3 geometries give a
// total of 6. The elements keep the document's order, which lets the table further down be matched
// by position.
TEST_F(Byggeimport, VannVolumOgFlateBlirMesherMedSineHoyderOgFlater) {
    const std::string dok = Dokument(
        "kart-1",
        {Instruksjon("mesh", "flate_2_5d", "vann", "Skarvlin Vann",
                     {Geometri(R"({"vanntype":"innsjo","hoyde":5,"takgeometri":""})", kKvadrat),
                      Geometri(R"({"vanntype":"sjo"})", kKvadrat)}),
         Instruksjon("volum", "volum_bygg", "volum", "Skarvlin Volum",
                     {Geometri(R"({"base_z":2,"hoyde":3,"penn":4.9,"fyll_penn":2,"fylltype":"Solid Fill"})",
                               kKvadrat)}),
         Instruksjon(
             "mesh", "flate_2_5d", "veg", "Skarvlin ANGSYKKEL",
             {Geometri(R"({"linjetype":"Dashed Line"})", "[[0,0,1.5],[10,0,2],[10,10],[0,10,3],[0,0,1.5]]"),
              Geometri(R"({"cad_lag":"Skarvlin angsykkel"})", kKvadrat),
              Geometri(R"({"overflate":"Glass"})", kKvadrat)})});
    ASSERT_TRUE(Kjor(dok)) << Siste();
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 6, \"kilde\": \"native\"}");
    EXPECT_EQ(Endelige(), 1);
    const auto elementer = Elementer();
    ASSERT_EQ(elementer.size(), 6u);
    for (const auto* e : elementer) {
        EXPECT_EQ(e->element.header.typeID, API_MeshID);
        EXPECT_EQ(e->userData.dataVersion, 1);
        EXPECT_EQ(e->userData.platformSign, 0x5757);
        // The tag is SK1, a zero byte and the package name. The length is passed explicitly, 3 + 1
        // + 6 = 10, because a string built from the literal alone would stop at the zero byte.
        EXPECT_EQ(e->userData.bytes, std::string("SK1\0kart-1", 10));
        EXPECT_TRUE(e->classifications.empty()) << "no map facts, no classification";
        EXPECT_DOUBLE_EQ(e->element.mesh.level, 0.0);
        EXPECT_FALSE(e->element.mesh.materialsChained);
        EXPECT_TRUE(e->element.mesh.smoothRidges);
        EXPECT_EQ(e->element.mesh.showLines, 0);
    }
    EXPECT_TRUE(host().project.properties.groups.empty()) << "no map facts: no property group";

    struct Ventet {
        const char* lag;
        double hoyde;      // of the points without their own
        double skirtLevel; // minus the bottom
        Int16 skirt;
        const char* topp;
        const char* side;
    };
    // Worked heights: water given at 5 is drawn at 5.1 with its bottom at 4.7; water without a
    // height stands at 0.1 with its bottom at -1.0. The volume reaches 2 + 3 = 5.0 and its bottom
    // is 1.0, one metre under base_z. The two layer names that differ only in letter case expect
    // different surfaces, so the case of those texts matters.
    const Ventet ventet[] = {
        {"Skarvlin Vann", 5.1, -4.7, 1, "Skarvlin - Vann", "Skarvlin - Vann"},
        {"Skarvlin Vann", 0.1, 1.0, 1, "Skarvlin - Vann", "Skarvlin - Vann"},
        {"Skarvlin Volum", 5.0, -1.0, 1, "Skarvlin - Takflate", "Skarvlin - Hvit"},
        {"Skarvlin ANGSYKKEL", 1.5, -1.5, 3, "Skarvlin - Asfalt lys", "Skarvlin - Asfalt lys"},
        {"Skarvlin angsykkel", 0.0, 0.0, 3, "Skarvlin - Asfalt", "Skarvlin - Asfalt"},
        {"Skarvlin ANGSYKKEL", 0.0, 0.0, 3, "Glass", "Glass"},
    };
    for (std::size_t i = 0; i < elementer.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = *elementer[i];
        const auto& m = e.element.mesh;
        EXPECT_EQ(Lagnavn(e.element.header.layer), ventet[i].lag);
        EXPECT_EQ(m.skirt, ventet[i].skirt);
        EXPECT_NEAR(m.skirtLevel, ventet[i].skirtLevel, 1e-9);
        EXPECT_TRUE(m.topMat.overridden);
        EXPECT_EQ(Flatenavn(m.topMat.attributeIndex), ventet[i].topp);
        EXPECT_TRUE(m.sideMat.overridden && m.botMat.overridden);
        EXPECT_EQ(Flatenavn(m.sideMat.attributeIndex), ventet[i].side);
        EXPECT_EQ(Flatenavn(m.botMat.attributeIndex), ventet[i].side);
        // Six entries for a ring of five points: the memo's arrays count from 1, so entry 0 is a
        // placeholder, and the closing point is stored as well.
        ASSERT_EQ(e.memo.meshPolyZ.size(), 6u);
        // The fourth mesh has its own height at four of its five points, so no single expected
        // height fits it; its whole array is compared after the loop.
        if (i != 3) {
            for (std::size_t p = 1; p < 6; ++p) {
                EXPECT_NEAR(e.memo.meshPolyZ[p], ventet[i].hoyde, 1e-9);
            }
        }
    }
    // Points with a height keep it; the others stand at the lowest given one.
    EXPECT_EQ(elementer[3]->memo.meshPolyZ, (GS::Array<double>{0.0, 1.5, 2.0, 1.5, 3.0, 1.5}));
    EXPECT_EQ(Linjetypenavn(elementer[3]->element.mesh.ltypeInd), "Dashed Line");
    EXPECT_EQ(Linjetypenavn(elementer[0]->element.mesh.ltypeInd), "Solid Line") << "the solid line type";
    // Pens and cover fill of the volume; the defaults stay elsewhere.
    EXPECT_EQ(elementer[2]->element.mesh.contPen, 4);
    // penn is given as 4.9 and is cut to 4, not rounded to 5; the contour and the level lines
    // share that pen.
    EXPECT_EQ(elementer[2]->element.mesh.levelPen, 4);
    EXPECT_TRUE(elementer[2]->element.mesh.coverFill);
    EXPECT_EQ(elementer[2]->element.mesh.coverFillPen, 2);
    EXPECT_EQ(Fyllnavn(elementer[2]->element.mesh.coverFillType), "Solid Fill");
    EXPECT_EQ(elementer[0]->element.mesh.contPen, API_MeshType{}.contPen);
    EXPECT_FALSE(elementer[0]->element.mesh.coverFill);

    // Every standard surface exists once, and the layers are the instructions'.
    for (const char* navn :
         {"Skarvlin - Hvit", "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v 3", "Skarvlin - Jord"}) {
        // No geometry in this document asks for Bark or Jord, yet both must exist: the standard
        // surfaces are made as a set and not on demand.
        EXPECT_NE(FinnAttributtIProsjekt(API_MaterialID, navn), nullptr) << navn;
    }
    const auto* vann = FinnAttributtIProsjekt(API_MaterialID, "Skarvlin - Vann");
    ASSERT_NE(vann, nullptr);
    EXPECT_NEAR(vann->material.surfaceRGB.f_blue, 0.72, 1e-12);
    EXPECT_EQ(vann->material.transpPc, 40);
    EXPECT_EQ(vann->material.ambientPc, 88);
    EXPECT_EQ(vann->material.specularRGB, (API_RGBColor{1.0, 1.0, 1.0}));
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
    // The single entry means that the six meshes share one undo step, so the user can take the
    // whole import back at once.
    EXPECT_EQ(host().project.undoSteps, std::vector<std::string>{"Importer Skarvlin-kart"});
}

// Polygons with the same byggnr are gathered into one morph, so two geometries give a total of 1.
// The direction of a face decides its surface: the roof's normal is vertical and gives the roof
// surface, the wall's is horizontal and gives the white one.
TEST_F(Byggeimport, EnBygningBlirEnMorphMedVeggOgTakSkiltPaaNormalen) {
    // A roof at 6 m over the square and the wall along its south side.
    const std::string tak = "[[0,0,6],[10,0,6],[10,10,6],[0,10,6],[0,0,6]]";
    const std::string vegg = "[[0,0,0],[10,0,0],[10,0,6],[0,0,6],[0,0,0]]";
    const std::string dok = Dokument(
        "kart-1",
        {Instruksjon(
            "morph", "kropp_bygg", "bygg", "Skarvlin Bygg",
            {Geometri(
                 R"({"byggnr":"7","takgeometri":"saltak","byggeaar":"1962","hoyde":6,"bruksformaal":"bolig"})",
                 tak),
             Geometri(R"({"byggnr":"7","cad_lag":"Skarvlin Hus","takgeometri":"flatt"})", vegg)})});
    ASSERT_TRUE(Kjor(dok)) << Siste();
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 1, \"kilde\": \"native\"}");
    const auto elementer = Elementer();
    ASSERT_EQ(elementer.size(), 1u);
    const auto& e = *elementer[0];
    EXPECT_EQ(e.element.header.typeID, API_MorphID);
    EXPECT_EQ(Lagnavn(e.element.header.layer), "Skarvlin Hus") << "the building's last polygon decides";
    // Counted by hand: two rings of 4 corners share (0,0,6) and (10,0,6), which gives 4 + 4 - 2 =
    // 6 vertices. They also share the side between those corners, which gives 4 + 4 - 1 = 7 edges.
    // The closing points add neither.
    const auto& kropp = e.memo.morphBody;
    ASSERT_EQ(kropp.faces.size(), 2u);
    EXPECT_EQ(kropp.vertices.size(), 6u) << "the two shared corners are one vertex each";
    EXPECT_EQ(kropp.edges.size(), 7u) << "the shared side is one edge";
    EXPECT_EQ(Flatenavn(kropp.faces[0].material.attributeIndex), "Skarvlin - Takflate");
    EXPECT_EQ(Flatenavn(kropp.faces[1].material.attributeIndex), "Skarvlin - Hvit");
    EXPECT_EQ(e.userData.bytes, std::string("SK1\0kart-1", 10));
    // The first polygon's facts, as strings; the number is not written.
    EXPECT_EQ(Egenskap(e, "Takform"), "saltak");
    // The second polygon says flatt for the same building, so reading saltak shows that the facts
    // come from the first polygon, while the layer came from the last one.
    EXPECT_EQ(Egenskap(e, "Byggeaar"), "1962");
    EXPECT_EQ(Egenskap(e, "Formaal"), "bolig");
    EXPECT_EQ(Egenskap(e, "Hoyde_m"), "");
    EXPECT_EQ(Egenskap(e, "Hoydekilde"), "");
    ASSERT_EQ(e.classifications.size(), 1u);
    EXPECT_EQ(Klassifikasjonsid(e.classifications[0].second), "map-feature");
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
    EXPECT_NE(
        PluginLogg().find("Map element has no template classification; assigning Skarvlin classification"),
        std::string::npos);
}

// Progress is sent for each 100 geometries and again when an instruction ends, so 250 gives 100,
// 100 and 50, with ferdig true on the last. antall holds the size of the batch, not a running sum.
TEST_F(Byggeimport, HendelseneFolgerFilrekkefolgen) {
    std::vector<std::string> mange;
    for (int i = 0; i < 250; ++i) {
        mange.push_back(Geometri("{}", kKvadrat));
    }
    const std::string dok =
        Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "flater", "Skarvlin Flate", mange),
                            Instruksjon("mesh", "flate_2_5d", "tom", "Skarvlin Flate", {})});
    ASSERT_TRUE(Kjor(dok)) << Siste();
    std::vector<std::string> bygging;
    for (const auto& linje : Linjer()) {
        const std::string type = LesJsonStreng(linje, "type");
        if (type == "task" || type == "progress") {
            bygging.push_back(linje);
        }
    }
    // An instruction without geometries still opens with a task line and closes with a progress
    // line of 0 and ferdig true, so a listener that counts tasks sees it finish.
    const std::vector<std::string> ventet = {
        "{\"type\": \"task\", \"status\": \"start\", \"tema\": \"flater\", \"native\": \"mesh\", \"total\": "
        "250}",
        "{\"type\": \"progress\", \"antall\": 100, \"behandlet\": 100, \"ferdig\": false}",
        "{\"type\": \"progress\", \"antall\": 100, \"behandlet\": 100, \"ferdig\": false}",
        "{\"type\": \"progress\", \"antall\": 50, \"behandlet\": 50, \"ferdig\": true}",
        "{\"type\": \"task\", \"status\": \"start\", \"tema\": \"tom\", \"native\": \"mesh\", \"total\": 0}",
        "{\"type\": \"progress\", \"antall\": 0, \"behandlet\": 0, \"ferdig\": true}",
    };
    EXPECT_EQ(bygging, ventet);
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 250, \"kilde\": \"native\"}");
}

// An outline the host refuses (10 x 10 at height 1, crossing itself once in
// its middle) is built from the regulariser's parts, one mesh each, the new
// vertex where the sides cross at the height of its sides.
TEST_F(Byggeimport, EtAvvistOmrissBygesFraRegulariseringensDeler) {
    // The sides (0,0)-(10,10) and (10,0)-(0,10) cross at (5,5), which leaves two triangles with
    // that point as a common corner. The given heights are all 1, so the made corner gets 1 as
    // well.
    const std::string sloyfe = "[[0,0,1],[10,10,1],[10,0,1],[0,10,1],[0,0,1]]";
    const std::string dok = Dokument(
        "kart-1", {Instruksjon("mesh", "flate_2_5d", "flate", "Skarvlin Flate", {Geometri("{}", sloyfe)})});
    ASSERT_TRUE(Kjor(dok)) << Siste();
    auto elementer = Elementer();
    ASSERT_EQ(elementer.size(), 2u);
    for (const auto* e : elementer) {
        EXPECT_EQ(e->memo.coords.size(), 5u) << "a triangle, closed";
        EXPECT_EQ(e->memo.meshPolyZ, (GS::Array<double>{0.0, 1.0, 1.0, 1.0, 1.0}));
        EXPECT_EQ(Lagnavn(e->element.header.layer), "Skarvlin Flate");
        EXPECT_EQ(e->userData.bytes, std::string("SK1\0kart-1", 10));
    }
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 2, \"kilde\": \"native\"}");
    EXPECT_NE(PluginLogg().find("NATIV MESH: regulariserte deler=2"), std::string::npos);
    EXPECT_NE(PluginLogg().find("NATIV MESH: 2 deler bygget; tema=flate geometri=0"), std::string::npos);
    EXPECT_EQ(host().OutstandingAllocations(), 0u);

    struct Sak {
        const char* navn;
        int deler;
        bool nyttHjorne; // a vertex the regulariser made, at (5, 0)
        double avvik;    // the height of the ring's far end of that side
        bool bygget;
    };
    // The regulariser is replaced in each case, so the parts it hands back are known exactly. What
    // decides the outcome is whether there is at least one part and whether a made vertex has one
    // clear height; two equal parts are simply two meshes.
    const Sak saker[] = {
        {"no result", 0, false, 0.0, false},
        {"two results", 2, false, 0.0, true},
        {"a new vertex on one side", 1, true, 0.0, true},
        {"a new vertex where two sides disagree", 1, true, 0.002, false},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        host().Reset();
        FyllTabell();
        host().modelTools.regularizer = [&sak](const API_RegularizedPoly& inn,
                                               GS::Array<API_RegularizedPoly>& ut) {
            API_RegularizedPoly del;
            // Entry 0 of these arrays is a placeholder, and pends says that the only contour ends
            // at entry 6. A vertexID of 0 marks a vertex the regulariser made; other values point
            // to the original vertex whose height is reused. (5,0) is labelled either 0 or 2, and
            // with 2 it takes the height of (10,0).
            del.coords = {{}, {0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
            del.pends = {0, 6};
            del.vertexIDs = {0, 1, sak.nyttHjorne ? 0 : 2, 2, 3, 4, 5};
            (void)inn;
            for (int i = 0; i < sak.deler; ++i) {
                ut.push_back(del);
            }
            return NoError;
        };
        // Heights 0 and 2 along the south side, so (5, 0) lies at 1; a second
        // ring side through (5, 0) disagrees by `avvik`.
        const std::string ring = "[[0,0,0],[10,0,2],[10,10,2],[0,10,2],[0,0,0]]";
        std::string dok2 = Dokument(
            "kart-1", {Instruksjon("mesh", "flate_2_5d", "flate", "Skarvlin Flate", {Geometri("{}", ring)})});
        // The hole's side from (4,0) to (6,0) lies at 1.002, where the ring's south side gives 2 *
        // 5/10 = 1.0. The made vertex (5,0) is on both, and a gap of 0.002 is already too large to
        // choose one height. avvik only switches the hole on; the height itself is written in the
        // text.
        if (sak.avvik != 0.0) {
            // A hole whose side runs through (5, 0) too, at another height.
            dok2 = Dokument(
                "kart-1",
                {Instruksjon("mesh", "flate_2_5d", "flate", "Skarvlin Flate",
                             {Geometri("{}", ring, "[[[4,0,1.002],[6,0,1.002],[5,1,1],[4,0,1.002]]]")})});
        }
        const auto foer = ProsjektNaa();
        // The host refuses the polygon as it is given.
        host().FailCall("ACAPI_Element_Create", APIERR_IRREGULARPOLY, 1, 1);
        EXPECT_EQ(Kjor(dok2), sak.bygget) << Siste();
        EXPECT_EQ(host().OutstandingAllocations(), 0u);
        if (sak.bygget) {
            elementer = Elementer();
            ASSERT_EQ(elementer.size(), static_cast<std::size_t>(sak.deler));
            for (const auto* e : elementer) {
                // Entry 2 is (5,0). As a made vertex it lies halfway between heights 0 and 2 and
                // gets 1.0; labelled as original vertex 2 it gets that corner's 2.0.
                EXPECT_NEAR(e->memo.meshPolyZ[2], sak.nyttHjorne ? 1.0 : 2.0, 1e-9) << "interpolated on its side";
            }
            continue;
        }
        EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "geometri");
        // This is the value of APIERR_BADPOLY, not the APIERR_IRREGULARPOLY injected above: the
        // event reports that the geometry gave no element, not what the first attempt answered.
        EXPECT_EQ(Siste().find("\"acapi\":-2130313111") != std::string::npos, true) << Siste();
        EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
    }
}

// Clearing goes by package name: only maps listed in erstatt_ids are removed, inside the same
// command that builds the new one. That is why a later failure can bring the old elements back
// together with undoing the rest.
TEST_F(Byggeimport, RyddingFjernerForrigeKartISammeKommandoOgEnSenFeilBringerDetTilbake) {
    ASSERT_TRUE(
        Kjor(Dokument("gammel", {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin A",
                                             {Geometri("{}", kKvadrat), Geometri("{}", kKvadrat)})})));
    ASSERT_TRUE(Kjor(Dokument(
        "tredje", {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin A", {Geometri("{}", kKvadrat)})})));
    ASSERT_TRUE(Kjor(Dokument(
        "andre", {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin A", {Geometri("{}", kKvadrat)})})));
    ASSERT_EQ(Elementer().size(), 4u);
    const std::string erstatt =
        Dokument("ny", {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin A", {Geometri("{}", kKvadrat)})},
                 R"("rydd_forrige": true, "erstatt_ids": ["gammel", "andre"])");

    // A failure later in the command: everything comes back.
    const auto foer = ProsjektNaa();
    // The three imports above have already called the host, so the count starts over; call 1 is
    // then the first element of the replacing import.
    host().ClearCalls();
    host().FailCall("ACAPI_Element_Create", APIERR_GENERAL, 1, 1);
    EXPECT_FALSE(Kjor(erstatt));
    host().ClearFailures();
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));

    ASSERT_TRUE(Kjor(erstatt)) << Siste();
    std::vector<std::string> ider;
    for (const auto* e : Elementer()) {
        ider.push_back(e->userData.bytes.substr(4));
    }
    // tredje was not listed and stays; gammel had 2 elements and andre 1, which makes the 3 in the
    // info line.
    EXPECT_EQ(ider, (std::vector<std::string>{"tredje", "ny"}));
    bool info = false;
    for (const auto& linje : Linjer()) {
        info =
            info || linje == "{\"type\": \"info\", \"melding\": \"ryddet 3 element(er) fra forrige import\"}";
    }
    EXPECT_TRUE(info);
    // Three imports to set up and the replacing one make four; the failed run in between leaves no
    // step behind.
    EXPECT_EQ(host().project.undoSteps.size(), 4u) << "one step per import";
}

// One host call failing at a time, for every kind of call the body makes.
TEST_F(Byggeimport, HverFeilendeVertskallEtterlaterProsjektetSomFoer) {
    MerketElement("gammel");
    // The layer has to be opened before elements are put on it and its flags put back afterwards,
    // so it serves both the Modify case and the flag checks below.
    const API_AttributeIndex skjult =
        host().project.AddAttribute(API_LayerID, "Skarvlin Skjult", APILay_Hidden | APILay_Locked);
    const std::string dok = Dokument(
        "ny",
        {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin Skjult",
                     {Geometri(R"({"takgeometri":"flatt","hoyde_kilde":"laser"})", kKvadrat)}),
         Instruksjon("morph", "kropp_bygg", "bygg", "Skarvlin Bygg",
                     {Geometri(R"({"byggnr":"1","takgeometri":"saltak"})",
                               "[[0,0,6],[10,0,6],[10,10,6],[0,10,6],[0,0,6]]")})},
        R"("rydd_forrige": true, "erstatt_ids": ["gammel"], "lag_navn": ["Skarvlin Ny", "Skarvlin Skjult"])",
        true);
    // Of the names in lag_navn only one is new, so the second Attribute_Create is already a
    // surface. Element_Create 1 is the mesh, whose failure is counted as a geometry without an
    // element, while 2 is the morph, whose failure ends the import as native. The texts need only
    // match the start of the message.
    const FeilendeKall saker[] = {
        {"ACAPI_Attribute_Create", 1, "native", "The map layer \"Skarvlin Ny\" could not be created or opened."},
        {"ACAPI_Attribute_Create", 2, "ressurs", "Required map surfaces could not be created."},
        {"ACAPI_Attribute_Modify", 1, "native", "The map layer \"Skarvlin Skjult\" could not be created or opened."},
        {"ACAPI_ProjectSetting_GetStorySettings", 1, "native", "The project's storeys could not be read."},
        {"ACAPI_Element_Create", 1, "geometri", "A required geometry produced no element."},
        {"ACAPI_Element_Create", 2, "native", "The native import could not create"},
        {"ACAPI_Element_SetUserData", 1, "native", "The native import could not create"},
        {"ACAPI_Element_SetProperties", 1, "egenskaper", "Map properties could not be assigned."},
        {"ACAPI_Element_AddClassificationItem", 1, "egenskaper", "Map properties could not be assigned."},
        {"ACAPI_Property_CreatePropertyDefinition", 3, "egenskaper", "Map properties could not be assigned."},
        {"ACAPI_GeoLocation_SetGeoLocation", 1, "georef", "georef kunne ikke settes (ACAPI -2130313215)"},
        {"ACAPI_Element_Delete", 1, "native", "The earlier import of this map could not be cleared"},
        {"ACAPI_Body_AddEdge", 2, "native", "The native import could not create"},
        {"ACAPI_Body_Finish", 1, "native", "The native import could not create"},
        {"BMAllocateHandle", 1, "native", "The native import could not create"},
    };
    for (const auto& sak : saker) {
        KjorMedFeil(dok, sak);
        // Attributes lie outside the host's undo, so changed flags return only if the import puts
        // them back itself. The check is repeated for each case because the failures strike at
        // different points, before and after the layer is opened.
        EXPECT_EQ(host().project.FindAttribute(API_LayerID, skjult)->flags, APILay_Hidden | APILay_Locked);
    }
    // Without a failure the same import goes through and puts the layer's flags back.
    ASSERT_TRUE(Kjor(dok)) << Siste();
    EXPECT_EQ(host().project.FindAttribute(API_LayerID, skjult)->flags, APILay_Hidden | APILay_Locked);
    ASSERT_EQ(Elementer().size(), 2u);
    EXPECT_EQ(Elementer()[0]->userData.bytes, std::string("SK1\0ny", 6)) << "the earlier map is gone";
}

// A layer that cannot be had or a storey the project does not have ends the
// import with a message that names it, not as bad geometry.
TEST_F(Byggeimport, LagOgEtasjeSomIkkeKanFaasNavngis) {
    struct Sak {
        const char* navn;
        std::string dokument;
        const char* melding;
    };
    // The first case leaves both places for a layer name empty, so there is no name to fall back
    // on. The second asks for storey index 7, which the fresh project lacks.
    const Sak saker[] = {
        {"an empty layer name on the geometry and the instruction",
         Dokument("kart", {Instruksjon("mesh", "flate_2_5d", "a", "", {Geometri("{}", kKvadrat)})}),
         "A map layer without a name cannot be made. Element changes were cancelled."},
        {"a storey that does not exist",
         Dokument("kart", {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin A", {Geometri("{}", kKvadrat)})},
                  R"("etasje": {"indeks": 7, "nivaa": 0})"),
         "The storey 7 does not exist in the project. Element changes were cancelled."},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        const auto foer = ProsjektNaa();
        EXPECT_FALSE(Kjor(sak.dokument));
        EXPECT_EQ(Endelige(), 1);
        EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "native");
        EXPECT_EQ(LesJsonStreng(Siste(), "melding"), sak.melding);
        EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
    }
}

TEST_F(Byggeimport, GeoreferanseMedLaastMaalepunktGirGeorefLaast) {
    host().project.georef.surveyPointLocked = true;
    const auto foer = ProsjektNaa();
    // Without instructions the georeferencing is the only thing that can fail. A locked survey
    // point has its own code, so the user can be told to unlock it, unlike a general host error.
    EXPECT_FALSE(Kjor(Dokument("kart-1", {}, "", true)));
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "georef_laast");
    EXPECT_NE(PluginLogg().find(", survey-punktet er laast)"), std::string::npos);
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
}

TEST_F(Byggeimport, GeometriUtenElementGirGeometrifeilOgEndrerIngenting) {
    const auto foer = ProsjektNaa();
    struct Sak {
        std::string instruksjon;
        const char* kode;
        const char* melding;
    };
    // Three ways to end without an element: a text with an empty name, a terreng_mesh geometry
    // with terreng_del, and a line where a surface is needed. The terrain case expects a different
    // message from the other two.
    const Sak saker[] = {
        {Instruksjon("tekst", "tekst_2d", "navn", "Skarvlin Tekst",
                     {R"({"attr":{"navn":""},"geom":{"type":"punkt","koord":[0,0]}})"}),
         "geometri", "A required geometry produced no element. Element changes were cancelled."},
        {Instruksjon("mesh", "terreng_mesh", "terreng", "Skarvlin Terreng",
                     {Geometri(R"({"terreng_del":"1"})", kKvadrat)}),
         "geometri", "Some geometry could not be built. Element changes were cancelled."},
        {Instruksjon("mesh", "flate_2_5d", "linje", "Skarvlin Linje",
                     {R"({"attr":{},"geom":{"type":"linje","koord":[[0,0],[5,5]]}})"}),
         "geometri", "A required geometry produced no element. Element changes were cancelled."},
    };
    for (const auto& sak : saker) {
        EXPECT_FALSE(Kjor(Dokument("kart-1", {sak.instruksjon})));
        EXPECT_EQ(LesJsonStreng(Siste(), "kode"), sak.kode);
        EXPECT_EQ(LesJsonStreng(Siste(), "melding"), sak.melding);
        EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
    }
}

// The byte FF does not occur in valid UTF-8. It sits in the theme, which is copied into the plan
// and task events, so it must be caught before the first line goes out; the single event shows
// that not even the phase line was sent.
TEST_F(Byggeimport, UgyldigUtf8GirEgenFeilFoerNoeSendes) {
    std::string dok = Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "vann\xFF", "Skarvlin Vann",
                                                      {Geometri("{}", kKvadrat)})});
    EXPECT_FALSE(Kjor(dok));
    ASSERT_EQ(Linjer().size(), 1u);
    EXPECT_EQ(Siste(),
              "{\"type\": \"error\", \"kode\":\"kontrakt\",\"melding\":\"The import plan holds text that is "
              "not valid UTF-8.\"}");
}

} // namespace

namespace {

using namespace ImportTest;

// The cancel request is polled before each hundredth geometry. It arrives during the 150th
// creation, so building continues through geometry 199 and stops at the poll before geometry 200.
// That makes exactly 200 creations, and all of them are undone.
TEST_F(Byggeimport, AvbruddSeesVedHvertTohundredeGeometriOgRullerAltTilbake) {
    std::vector<std::string> mange;
    for (int i = 0; i < 250; ++i) {
        mange.push_back(Geometri("{}", "[[0,0],[10,0],[10,10],[0,10],[0,0]]"));
    }
    const auto foer = TestSupport::ProsjektNaa();
    host().ClearCalls();
    host().AtCall("ACAPI_Element_Create", 150, [] { BeOmAvbrudd(); });
    EXPECT_FALSE(Kjor(Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "flater", "Skarvlin Flate", mange)})));
    EXPECT_EQ(host().CallCount("ACAPI_Element_Create"), 200) << "the next poll is before geometry 200";
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "avbrutt_import");
    EXPECT_EQ(Endelige(), 1);
    EXPECT_TRUE(TestSupport::SammeProsjekt(foer, TestSupport::ProsjektNaa()));
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

TEST_F(Byggeimport, EnFeiletRegulariseringTellesSomMeshfeil) {
    host().modelTools.regularizer = [](const API_RegularizedPoly&, GS::Array<API_RegularizedPoly>&) {
        return APIERR_GENERAL;
    };
    const std::string sloyfe = "[[0,0,1],[10,10,1],[10,0,1],[0,10,1],[0,0,1]]";
    const auto foer = TestSupport::ProsjektNaa();
    EXPECT_FALSE(
        Kjor(Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "flate", "Skarvlin Flate", {Geometri("{}", sloyfe)})})));
    EXPECT_EQ(LesJsonStreng(Siste(), "melding"),
              "A required geometry produced no element. Element changes were cancelled.");
    const std::string logg = PluginLogg();
    // n=5 counts the ring's points including the closing one: (0,0), (10,10), (10,0), (0,10) and
    // (0,0) again.
    EXPECT_NE(logg.find("NATIV MESH: direkte-create avvist (err=-2130313102, n=5) - regulariserer; tema=flate "
                        "geometri=0"),
              std::string::npos);
    // The regulariser answered APIERR_GENERAL, but the logged code is that of the direct creation,
    // so the log shows why the host refused the outline in the first place.
    EXPECT_NE(logg.find("NATIV FEIL: mesh err=-2130313102 tema=flate geometri=0"), std::string::npos)
        << "counted with the code of the direct attempt";
    EXPECT_TRUE(TestSupport::SammeProsjekt(foer, TestSupport::ProsjektNaa()));
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

} // namespace
