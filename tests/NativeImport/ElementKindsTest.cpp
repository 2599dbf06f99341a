// Whole imports through KjorFraFil of terrain parts, polylines, texts, zones,
// trees and their columns, with the production steps against the stand-in
// host; and every kind of host call these builders make failing in turn.
#include "ImportBodyFixtur.hpp"

#include "ArchicadHost/Host.hpp"
#include "NativeImport/Byggere.hpp"
#include "NativeImport/Sha256.hpp"
#include "Shared/Json.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <cwchar>

namespace {

using namespace ImportTest;
using ::testing::HasSubstr;
using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

// Both arguments are spliced in as raw JSON, so attr must be a whole object and koord a whole
// array. A coordinate of two numbers is a point without a height.
std::string Punkt(const std::string& attr, const std::string& koord) {
    return "{\"attr\":" + attr + ",\"geom\":{\"type\":\"punkt\",\"koord\":" + koord + "}}";
}

// Same splicing as Punkt, but koord is an array of points, and each point may have or lack its own
// height.
std::string Linje(const std::string& attr, const std::string& koord) {
    return "{\"attr\":" + attr + ",\"geom\":{\"type\":\"linje\",\"koord\":" + koord + "}}";
}

// Uses the production hasher, so a digest written into an instruction is computed the same way as
// the import's own code would compute it.
std::string Hex(const std::string& data) {
    Sha256Beregner sha;
    sha.LeggTil(data.data(), data.size());
    return sha.Hex();
}

// Adds to the common import fixture an image on disk, the instruction that names it, and lookups
// in what the host has stored. The tests build a document from JSON strings, run it through Kjor
// and then read the stored elements, memos and attributes.
class Elementslag : public Byggeimport {
protected:
    // Members get their initialisers before the constructor body runs, so bilde_ is already filled
    // although it is declared at the end of the class.
    Elementslag() { TestSupport::SkrivFil(mappe_.Fil(L"ortofoto.jpg"), bilde_); }

    // The texture instruction of the image in the build-data folder.
    std::string Tekstur() {
        // The digest is taken from bilde_, the same bytes the constructor writes, so file and
        // instruction agree. The size 1200 by 800 returns in the name of the surface:
        // "1200.000x800.000".
        return Instruksjon("tekstur", "raster_underlag", "karttekstur", "Skarvlin 3D - Terreng",
                           {Punkt(R"({"tekstur_navn":"ortofoto","tekstur_fil":"ortofoto.jpg","tekstur_x":1200,)"
                                  R"("tekstur_y":800,"tekstur_sha256":")" +
                                      Hex(bilde_) + "\"}",
                                  "[0,0]")});
    }
    // Keeps the order of Elementer(), and the tests index the result by building order. The list
    // is a snapshot, so it has to be fetched again after another import.
    std::vector<const Standin::StoredElement*> AvType(API_ElemTypeID type) {
        std::vector<const Standin::StoredElement*> ut;
        for (const auto* e : Elementer()) {
            if (e->element.header.typeID == type) {
                ut.push_back(e);
            }
        }
        return ut;
    }
    // Reads the fixed-size field up to its terminating zero and gives UTF-8, so that expectations
    // can be written as plain byte strings.
    std::string Feltet(const wchar_t* felt) { return GS::UniString(felt).ToUtf8(); }
    // Gives nullptr when the project has no such part; the column test uses that to show that a
    // failed creation saved nothing.
    const Standin::StoredLibPart* Tredel() {
        for (const auto& p : host().project.library.parts) {
            if (p.name.ToUtf8() == "Skarvlin Tre") {
                return &p;
            }
        }
        return nullptr;
    }
    static double Parameter(const GS::Array<API_AddParType>& liste, const char* navn) {
        for (const auto& p : liste) {
            if (std::strcmp(p.name, navn) == 0) {
                return p.value;
            }
        }
        // A missing name gives a number that no expected height equals, so the comparison fails
        // instead of passing on a default such as 0.
        return -12345.0;
    }

    // Plain text rather than a real picture: the pixel size comes from the instruction, and the
    // digest is over these bytes.
    std::string bilde_ = "JPEG-ortofoto";
};

// --- terrain parts ---------------------------------------------------------------

