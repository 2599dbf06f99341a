// Geometry as real map data holds it, through the production steps and the
// stand-in host's own polygon rules and regulariser: repeated points, holes
// that collapse, rings that touch or cross themselves, holes that overlap,
// and a ring of thousands of points with a pinch point. Each builder that
// meets such a geometry imports it whole.
#include "ImportBodyFixtur.hpp"

#include "Shared/Json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using namespace ImportTest;

// A corner given twice, one point within the model's tolerance of the one
// before, and the closing point repeated.
const char* const kGjentatt = "[[0,0],[10,0],[10,0],[10.000001,0],[10,10],[0,10],[0,0],[0,0]]";
// Two squares that touch at (5, 5).
const char* const kBerorer = "[[0,0],[5,0],[5,5],[10,5],[10,10],[5,10],[5,5],[0,5],[0,0]]";
// Crossing itself once, at (5, 5).
const char* const kKrysser = "[[0,0],[10,10],[10,0],[0,10],[0,0]]";
// Holes of two distinct points and of one.
const char* const kKollapsedeHull = "[[[2,2],[4,2],[4,2],[2,2]],[[6,6],[6,6],[6,6],[6,6]]]";
// Two holes that share a square of 1 x 1.
const char* const kOverlappendeHull = "[[[2,2],[5,2],[5,5],[2,5],[2,2]],[[4,4],[7,4],[7,7],[4,7],[4,4]]]";

// A circle of 4000 points whose point halfway round is its start point
// again: two lobes touching at one point.
std::string StorRingMedKnip() {
    const int n = 4000;
    std::string ut = "[";
    for (int i = 0; i <= n; ++i) {
        const int j = i == n / 2 || i == n ? 0 : i;
        const double v = 2.0 * 3.14159265358979 * j / n;
        char punkt[64];
        std::snprintf(punkt, sizeof punkt, "%s[%.9f,%.9f]", i == 0 ? "" : ",", 500.0 + 200.0 * std::cos(v),
                      300.0 + 200.0 * std::sin(v));
        ut += punkt;
    }
    return ut + "]";
}

enum Feil { kGjentattPunkt, kKollapsetHull, kBerorerSeg, kKryssetSeg, kOverlapp, kStorRing };

const char* Feilnavn(Feil f) {
    switch (f) {
    case kGjentattPunkt:
        return "repeated points";
    case kKollapsetHull:
        return "holes that collapse";
    case kBerorerSeg:
        return "a ring touching itself";
    case kKryssetSeg:
        return "a ring crossing itself";
    case kOverlapp:
        return "overlapping holes";
    case kStorRing:
        return "a large ring with a pinch point";
    }
    return "";
}

// The outline and holes of a fault.
std::pair<std::string, std::string> Ringer(Feil f) {
    switch (f) {
    case kGjentattPunkt:
        return {kGjentatt, ""};
    case kKollapsetHull:
        return {kKvadrat, kKollapsedeHull};
    case kBerorerSeg:
        return {kBerorer, ""};
    case kKryssetSeg:
        return {kKrysser, ""};
    case kOverlapp:
        return {kKvadrat, kOverlappendeHull};
    case kStorRing:
        return {StorRingMedKnip(), ""};
    }
    return {};
}

// The terrain instruction of a fault: the outline, and each hole a geometry of its own.
std::string Terreng(Feil f) {
    const auto [ytre, hull] = Ringer(f);
    std::vector<std::string> geometrier{Geometri(R"({"terreng_del":"omriss","del":1})", ytre)};
    if (!hull.empty()) {
        rapidjson::Document ringer;
        ringer.Parse(hull.c_str());
        for (const auto& ring : ringer.GetArray()) {
            geometrier.push_back(Geometri(R"({"terreng_del":"hull","del":1})", JsonTilTekst(ring)));
        }
    }
    return Instruksjon("mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng", geometrier);
}

class EkteData : public Byggeimport {
protected:
    std::map<API_ElemTypeID, std::size_t> Typer() {
        std::map<API_ElemTypeID, std::size_t> ut;
        for (const auto* e : Elementer()) {
            ++ut[e->element.header.typeID];
            EXPECT_EQ(e->userData.bytes, std::string("SK1\0ekte", 8));
        }
        return ut;
    }
    void Forvent(const std::string& instruksjon, API_ElemTypeID type, std::size_t antall) {
        NyttProsjekt();
        ASSERT_TRUE(Kjor(Dokument("ekte", {instruksjon}))) << Siste();
        EXPECT_EQ(Endelige(), 1);
        EXPECT_EQ(Typer(), (std::map<API_ElemTypeID, std::size_t>{{type, antall}}));
        EXPECT_EQ(Siste(), "{\"type\": \"done\", \"total\": " + std::to_string(antall) + ", \"kilde\": \"native\"}");
        EXPECT_EQ(host().OutstandingAllocations(), 0u);
    }
};