TEST_F(Elementslag, TerrengdelMedHullNivaalinjerOgPunktFaarTeksturflaten) {
    // Part 0 has an outline with one point lacking a height, a hole, a level line and a spot
    // height; part 1 has an outline without heights and one spot height. The two parts name
    // different layers, to show that one layer is settled for the whole instruction.
    const std::string terreng = Instruksjon(
        "mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
        {Geometri(R"({"terreng_del":"omriss","del":0,"tekstur_rotasjon":0,"cad_lag":"Skarvlin A"})",
                  "[[0,0,10],[100,0,12],[100,100],[0,100,11],[0,0,10]]"),
         Geometri(R"({"terreng_del":"hull","del":0})", "[[40,40,9.5],[60,40,9.5],[60,60,9.5],[40,60,9.5],[40,40,9.5]]"),
         Linje(R"({"terreng_del":"subline","del":0})", "[[10,20,10.5],[50,20,10.5],[90,20,10.5]]"),
         Punkt(R"({"terreng_del":"punkt","del":0})", "[20,80,11.5]"),
         // A second part whose outline has no heights stands at its spot height.
         Geometri(R"({"terreng_del":"omriss","del":1})", "[[200,0],[210,0],[210,10],[200,10],[200,0]]"),
         Punkt(R"({"terreng_del":"punkt","del":1,"cad_lag":"Skarvlin B"})", "[205,5,12.0]")});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {Tekstur(), terreng}))) << Siste();
    // The total counts the two meshes; the texture instruction adds nothing to it.
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 2, \"kilde\": \"native\"}");
    const auto mesher = AvType(API_MeshID);
    ASSERT_EQ(mesher.size(), 2u);

    const auto& a = *mesher[0];
    EXPECT_EQ(Lagnavn(a.element.header.layer), "Skarvlin B") << "the last layer named decides";
    EXPECT_EQ(Lagnavn(mesher[1]->element.header.layer), "Skarvlin B");
    EXPECT_EQ(a.element.mesh.skirt, 1);
    // The skirt level is the bottom's height with the sign turned. The lowest outline height is
    // 10, one below is 9, stored as -9; had the hole's 9.5 counted, it would have been -8.5.
    EXPECT_NEAR(a.element.mesh.skirtLevel, -(10.0 - 1.0), 1e-9) << "one below the lowest height";
    // Contour ends start with a 0 for the unused first slot. The outline's five points, closing
    // point included, end at 5 and the hole's five at 10.
    EXPECT_EQ(a.memo.pends, (GS::Array<Int32>{0, 5, 10})) << "outline and hole";
    // The outline's point without a height stands at the lowest height; the
    // hole keeps its own heights and does not count for the lowest.
    EXPECT_EQ(a.memo.meshPolyZ, (GS::Array<double>{0, 10, 12, 10, 11, 10, 9.5, 9.5, 9.5, 9.5, 9.5}));
    // Two level lines with four points in all: three from the subline and one from the spot
    // height.
    EXPECT_EQ(a.element.mesh.levelLines, (API_MeshLevel{2, 4}));
    // These ends are running counts without a leading 0, unlike pends: the subline ends at 3 and
    // the spot height at 4. The coordinates start at index 0 too, so the spot height is found at
    // index 3.
    EXPECT_EQ(a.memo.meshLevelEnds, (GS::Array<Int32>{3, 4}));
    EXPECT_EQ(a.memo.meshLevelCoords[3].c, (API_Coord3D{20, 80, 11.5}));
    EXPECT_EQ(Flatenavn(a.element.mesh.topMat.attributeIndex),
              "Skarvlin Karttekstur ortofoto 1200.000x800.000r0.000");
    EXPECT_EQ(Flatenavn(a.element.mesh.sideMat.attributeIndex), "Skarvlin - Jord");
    EXPECT_EQ(Flatenavn(a.element.mesh.botMat.attributeIndex), "Skarvlin - Jord");
    EXPECT_TRUE(a.properties.empty() && a.classifications.empty()) << "terrain gets no map properties";
    // The length is given because a zero byte follows SK1 and would otherwise end the string
    // there. Four bytes of mark and the six of kart-1 make 10.
    EXPECT_EQ(a.userData.bytes, std::string("SK1\0kart-1", 10));

    const auto& b = *mesher[1];
    // The spot height 12 fills in for all five outline points, and the first entry is the unused
    // slot. The bottom then lies at 11, which gives the skirt level -11.
    EXPECT_EQ(b.memo.meshPolyZ, (GS::Array<double>{0, 12, 12, 12, 12, 12}));
    EXPECT_NEAR(b.element.mesh.skirtLevel, -11.0, 1e-9);
    EXPECT_EQ(b.memo.meshLevelEnds, (GS::Array<Int32>{1})) << "a spot height is a one-point level line";
    // The second part has a surface of its own although size and rotation are the same; the ending
    // keeps the two names apart. It says 2 for the part whose "del" is 1.
    EXPECT_EQ(Flatenavn(b.element.mesh.topMat.attributeIndex),
              "Skarvlin Karttekstur ortofoto 1200.000x800.000r0.000 \xC2\xB7 del 2");
    // The log counts the spot height as a level line, hence 2 lines and 4 points, and zMin leaves
    // out the hole's 9.5.
    EXPECT_THAT(PluginLogg(), HasSubstr("NATIV TERRENG del 0: omriss=5 nivaalinjer=2 pkt=4 zMin=10.000"));
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

// A part none of whose points has a height stands at 0, not at the mark for
// "no height seen yet"; the line pen is the first geometry's that names one,
// whatever that geometry's fill pen; each part's texture is turned by its
// outline's "tekstur_rotasjon".
TEST_F(Elementslag, TerrengdelUtenHoyderPennOgTeksturrotasjon) {
    // Part 0 names a fill pen but no line pen, so the line pen must come from part 1, which is 7
    // and not the later hole's 8. The fill pen is 5, from part 0, and not 9. Both pens then hold
    // for both meshes.
    const std::string terreng = Instruksjon(
        "mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
        {Geometri(R"({"terreng_del":"omriss","del":0,"fyll_penn":5,"tekstur_rotasjon":30})", kKvadrat),
         Geometri(R"({"terreng_del":"omriss","del":1,"penn":7,"fyll_penn":9})",
                  "[[20,0],[30,0],[30,10],[20,10],[20,0]]"),
         Geometri(R"({"terreng_del":"hull","del":1,"penn":8})", "[[22,2],[24,2],[24,4],[22,4],[22,2]]")});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {Tekstur(), terreng}))) << Siste();
    const auto mesher = AvType(API_MeshID);
    ASSERT_EQ(mesher.size(), 2u);
    for (const auto* m : mesher) {
        // Starts at 1 because slot 0 of the heights belongs to no point.
        for (std::size_t i = 1; i < m->memo.meshPolyZ.size(); ++i) {
            EXPECT_EQ(m->memo.meshPolyZ[i], 0.0);
        }
        // With the lowest height at 0 the bottom lies at -1, and the turned sign makes the skirt
        // level +1.
        EXPECT_NEAR(m->element.mesh.skirtLevel, 1.0, 1e-9) << "the bottom one below 0";
        EXPECT_EQ(m->element.mesh.contPen, 7);
        EXPECT_EQ(m->element.mesh.levelPen, 7);
        EXPECT_TRUE(m->element.mesh.coverFill);
        EXPECT_EQ(m->element.mesh.coverFillPen, 5);
    }
    const Standin::StoredAttribute* dreid =
        host().project.FindAttribute(API_MaterialID, mesher[0]->element.mesh.topMat.attributeIndex);
    ASSERT_NE(dreid, nullptr);
    // The rotation is part of the surface's name as well as of its texture, so surfaces turned
    // differently do not share a name.
    EXPECT_EQ(dreid->name.ToUtf8(), "Skarvlin Karttekstur ortofoto 1200.000x800.000r30.000");
    EXPECT_EQ(dreid->material.texture.rotAng, 30.0);
    const Standin::StoredAttribute* rett =
        host().project.FindAttribute(API_MaterialID, mesher[1]->element.mesh.topMat.attributeIndex);
    ASSERT_NE(rett, nullptr);
    // Part 1 gives no "tekstur_rotasjon" and must stay at 0 instead of taking over part 0's 30.
    EXPECT_EQ(rett->material.texture.rotAng, 0.0);
    EXPECT_THAT(PluginLogg(), HasSubstr("NATIV TERRENG del 0: omriss=5 nivaalinjer=0 pkt=0 zMin=0.000"));
}

// The parts are given as 3, 3, 1 to tell three rules apart: meshes come in order of part number, a
// later outline replaces an earlier one for the same part, and unused numbers such as 0 and 2
// produce nothing.
TEST_F(Elementslag, TerrengdelerIDelrekkefolgeMedSisteOmrissOgValgteFlater) {
    // Two outlines for part 3, then one for part 1; no texture.
    const std::string terreng = Instruksjon(
        "mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
        {Geometri(R"({"terreng_del":"omriss","del":3})", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]"),
         Geometri(R"({"terreng_del":"omriss","del":3})", "[[0,0,2],[8,0,2],[8,8,2],[0,8,2],[0,0,2]]"),
         Geometri(R"({"terreng_del":"omriss","del":1})", "[[20,0,3],[30,0,3],[30,10,3],[20,10,3],[20,0,3]]")});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {terreng}))) << Siste();
    auto mesher = AvType(API_MeshID);
    ASSERT_EQ(mesher.size(), 2u);
    // Slot 0 is unused, so index 2 is the outline's second point. Part 1 has x = 30 there; part 3
    // has 8 from its later outline, where the earlier one would have given 5.
    EXPECT_EQ(mesher[0]->memo.coords[2].x, 30.0) << "part 1 first";
    EXPECT_EQ(mesher[1]->memo.coords[2].x, 8.0) << "part 3 with its later outline";
    for (const auto* m : mesher) {
        EXPECT_EQ(Flatenavn(m->element.mesh.topMat.attributeIndex), "Skarvlin - Terreng");
        EXPECT_EQ(Flatenavn(m->element.mesh.sideMat.attributeIndex), "Skarvlin - Jord");
    }

    // A surface named on any geometry is used for every side of every part,
    // and no texture surface is asked for.
    host().Reset();
    // The reset comes first so that the two meshes counted below are from the next import alone;
    // the table is then filled again before that import runs.
    FyllTabell();
    const std::string medFlate = Instruksjon(
        "mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
        {Geometri(R"({"terreng_del":"omriss","del":0})", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]"),
         Geometri(R"({"terreng_del":"omriss","del":1,"overflate":"Glass"})", "[[9,0,1],[15,0,1],[15,5,1],[9,5,1],[9,0,1]]")});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {Tekstur(), medFlate}))) << Siste();
    mesher = AvType(API_MeshID);
    ASSERT_EQ(mesher.size(), 2u);
    for (const auto* m : mesher) {
        // Glass is named on part 1's outline alone, yet part 0 must have it too, although a
        // texture instruction is also in the document.
        EXPECT_EQ(Flatenavn(m->element.mesh.topMat.attributeIndex), "Glass");
        EXPECT_EQ(Flatenavn(m->element.mesh.botMat.attributeIndex), "Glass");
    }
    // Searches the whole surface table and not just the surfaces in use, so a texture surface that
    // was created and then left unused would also be found.
    for (const auto& s : host().project.attributes[API_MaterialID]) {
        EXPECT_EQ(s.name.ToUtf8().find("Karttekstur"), std::string::npos) << s.name.ToUtf8();
    }
}

// A level-line point or spot height without a height is left out, never
// taken as height 0.
TEST_F(Elementslag, NivaapunktUtenHoydeUtelates) {
    // No geometry names a "del" here, and they all land in part 0. One point of the level line and
    // the lone spot height have no height.
    const std::string terreng = Instruksjon(
        "mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
        {Geometri(R"({"terreng_del":"omriss"})", "[[0,0,10],[50,0,10],[50,50,12],[0,50,12],[0,0,10]]"),
         Linje(R"({"terreng_del":"subline"})", "[[5,5,11],[10,5],[15,5,11.5],[20,5,11.5]]"),
         Punkt(R"({"terreng_del":"punkt"})", "[25,25]")});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {terreng}))) << Siste();
    const auto mesher = AvType(API_MeshID);
    ASSERT_EQ(mesher.size(), 1u);
    const auto& m = *mesher[0];
    EXPECT_NEAR(m.element.mesh.skirtLevel, -9.0, 1e-9) << "the lowest height stays 10";
    // The missing point splits the line in two: the point before the gap stands alone and ends at
    // 1, the two after it end at 3. The spot height leaves no line at all.
    EXPECT_EQ(m.memo.meshLevelEnds, (GS::Array<Int32>{1, 3})) << "the line goes on after the gap";
    for (const auto& p : m.memo.meshLevelCoords) {
        // The heights left are 11, 11.5 and 11.5, so a point wrongly placed at 0 would fall below
        // this limit.
        EXPECT_GE(p.c.z, 11.0);
    }
    // The count of 2 is the point in the level line and the spot height together.
    EXPECT_THAT(PluginLogg(), HasSubstr("NATIV TERRENG del 0: 2 nivaapunkt(er) uten hoyde utelatt"));
}