// Every fault, for every builder of closed polygons, with the elements it makes.
TEST_F(EkteData, HverFeilartForHverByggerImporteresHelt) {
    struct Sak {
        Feil feil;
        std::size_t mesh, terreng, sone, polylinjer;
    };
    const Sak saker[] = {
        {kGjentattPunkt, 1, 1, 1, 1}, {kKollapsetHull, 1, 1, 1, 1}, {kBerorerSeg, 2, 2, 2, 1},
        {kKryssetSeg, 2, 2, 2, 1},    {kOverlapp, 1, 1, 1, 3},      {kStorRing, 2, 2, 2, 1},
    };
    for (const auto& sak : saker) {
        const auto [ytre, hull] = Ringer(sak.feil);
        {
            SCOPED_TRACE(std::string("mesh: ") + Feilnavn(sak.feil));
            Forvent(Instruksjon("mesh", "flate_2_5d", "veg", "Skarvlin Veg", {Geometri("{}", ytre, hull)}),
                    API_MeshID, sak.mesh);
        }
        {
            SCOPED_TRACE(std::string("terrain: ") + Feilnavn(sak.feil));
            Forvent(Terreng(sak.feil), API_MeshID, sak.terreng);
        }
        {
            SCOPED_TRACE(std::string("zone: ") + Feilnavn(sak.feil));
            Forvent(Instruksjon("sone", "sone", "sone", "Skarvlin 2D - Soner",
                                {Geometri(R"({"formal":"Bolig","kode":"1110"})", ytre, hull)}),
                    API_ZoneID, sak.sone);
            if (sak.sone > 1) {
                for (const auto* e : Elementer()) {
                    EXPECT_EQ(std::wstring(e->element.zone.roomName), L"Bolig") << "every part keeps its name";
                }
            }
        }
        {
            SCOPED_TRACE(std::string("polyline: ") + Feilnavn(sak.feil));
            Forvent(Instruksjon("polylinje", "linje_2d", "grense", "Skarvlin 2D - Grenser",
                                {Geometri("{}", ytre, hull)}),
                    API_PolyLineID, sak.polylinjer);
        }
    }
    // What the builders logged of the holes they dropped and the parts they made.
    const std::string logg = PluginLogg();
    EXPECT_NE(logg.find("NATIV MESH: hull med 1 ulike punkt(er) utelatt"), std::string::npos);
    EXPECT_NE(logg.find("NATIV SONE: hull med 2 ulike punkt(er) utelatt"), std::string::npos);
    EXPECT_NE(logg.find("NATIV POLYLINJE: hull med 2 ulike punkt(er) utelatt"), std::string::npos);
    EXPECT_NE(logg.find("NATIV MESH: 2 deler bygget"), std::string::npos);
    EXPECT_NE(logg.find("NATIV SONE: regulariserte deler=2"), std::string::npos);
}

// A terrain part split in two by its pinch point: each mesh takes the level
// lines that lie on it.
TEST_F(EkteData, EnDeltTerrengdelFordelerNivaalinjene) {
    Forvent(Instruksjon("mesh", "terreng_mesh", "terreng", "Skarvlin 3D - Terreng",
                        {Geometri(R"({"terreng_del":"omriss","del":1})", kBerorer),
                         "{\"attr\":{\"terreng_del\":\"subline\",\"del\":1},\"geom\":{\"type\":\"linje\","
                         "\"koord\":[[1,1,2],[2,2,2],[3,3,2]]}}",
                         "{\"attr\":{\"terreng_del\":\"punkt\",\"del\":1},\"geom\":{\"type\":\"punkt\","
                         "\"koord\":[8,8,3]}}"}),
            API_MeshID, 2);
    std::vector<std::vector<double>> hoyder;
    for (const auto* e : Elementer()) {
        std::vector<double> z;
        for (const auto& p : e->memo.meshLevelCoords) {
            z.push_back(p.c.z);
        }
        hoyder.push_back(z);
        EXPECT_EQ(e->element.mesh.levelLines.nCoords, static_cast<Int32>(z.size()));
    }
    std::sort(hoyder.begin(), hoyder.end());
    EXPECT_EQ(hoyder, (std::vector<std::vector<double>>{{2, 2, 2}, {3}}));
}

TEST_F(EkteData, LinjerOgBygningerMedGjentattePunkter) {
    Forvent(Instruksjon("polylinje", "linje_2d", "grense", "Skarvlin 2D - Grenser",
                        {"{\"attr\":{},\"geom\":{\"type\":\"linje\",\"koord\":[[0,0],[5,0],[5,0],[5.000001,0],[10,0]]}}"}),
            API_PolyLineID, 1);
    ASSERT_EQ(Elementer().size(), 1u);
    EXPECT_EQ(Elementer()[0]->element.polyLine.poly.nCoords, 3);

    // A roof with a corner given twice and a wall whose corners share their
    // plan positions (which must stay), a hole that collapses to a line.
    const std::string tak = "[[0,0,6],[10,0,6],[10,0,6],[10,10,6],[0,10,6],[0,0,6]]";
    const std::string vegg = "[[0,0,0],[10,0,0],[10,0,6],[0,0,6],[0,0,6],[0,0,0]]";
    Forvent(Instruksjon("morph", "kropp_bygg", "bygg", "Skarvlin Bygg",
                        {Geometri(R"({"byggnr":"1"})", tak, "[[[2,2,6],[4,2,6],[2,2,6],[2,2,6]]]"),
                         Geometri(R"({"byggnr":"1"})", vegg)}),
            API_MorphID, 1);
    ASSERT_EQ(Elementer().size(), 1u);
    EXPECT_EQ(Elementer()[0]->memo.morphBody.vertices.size(), 6u) << "four roof corners and two wall feet";
    EXPECT_NE(PluginLogg().find("NATIV MORPH: hull med 2 ulike punkt(er) utelatt"), std::string::npos);
}

// A line of one distinct point is no line: skipped, as an empty one is, and so
// the import does not complete.
TEST_F(EkteData, EnLinjeAvEttPunktErHoppetOver) {
    const auto foer = TestSupport::ProsjektNaa();
    EXPECT_FALSE(Kjor(Dokument("ekte", {Instruksjon("polylinje", "linje_2d", "grense", "Skarvlin 2D - Grenser",
                                                    {"{\"attr\":{},\"geom\":{\"type\":\"linje\",\"koord\":[[3,3],[3,3],[3.000001,3]]}}"})})));
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "geometri");
    EXPECT_TRUE(TestSupport::SammeProsjekt(foer, TestSupport::ProsjektNaa()));
}

} // namespace