// Geometry that cannot be built as terrain fails the import as a whole.
TEST_F(Elementslag, TerrenggeometriSomIkkeKanByggesRullerTilbake) {
    // One case: hva names it in the test output, geometrier is the content of a single terrain
    // instruction, and logg is the text the plug-in's log must hold.
    struct Sak {
        const char* hva;
        std::vector<std::string> geometrier;
        const char* logg;
    };
    // Each case also holds an outline that could be built alone, so the cases show that one bad
    // geometry cancels the good part with it.
    const Sak saker[] = {
        {"a part without an outline",
         {Geometri(R"({"terreng_del":"omriss","del":1})", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]"),
          Geometri(R"({"terreng_del":"hull","del":2})", "[[1,1],[2,1],[2,2],[1,2],[1,1]]"),
          Linje(R"({"terreng_del":"subline","del":2})", "[[1,1,3],[2,2,3]]")},
         "NATIV TERRENG del 2: HOPPET - mangler omriss (nivaalinjer=1)"},
        {"a role no part has",
         {Geometri(R"({"terreng_del":"omriss"})", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]"),
          Geometri(R"({"terreng_del":"kant"})", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]")},
         "NATIV TERRENG: 1 geometri(er) uten terrengrolle hoppet over"},
        {"an outline that is a line",
         {Geometri(R"({"terreng_del":"omriss"})", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]"),
          Linje(R"({"terreng_del":"omriss","del":4})", "[[0,0,1],[5,5,1]]")},
         "NATIV TERRENG: 1 geometri(er) uten terrengrolle hoppet over"},
        {"a geometry without a role",
         {Geometri(R"({"terreng_del":"omriss"})", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]"),
          Geometri("{}", "[[0,0,1],[5,0,1],[5,5,1],[0,5,1],[0,0,1]]")},
         "NATIV TERRENG: 1 geometri(er) uten terrengrolle hoppet over"},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.hva);
        // The snapshot is taken anew before each import, so a change left behind is tied to the
        // case that caused it.
        const auto foer = ProsjektNaa();
        EXPECT_FALSE(Kjor(Dokument("kart-1", {Instruksjon("mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
                                                          sak.geometrier)})));
        EXPECT_EQ(Endelige(), 1);
        EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "geometri");
        EXPECT_EQ(LesJsonStreng(Siste(), "melding"), "Some geometry could not be built. Element changes were cancelled.");
        EXPECT_THAT(PluginLogg(), HasSubstr(sak.logg));
        EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
    }
}

// --- polylines --------------------------------------------------------------------

TEST_F(Elementslag, EiendomsgrenserOgVegerBlirPolylinjer) {
    // The four pens cover a valid number, zero, a negative number and a number written with a
    // decimal point. One line type is unknown to the project and one is known.
    const std::string grenser = Instruksjon(
        "polylinje", "linje_2d", "eiendom_grense", "Skarvlin 2D - Eiendomsgrenser",
        {Linje(R"({"penn":7})", "[[5,45],[50,45],[50,70],[5,70],[5,45]]"),
         Linje(R"({"penn":0,"linjetype":"Finnes ikke"})", "[[50,45],[115,45]]"),
         Linje(R"({"penn":-2,"linjetype":"Dashed Line"})", "[[0,0],[1,1]]"),
         Linje(R"({"penn":4.0})", "[[0,0],[2,2]]")});
    // The instruction's pen is 3.
    std::string medPenn = grenser;
    // The 11 characters are the length of "penn":null, and the first match is replaced. If that
    // text were not there, find would give npos and replace would throw, so the test cannot go on
    // with an unchanged pen.
    medPenn.replace(medPenn.find("\"penn\":null"), 11, "\"penn\":3");
    const std::string veg = Instruksjon(
        "polylinje", "flate_2d", "veg", "Skarvlin 2D - Veg",
        {Geometri("{}", "[[0,0],[20,0],[20,20],[0,20],[0,0]]",
                  "[[[2,2],[4,2],[4,4],[2,4],[2,2]],[[10,10],[12,10],[12,12],[10,12],[10,10]]]")});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {medPenn, veg}))) << Siste();
    // Four lines, then the road's outline and its two holes, make 7.
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 7, \"kilde\": \"native\"}");
    const auto linjer = AvType(API_PolyLineID);
    ASSERT_EQ(linjer.size(), 7u);
    // A default-constructed element gives the pen to expect where the import leaves the host's
    // default alone.
    const API_PolyLineType standard;
    struct Ventet {
        Int16 penn;
        const char* linjetype;
        Int32 punkter;
    };
    // Pen 0 and pen -2 leave the default pen, not the instruction's 3, whereas 4.0 is not taken as
    // a pen number and falls back to 3. An unknown line type gives "Solid Line". The last three
    // rows are the outline and holes, with five points each.
    const Ventet ventet[] = {{7, "Solid Line", 5}, {standard.pen, "Solid Line", 2}, {standard.pen, "Dashed Line", 2},
                             {3, "Solid Line", 2}, {standard.pen, "Solid Line", 5}, {standard.pen, "Solid Line", 5},
                             {standard.pen, "Solid Line", 5}};
    for (std::size_t i = 0; i < linjer.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = *linjer[i];
        EXPECT_EQ(e.element.polyLine.pen, ventet[i].penn);
        EXPECT_EQ(Linjetypenavn(e.element.polyLine.ltypeInd), ventet[i].linjetype);
        // The three numbers are points, contours and arcs: each polyline is a single contour of
        // straight segments.
        EXPECT_EQ(e.element.polyLine.poly, (API_Polygon{ventet[i].punkter, 1, 0}));
        EXPECT_EQ(e.memo.pends, (GS::Array<Int32>{0, ventet[i].punkter}));
        // One more coordinate than points, since the host's coordinates start at index 1.
        EXPECT_EQ(e.memo.coords.size(), static_cast<std::size_t>(ventet[i].punkter) + 1);
        EXPECT_EQ(e.userData.bytes, std::string("SK1\0kart-1", 10));
        EXPECT_TRUE(e.properties.empty());
        EXPECT_EQ(Lagnavn(e.element.header.layer), i < 4 ? "Skarvlin 2D - Eiendomsgrenser" : "Skarvlin 2D - Veg");
    }
    EXPECT_EQ(linjer[0]->memo.coords[3], (API_Coord{50, 70}));
    // The outline first, then each hole as a closed line of its own.
    EXPECT_EQ(linjer[4]->memo.coords[3], (API_Coord{20, 20}));
    EXPECT_EQ(linjer[5]->memo.coords[1], (API_Coord{2, 2}));
    // The fifth point equals the first, so the hole stays closed when it stands as a line of its
    // own.
    EXPECT_EQ(linjer[5]->memo.coords[5], (API_Coord{2, 2}));
    EXPECT_EQ(linjer[6]->memo.coords[1], (API_Coord{10, 10}));
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

// --- texts ----------------------------------------------------------------------

TEST_F(Elementslag, TekstFaarForsteEtikettOgStorrelseEtterMaalestokken) {
    // The text size is 800 divided by the drawing scale, so 1:200 gives 4.
    host().project.drawing.scale = 200.0;
    // The first point shows "matrikkelnummer" going before both the name and the street, though it
    // is written after the name. The second shows that an empty name is passed over for the
    // street, and the third has a character outside the basic plane.
    const std::string tekster = Instruksjon(
        "tekst", "tekst_2d", "eiendom_tekst", "Skarvlin 2D - Matrikkelnummer",
        {Punkt(R"({"navn":"Haugen","matrikkelnummer":"12/345","gatenavn":"Vegen 1"})", "[27,57]"),
         Punkt(R"({"navn":"","gatenavn":"Storgata 5"})", "[1,2,30]"),
         Punkt(R"({"stedsnavn":"Bj\u00f8rkel\u00f8kka \ud83c\udf32"})", "[3,4]")});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {tekster}))) << Siste();
    const auto tekst = AvType(API_TextID);
    ASSERT_EQ(tekst.size(), 3u);
    // The expected texts are UTF-8 bytes, while the instruction gives the same letters as JSON
    // escapes; the tree arrives there as a surrogate pair and must come out as one four-byte
    // character.
    const char* ventet[] = {"12/345", "Storgata 5", "Bj\xC3\xB8rkel\xC3\xB8kka \xF0\x9F\x8C\xB2"};
    for (std::size_t i = 0; i < tekst.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = *tekst[i];
        EXPECT_EQ(e.memo.textContent.ToUtf8(), ventet[i]);
        EXPECT_DOUBLE_EQ(e.element.text.size, 4.0) << "800 / 200";
        EXPECT_TRUE(e.element.text.multiStyle);
        EXPECT_FALSE(e.element.text.fixedSize);
        // The length is in UTF-16 units, the same measure that the paragraph and its run are
        // checked against below.
        const auto lengde = static_cast<Int32>(e.memo.textContent.GetLength());
        ASSERT_EQ(e.memo.paragraphs.size(), 1u);
        const auto& avsnitt = e.memo.paragraphs[0];
        EXPECT_EQ(avsnitt.from, 0);
        EXPECT_EQ(avsnitt.range, lengde);
        EXPECT_DOUBLE_EQ(avsnitt.lineSpacing, -1.0);
        ASSERT_EQ(avsnitt.runs.size(), 1u);
        // A single run covers the text from 0 to its full length and carries the size itself, so
        // it must agree with the element's own size of 4. Pen and font stay at their defaults.
        EXPECT_EQ(avsnitt.runs[0], (API_TextRun{0, lengde, API_TextType{}.pen, API_TextType{}.font, 4.0}));
        EXPECT_EQ(e.userData.bytes, std::string("SK1\0kart-1", 10));
    }
    // Eleven letters, one space and two units for the tree make 14; counting characters would give
    // 13 and leave the run one unit short.
    EXPECT_EQ(tekst[2]->memo.textContent.GetLength(), 14u) << "the tree is two UTF-16 units";
    // The point's third coordinate, 30, has no part in where the text stands.
    EXPECT_EQ(tekst[1]->element.text.loc, (API_Coord{1, 2}));

    // Without a scale the size is 800.
    host().FailCall("ACAPI_Drawing_GetDrawingScale", APIERR_GENERAL);
    ASSERT_TRUE(Kjor(Dokument("kart-2", {tekster}))) << Siste();
    // The last text stored is from this import. A scale that cannot be read does not fail the
    // import; the size is then 800 undivided.
    EXPECT_DOUBLE_EQ(AvType(API_TextID).back()->element.text.size, 800.0);
}

// An empty name is no label, and "kode" is not used as one. The point therefore produces no
// element, and that fails the whole import instead of leaving a gap.
TEST_F(Elementslag, TekstUtenEtikettGirIngenImport) {
    const auto foer = ProsjektNaa();
    EXPECT_FALSE(Kjor(Dokument("kart-1", {Instruksjon("tekst", "tekst_2d", "t", "Skarvlin 2D - T",
                                                      {Punkt(R"({"navn":"","kode":"x"})", "[0,0]")})})));
    EXPECT_EQ(LesJsonStreng(Siste(), "melding"), "A required geometry produced no element. Element changes were cancelled.");
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
}

// --- zones ----------------------------------------------------------------------

TEST_F(Elementslag, SoneMedStempelINavnOgNummer) {
    // Longer than the name field, so the cut itself is tested and not just the copying.
    std::string langt(300, 'a');
    // A name whose cut would fall inside a surrogate pair: U+1F332 would be
    // the field's 255th and 256th unit, and the 256th holds the zero.
    std::string grense = std::string(254, 'b') + "\xF0\x9F\x8C\xB2" + "c";
    // The first two zones show the order of choice: "formal" before "navn" and "kode" before
    // "formalkode", with an empty string counting as missing. The second outline runs clockwise,
    // and the last two have names too long for the field.
    const std::string soner = Instruksjon(
        "sone", "sone", "arealbruk", "Skarvlin 2D - Soner",
        {Geometri(R"({"formal":"Bolig","navn":"ikke","kode":"B1","formalkode":"ikke"})", kKvadrat,
                  "[[[1,1],[2,1],[2,2],[1,2],[1,1]]]"),
         Geometri(R"({"formal":"","navn":"Friomr\u00e5de","kode":"","formalkode":"F2"})",
                  "[[0,0],[0,10],[10,10],[10,0],[0,0]]"),
         Geometri(R"({"formal":")" + langt + R"(","kode":")" + std::string(40, '9') + "\"}", kKvadrat),
         Geometri(R"({"formal":")" + grense + "\"}", kKvadrat)});
    ASSERT_TRUE(Kjor(Dokument("kart-1", {soner}))) << Siste();
    const auto sone = AvType(API_ZoneID);
    ASSERT_EQ(sone.size(), 4u);
    for (const auto* e : sone) {
        EXPECT_TRUE(e->element.zone.manual);
        // The first zone's hole lies near one corner and would pull the point away from the middle
        // if it counted.
        EXPECT_NEAR(e->element.zone.pos.x, 5.0, 1e-9) << "whatever the orientation, holes aside";
        EXPECT_NEAR(e->element.zone.pos.y, 5.0, 1e-9);
        EXPECT_EQ(e->userData.bytes, std::string("SK1\0kart-1", 10));
    }
    EXPECT_EQ(Feltet(sone[0]->element.zone.roomName), "Bolig");
    EXPECT_EQ(Feltet(sone[0]->element.zone.roomNoStr), "B1");
    // Five outline points and five hole points give 10 points in two contours, without arcs.
    EXPECT_EQ(sone[0]->element.zone.poly, (API_Polygon{10, 2, 0}));
    EXPECT_EQ(sone[0]->memo.pends, (GS::Array<Int32>{0, 5, 10}));
    // The hole starts at index 6: the unused slot 0 and then five outline points come before it.
    EXPECT_EQ(sone[0]->memo.coords[6], (API_Coord{1, 1}));
    // The literal is split because d and e are hexadecimal digits and would otherwise be read as
    // part of the escape before them.
    EXPECT_EQ(Feltet(sone[1]->element.zone.roomName), "Friomr\xC3\xA5" "de");
    EXPECT_EQ(Feltet(sone[1]->element.zone.roomNoStr), "F2");
    EXPECT_EQ(Feltet(sone[2]->element.zone.roomName), std::string(255, 'a')) << "cut to the field with its zero";
    // The number field is shorter than the name field: of 40 digits 31 remain, and the zero takes
    // the 32nd place.
    EXPECT_EQ(Feltet(sone[2]->element.zone.roomNoStr), std::string(31, '9'));
    // After 254 letters there is room for one more unit, but the tree needs two. The whole pair is
    // dropped, so the result is one unit shorter than the field allows.
    EXPECT_EQ(Feltet(sone[3]->element.zone.roomName), std::string(254, 'b')) << "never half a character";
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

// Tests the cut alone, with small fields. The size includes the terminating zero, so a field of 8
// holds at most 7 units.
TEST_F(Elementslag, FeltkuttSkjerPaaTegngrenser) {
    struct Sak {
        std::wstring tekst;
        std::size_t enheter;
        std::wstring ventet;
    };
    // The two halves of one surrogate pair, so the text grows by two units and must be kept or
    // dropped whole.
    const std::wstring par = L"\xD83C\xDF32";
    // Six letters and the pair need 8 units where 7 fit, so the pair goes and 6 remain. Five
    // letters and the pair are exactly 7 and stay. After seven letters the cut falls just before
    // the pair and removes nothing more. A field of 2 has one usable unit, too little for a pair,
    // and a field of 0 gives an empty text.
    const Sak saker[] = {
        {L"abc", 8, L"abc"},
        {L"abcdefgh", 8, L"abcdefg"},
        {L"abcdef" + par, 8, L"abcdef"},
        {L"abcde" + par, 8, L"abcde" + par},
        {L"abcdefg" + par, 8, L"abcdefg"},
        {par, 2, L""},
        {L"abc", 0, L""},
    };
    for (const auto& sak : saker) {
        EXPECT_EQ(KuttTilFelt(sak.tekst, sak.enheter), sak.ventet);
    }
}

// --- trees and columns ------------------------------------------------------------

TEST_F(Elementslag, TrerBlirSkarvlinTreSomGjenbrukes) {
    // The trees differ in height, ground level, pen, surface and position, and some give nothing
    // but a position to show the defaults.
    const std::string trer = Instruksjon(
        "objekt", "punkt_objekt", "trer", "Skarvlin 3D - Vegetasjon",
        {Punkt("{}", "[0,0]"), Punkt(R"({"hoyde":12,"objekt_hoyde":9,"penn":4.7})", "[2,0]"),
         Punkt(R"({"ground_z":44.0})", "[1,0,45.2]"), Punkt(R"({"hoyde":5,"penn":0})", "[-1,0,7]"),
         Punkt(R"({"overflate":"Glass"})", "[0.0004,0]"), Punkt("{}", "[1,1]"), Punkt("{}", "[3,2]"),
         Punkt("{}", "[2,5]")});
    // The import's storey stands at 3.
    const std::string etasje = R"("etasje": {"indeks": 0, "nivaa": 3})";
    ASSERT_TRUE(Kjor(Dokument("kart-1", {trer}, etasje))) << Siste();
    const Standin::StoredLibPart* del = Tredel();
    ASSERT_NE(del, nullptr);
    const auto objekter = AvType(API_ObjectID);
    ASSERT_EQ(objekter.size(), 8u);
    // What one tree should be stored with: its height, its level relative to the storey, the
    // surfaces of bark and leaves, and its pen.
    struct Ventet {
        double hoyde, sokkel;
        const char* bark;
        const char* lov;
        Int16 penn;
    };
    const Int16 standard = API_ObjectType{}.pen;
    // The second tree has "objekt_hoyde" 9 going before "hoyde" 12, and pen 4.7 cut to 4. The
    // third stands on "ground_z" 44, not its coordinate 45.2: 44 - 3 = 41. The fourth has just the
    // coordinate: 7 - 3 = 4. Without either, the ground is 0 and the level -3. Pen 0 leaves the
    // default.
    const Ventet ventet[] = {
        {3.0, -3.0, "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v", standard},
        {9.0, -3.0, "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v 2", 4},
        {3.0, 41.0, "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v 3", standard},
        {5.0, 4.0, "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v 3", standard},
        {3.0, -3.0, "Glass", "Glass", standard},
        // Both coordinates count: x and y hashed apart and then combined.
        {3.0, -3.0, "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v", standard},
        {3.0, -3.0, "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v 3", standard},
        {3.0, -3.0, "Skarvlin - Bark", "Skarvlin - L\xC3\xB8v 2", standard},
    };
    for (std::size_t i = 0; i < objekter.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = *objekter[i];
        EXPECT_EQ(e.element.object.libInd, del->index);
        EXPECT_NEAR(e.element.object.level, ventet[i].sokkel, 1e-9);
        EXPECT_EQ(e.element.object.pen, ventet[i].penn);
        EXPECT_DOUBLE_EQ(Parameter(e.memo.params, "treH"), ventet[i].hoyde);
        // Library parameters hold surfaces as floating-point numbers, so the value is cast back to
        // an index before the name is looked up. A surface named on the tree replaces both bark
        // and leaves.
        EXPECT_EQ(Flatenavn(static_cast<API_AttributeIndex>(Parameter(e.memo.params, "matBark"))), ventet[i].bark);
        EXPECT_EQ(Flatenavn(static_cast<API_AttributeIndex>(Parameter(e.memo.params, "matLov"))), ventet[i].lov);
        EXPECT_EQ(e.memo.params.size(), 10u) << "the part's whole list";
        EXPECT_EQ(e.userData.bytes, std::string("SK1\0kart-1", 10));
        EXPECT_EQ(e.element.header.floorInd, 0);
    }
    EXPECT_EQ(objekter[1]->element.object.pos, (API_Coord{2, 0}));
    EXPECT_EQ(host().OutstandingAllocations(), 0u);

    // The next import places the same part without writing it again.
    host().ClearCalls();
    ASSERT_TRUE(Kjor(Dokument("kart-2", {trer}, etasje))) << Siste();
    // The calls were cleared before this import, so 0 means that the second import itself created
    // no part. Index and part count below confirm that the first one was used again.
    EXPECT_EQ(host().CallCount("ACAPI_LibraryPart_Create"), 0);
    EXPECT_EQ(AvType(API_ObjectID).back()->element.object.libInd, del->index);
    EXPECT_EQ(host().project.library.parts.size(), 1u);
}

// Where the tree part cannot be had, every tree becomes a column of its height.
TEST_F(Elementslag, UtenTredelBlirTrerSoyler) {
    // The first tree gives its height and ground level as attributes; the second has neither, so
    // it falls back to height 3 and stands at its coordinate's height 2.
    const std::string trer = Instruksjon(
        "objekt", "punkt_objekt", "trer", "Skarvlin 3D - Vegetasjon",
        {Punkt(R"({"objekt_hoyde":7.5,"ground_z":12.2})", "[60,20]"), Punkt("{}", "[66,24,2]")});
    struct Sak {
        const char* kall;
        int nte;
    };
    // The number says which call of that kind fails. Values above 1 break off the writing after
    // some sections have already gone through, so an unfinished part must be given up as well.
    const Sak saker[] = {
        {"ACAPI_LibraryManagement_GetLibraries", 1}, {"ACAPI_LibraryPart_Create", 1},
        {"ACAPI_LibraryPart_NewSection", 3},         {"ACAPI_LibraryPart_WriteSection", 2},
        {"ACAPI_LibraryPart_EndSection", 4},         {"ACAPI_LibraryPart_SetUpSect_ParamDef", 1},
        {"ACAPI_LibraryPart_SetDetails_ParamDef", 1}, {"ACAPI_LibraryPart_AddSection", 1},
        {"ACAPI_LibraryPart_Save", 1},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(std::string(sak.kall) + " #" + std::to_string(sak.nte));
        // A fresh project for each case keeps the count at two columns and rules out a tree part
        // from elsewhere.
        NyttProsjekt();
        // Fails that one call and lets later calls of the same kind succeed, so the rest of the
        // import can go through.
        host().FailCall(sak.kall, APIERR_GENERAL, sak.nte, 1);
        ASSERT_TRUE(Kjor(Dokument("kart-1", {trer}))) << Siste();
        // Shows that the chosen call was reached; otherwise the case would never have met its
        // failure.
        EXPECT_GE(host().CallCount(sak.kall), sak.nte);
        EXPECT_EQ(Tredel(), nullptr) << "no part saved";
        // The permission to overwrite must not remain on when the creation breaks off halfway.
        EXPECT_FALSE(host().project.library.overwriteAllowed);
        const auto soyler = AvType(API_ColumnID);
        ASSERT_EQ(soyler.size(), 2u);
        EXPECT_TRUE(AvType(API_ObjectID).empty());
        EXPECT_DOUBLE_EQ(soyler[0]->element.column.height, 7.5);
        // No storey level is given in this document, and the offset is the ground height
        // unchanged.
        EXPECT_DOUBLE_EQ(soyler[0]->element.column.bottomOffset, 12.2);
        EXPECT_EQ(soyler[0]->element.column.origoPos, (API_Coord{60, 20}));
        EXPECT_DOUBLE_EQ(soyler[1]->element.column.height, 3.0);
        EXPECT_DOUBLE_EQ(soyler[1]->element.column.bottomOffset, 2.0);
        EXPECT_EQ(soyler[1]->userData.bytes, std::string("SK1\0kart-1", 10));
        EXPECT_EQ(host().OutstandingAllocations(), 0u);
    }
    const std::string logg = PluginLogg();
    const std::string linje = "NATIV TRE: .gsm-oppretting feilet";
    // The number is APIERR_GENERAL, the error set above, printed as a signed integer.
    EXPECT_THAT(logg, HasSubstr(linje + " (err=-2130313215) - faller tilbake til kolonner"));
}

// A tree that cannot stand as asked is a failed element, never a tree of the
// part's defaults.
TEST_F(Elementslag, TreSomIkkeKanSettesFeilerImporten) {
    // The tree part in place first; it outlives the failed imports.
    ASSERT_TRUE(Kjor(Dokument("forste", {Instruksjon("objekt", "punkt_objekt", "trer", "Skarvlin 3D - Vegetasjon",
                                                     {Punkt("{}", "[0,0]")})})));
    // A case fails either through the tree's own attributes or through a host call; kall is
    // nullptr for the first kind, and nte is then unused.
    struct Sak {
        const char* hva;
        std::string attr;
        const char* kall;
        int nte;
    };
    // A height of 0 or below is refused, not replaced by the default 3 that a tree without any
    // height gets. The last case has a valid tree and makes the second reading of the part's
    // parameters fail.
    const Sak saker[] = {
        {"height 0", R"({"objekt_hoyde":0})", nullptr, 0},
        {"a negative height", R"({"hoyde":-4})", nullptr, 0},
        {"parameters unreadable", "{}", "ACAPI_LibraryPart_GetParams", 2},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.hva);
        // Taken after the tree part is in place, so the comparison also covers the part and not
        // just the elements.
        const auto foer = ProsjektNaa();
        if (sak.kall != nullptr) {
            host().FailCall(sak.kall, APIERR_GENERAL, sak.nte, 1);
        }
        host().ClearCalls();
        EXPECT_FALSE(Kjor(Dokument("kart-1", {Instruksjon("objekt", "punkt_objekt", "trer", "Skarvlin 3D - Vegetasjon",
                                                          {Punkt(sak.attr, "[1,1]")})})));
        // Clears any failure still waiting, so that it cannot strike the next case or the import
        // after the loop.
        host().ClearFailures();
        EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "geometri");
        EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
        EXPECT_EQ(host().OutstandingAllocations(), 0u);
    }
    // A part whose list lacks the height cannot take the tree's height either.
    Standin::StoredLibPart* del = nullptr;
    for (auto& p : host().project.library.parts) {
        del = p.name.ToUtf8() == "Skarvlin Tre" ? &p : del;
    }
    ASSERT_NE(del, nullptr);
    // The part keeps its name and is still found, but has no parameter left to take the height.
    std::erase_if(del->params, [](const API_AddParType& p) { return std::strcmp(p.name, "treH") == 0; });
    del->params.front().value = 5.0; // skVer stays current
    // Taken after the part was changed by hand, so the comparison measures the import alone.
    const auto foer = ProsjektNaa();
    EXPECT_FALSE(Kjor(Dokument("kart-1", {Instruksjon("objekt", "punkt_objekt", "trer", "Skarvlin 3D - Vegetasjon",
                                                      {Punkt("{}", "[1,1]")})})));
    // Falling back to a column is for a part that cannot be had; with a part present that cannot
    // take the height, the import fails.
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "geometri");
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
}

// --- every kind of host call of these builders failing ---------------------------

TEST_F(Elementslag, HverFeilendeVertskallEtterlaterProsjektetSomFoer) {
    // An earlier import leaves the tree part, the standard surfaces and the layers.
    const auto Alle = [this](const std::string& pakke, bool medTekstur) {
        std::vector<std::string> instruksjoner;
        if (medTekstur) {
            instruksjoner.push_back(Tekstur());
        }
        instruksjoner.push_back(Instruksjon(
            "mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
            {Geometri(R"({"terreng_del":"omriss"})", "[[0,0,1],[50,0,1],[50,50,2],[0,50,2],[0,0,1]]"),
             Geometri(R"({"terreng_del":"hull"})", "[[10,10,1],[20,10,1],[20,20,1],[10,20,1],[10,10,1]]"),
             Linje(R"({"terreng_del":"subline"})", "[[30,30,1.5],[40,40,1.5]]")}));
        instruksjoner.push_back(Instruksjon("polylinje", "linje_2d", "grense", "Skarvlin 2D - Grenser",
                                            {Linje("{}", "[[0,0],[5,5]]")}));
        instruksjoner.push_back(Instruksjon("tekst", "tekst_2d", "tekst", "Skarvlin 2D - Tekst",
                                            {Punkt(R"({"navn":"Haugen"})", "[1,1]")}));
        instruksjoner.push_back(Instruksjon("sone", "sone", "sone", "Skarvlin 2D - Soner",
                                            {Geometri(R"({"formal":"Bolig"})", kKvadrat)}));
        instruksjoner.push_back(Instruksjon("objekt", "punkt_objekt", "trer", "Skarvlin 3D - Vegetasjon",
                                            {Punkt("{}", "[3,3]")}));
        return Dokument(pakke, instruksjoner);
    };
    // This first import has no texture, so the textured surface is still to be made in the next
    // one. The first attribute created there is then the texture's, as the case for
    // ACAPI_Attribute_Create expects.
    ASSERT_TRUE(Kjor(Alle("forste", false))) << Siste();
    // One document serves all the cases and the final run. The terrain's failed creation is
    // reported as geometry that could not be built, the other kinds' as a missing element, while
    // failing defaults or user data end the import with the code "native".
    const std::string dok = Alle("ny", true);

    // Per kind in building order: terrain, polyline, text, zone, tree.
    const FeilendeKall saker[] = {
        {"ACAPI_Element_GetDefaults", 1, "native", "The native import could not create"},
        {"ACAPI_Element_GetDefaults", 2, "native", "The native import could not create"},
        {"ACAPI_Element_GetDefaults", 3, "native", "The native import could not create"},
        {"ACAPI_Element_GetDefaults", 4, "native", "The native import could not create"},
        {"ACAPI_Element_GetDefaults", 5, "native", "The native import could not create"},
        {"ACAPI_Element_Create", 1, "geometri", "Some geometry could not be built."},
        {"ACAPI_Element_Create", 2, "geometri", "A required geometry produced no element."},
        {"ACAPI_Element_Create", 3, "geometri", "A required geometry produced no element."},
        {"ACAPI_Element_Create", 4, "geometri", "A required geometry produced no element."},
        {"ACAPI_Element_Create", 5, "geometri", "A required geometry produced no element."},
        {"ACAPI_Element_SetUserData", 1, "native", "The native import could not create"},
        {"ACAPI_Element_SetUserData", 2, "native", "The native import could not create"},
        {"ACAPI_Element_SetUserData", 3, "native", "The native import could not create"},
        {"ACAPI_Element_SetUserData", 4, "native", "The native import could not create"},
        {"ACAPI_Element_SetUserData", 5, "native", "The native import could not create"},
        {"BMAllocateHandle", 1, "native", "The native import could not create"},
        {"ACAPI_LibraryPart_GetParams", 2, "geometri", "A required geometry produced no element."},
        // The terrain's textured surface: search, creation, read-back.
        {"ACAPI_Attribute_Create", 1, "ressurs", "The terrain texture could not be verified in the project."},
        {"ACAPI_LibraryManagement_CopyFilesIntoLibrary", 1, "ressurs",
         "The map texture could not be embedded in the project."},
    };
    for (const auto& sak : saker) {
        KjorMedFeil(dok, sak);
    }
    // Without a failure the same import goes through.
    ASSERT_TRUE(Kjor(dok)) << Siste();
    // Five elements, one per kind, with the texture not counted. That the same document now
    // succeeds shows that the failed runs left nothing that stands in its way.
    EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": 5, \"kilde\": \"native\"}");
}

} // namespace
