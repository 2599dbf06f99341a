/*
 * Checks the geometry rules of the import with small JSON texts: which values count as
 * coordinates, closed rings and valid geometry for a given kind, and how coordinates are then
 * read. The checks are strict while the reading is lenient, so a malformed coordinate is refused
 * by the first and turned into a record by the second. The rest covers number formatting and the
 * counting and logging of native failures, where a shared Kontekst carries the count and the
 * current theme and geometry from call to call.
 */
#include "ByggedataFixtur.hpp"

#include "NativeImport/Geometri.hpp"
#include "NativeImport/Kontekst.hpp"
#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using ImportTest::Parse;

struct Koordinattilfelle {
    const char* json;
    // The expected answer. The ring test reuses the struct, and there it tells whether the text is
    // a closed ring.
    bool koordinat;
};

TEST(GeometriSjekk, KoordinatErToEllerTreTall) {
    const Koordinattilfelle tilfeller[] = {
        {"[1, 2]", true},      {"[1, 2, 3]", true},     {"[1.5, -2e3, 0]", true},
        {"[1]", false},        {"[1, 2, 3, 4]", false}, {"[1, \"2\"]", false},
        {"{\"x\": 1}", false}, {"[1, null]", false},    {"[]", false},
    };
    for (const auto& t : tilfeller) {
        rapidjson::Document d;
        Parse(t.json, d);
        EXPECT_EQ(ErKoordinat(d), t.koordinat) << t.json;
    }
}

TEST(GeometriSjekk, LukketRing) {
    // A closed ring needs at least four coordinates, with the last equal to the first in member
    // count and value. The comparison has no tolerance: an end point 1e-12 away leaves the ring
    // open.
    const Koordinattilfelle tilfeller[] = {
        {"[[0,0],[1,0],[1,1],[0,0]]", true},
        {"[[0,0],[1,0],[0,0]]", false},         // three coordinates never close
        {"[[0,0],[1,0],[1,1],[0,0,1]]", false}, // different member counts
        {"[[0,0],[1,0],[1,1],[0.0,0]]", true},  // integer and real compare as doubles
        {"[[0,0,5],[1,0,5],[1,1,5],[0,0,5]]", true},
        {"[[0,0],[1,0],[1,1],[0,1e-12]]", false},
        {"[[0,0],[1,0],[1,\"1\"],[0,0]]", false},
        {"{\"a\":1}", false},
    };
    for (const auto& t : tilfeller) {
        rapidjson::Document d;
        Parse(t.json, d);
        EXPECT_EQ(ErLukketRing(&d), t.koordinat) << t.json;
    }
    // A missing member reaches the checks as a null pointer, which must give false and not be
    // dereferenced. The list check refuses it even with 0 as its second argument.
    EXPECT_FALSE(ErLukketRing(nullptr));
    EXPECT_FALSE(ErKoordinatliste(nullptr, 0));
}

struct Geometritilfelle {
    const char* geom;
    const char* art;
    bool gyldig;
};

// The kind decides which geometry types are accepted, and the shape must be right as well. Points
// suit mesh, tekstur, tekst and objekt here, and lines suit polylinje and mesh. Polygons are
// refused for tekst and objekt.
TEST(GeometriSjekk, GyldigForArt) {
    const char* punkt = R"({"type":"punkt","koord":[1,2]})";
    const char* linje1 = R"({"type":"linje","koord":[[0,0]]})";
    // Two coordinates are enough for a line, and they may differ in whether they have a height.
    const char* linje2 = R"({"type":"linje","koord":[[0,0],[1,1,2]]})";
    const char* polygon = R"({"type":"polygon","ytre":[[0,0],[1,0],[1,1],[0,0]]})";
    // An empty list of holes is valid, but the object in the next case is not, since holes must
    // come as an array.
    const char* tomtHull = R"({"type":"polygon","ytre":[[0,0],[1,0],[1,1],[0,0]],"hull":[]})";
    const char* objektHull = R"({"type":"polygon","ytre":[[0,0],[1,0],[1,1],[0,0]],"hull":{}})";
    // The hole has four coordinates but ends at [1,0] instead of its start [0,0]. One open hole
    // makes the whole polygon invalid, even with a closed outer ring.
    const char* aapentHull =
        R"({"type":"polygon","ytre":[[0,0],[1,0],[1,1],[0,0]],"hull":[[[0,0],[1,0],[1,1],[1,0]]]})";
    const Geometritilfelle tilfeller[] = {
        {punkt, "mesh", true},
        {punkt, "tekstur", true},
        {punkt, "tekst", true},
        {punkt, "objekt", true},
        {punkt, "polylinje", false},
        {punkt, "sone", false},
        {punkt, "morph", false},
        {R"({"type":"punkt","koord":[1]})", "tekst", false},
        {R"({"type":"punkt"})", "mesh", false},
        {linje1, "polylinje", false},
        {linje2, "polylinje", true},
        {linje2, "mesh", true},
        {linje2, "tekstur", false},
        {linje2, "sone", false},
        {linje2, "tekst", false},
        {linje2, "objekt", false},
        {linje2, "morph", false},
        {R"({"type":"linje","koord":[[0,0],[1]]})", "polylinje", false},
        {R"({"type":"linje"})", "mesh", false},
        {R"({"type":"punkt","koord":[[1,2]]})", "tekstur", false},
        {R"({"type":"punkt"})", "objekt", false},
        {R"({"type":"polygon"})", "sone", false},
        {R"({"type":"polygon","ytre":[[0,0],[1,0],[1,1],[0,0]],"hull":[[[0,0],[1,0],[0,0]]]})", "mesh",
         false},
        {R"({"type":"polygon","ytre":[[0,0],[1,0],[1,1],[0,0]],"hull":[[[0,0],[1,0],[1,1],[0,0]]]})", "volum",
         true},
        {polygon, "tekst", false},
        {polygon, "objekt", false},
        {polygon, "tekstur", true},
        {polygon, "mesh", true},
        {polygon, "volum", true},
        {polygon, "morph", true},
        {polygon, "sone", true},
        {polygon, "polylinje", true},
        {polygon, "Mesh", true}, // rule 6 takes every kind
        {tomtHull, "mesh", true},
        {objektHull, "mesh", false},
        {aapentHull, "mesh", false},
        {R"({"type":"polygon","ytre":[[0,0],[1,0],[1,1],[0,1]]})", "mesh", false},
        {R"({"type":"Punkt","koord":[1,2]})", "mesh", false},
        {R"({"type":"sirkel","koord":[1,2]})", "mesh", false},
        {R"({"type":7,"koord":[1,2]})", "mesh", false},
        {R"({"koord":[1,2]})", "mesh", false},
        {R"([1,2])", "mesh", false},
    };
    for (const auto& t : tilfeller) {
        rapidjson::Document d;
        Parse(t.geom, d);
        EXPECT_EQ(GyldigGeometri(d, t.art), t.gyldig) << t.geom << " as " << t.art;
    }
}

// A missing height reads as 0 with harZ false, which keeps it apart from a real height of 0. Bad
// entries are not dropped, so the result has as many records as the array and the indices still
// match.
TEST(GeometriLesing, KoordinaterMedOgUtenHoyde) {
    rapidjson::Document d;
    Parse("[[1, 2], [3, 4, 5], [6], \"x\", [7, 8, 9, 10], [9007199254740993, -1]]", d);
    const std::vector<Koordinat> k = LesKoordinater(d);
    ASSERT_EQ(k.size(), 6u);
    EXPECT_EQ(k[0].x, 1.0);
    EXPECT_EQ(k[0].y, 2.0);
    EXPECT_EQ(k[0].z, 0.0);
    EXPECT_FALSE(k[0].harZ);
    EXPECT_EQ(k[1].z, 5.0);
    EXPECT_TRUE(k[1].harZ);
    for (int i : {2, 3}) { // not coordinates: the zero record keeps their place
        EXPECT_EQ(k[i].x, 0.0);
        EXPECT_EQ(k[i].y, 0.0);
        EXPECT_FALSE(k[i].harZ);
    }
    EXPECT_EQ(k[4].x, 7.0);
    EXPECT_EQ(k[4].z, 9.0); // members past the third are ignored
    EXPECT_TRUE(k[4].harZ);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. It lies halfway between two
    // doubles and rounds to the even one, 2^53.
    EXPECT_EQ(k[5].x, 9007199254740992.0); // the nearest double
    EXPECT_EQ(k[5].y, -1.0);

    rapidjson::Document objekt;
    Parse("{\"a\": 1}", objekt);
    // Something other than an array gives an empty list, not a list with one zero record.
    EXPECT_TRUE(LesKoordinater(objekt).empty());

    rapidjson::Document tall;
    Parse("5", tall);
    const Koordinat null = LesKoordinat(tall);
    EXPECT_EQ(null.x, 0.0);
    EXPECT_EQ(null.y, 0.0);
    EXPECT_EQ(null.z, 0.0);
    EXPECT_FALSE(null.harZ);
}

TEST(GeometriLesing, FormaterTallTreDesimalerUansettLocale) {
    EXPECT_EQ(FormaterTall(12.5), "12.500");
    EXPECT_EQ(FormaterTall(-1), "-1.000");
    // The double nearest to 0.0005 lies slightly above it, so three decimals round up.
    EXPECT_EQ(FormaterTall(0.0005), "0.001");
    EXPECT_EQ(FormaterTall(1234567.25), "1234567.250");
    // A locale with a decimal comma must not leak into log lines.
    const char* forrige = std::setlocale(LC_ALL, nullptr);
    // The text must be copied, because the pointer from setlocale may no longer be valid after the
    // next call that changes the locale.
    const std::string lagret = forrige != nullptr ? forrige : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr);
    char sjekk[32];
    std::snprintf(sjekk, sizeof sjekk, "%.1f", 1.5);
    ASSERT_STREQ(sjekk, "1,5"); // the locale really took effect
    EXPECT_EQ(FormaterTall(12.5), "12.500");
    // The locale belongs to the whole process, so a decimal comma left behind would reach the
    // tests that run later.
    std::setlocale(LC_ALL, lagret.c_str());
}

class GeometriFeil : public TestSupport::StandinTest {};

// The counter goes up for every failure, 3 for `mesh` and 1 for `mesh-bit`, which makes 4. The log
// gets one line per label, so repeated failures do not flood it. The code 0x81060069 is printed as
// the signed number -2130313111.
TEST_F(GeometriFeil, TelleHverGangLoggeForsteGangPerEtikett) {
    Kontekst kontekst;
    kontekst.gjeldendeTema = "terreng";
    kontekst.gjeldendeGeometri = 14;
    for (int i = 0; i < 3; ++i) {
        LoggNativFeil(kontekst, "mesh", static_cast<GSErrCode>(0x81060069u));
    }
    LoggNativFeil(kontekst, "mesh-bit", -5);
    EXPECT_EQ(kontekst.antallHoppetOver, 4);
    const std::string logg = PluginLogg();
    const std::string linje = "NATIV FEIL: mesh err=-2130313111 tema=terreng geometri=14\r\n";
    const auto forste = logg.find(linje);
    ASSERT_NE(forste, std::string::npos) << logg;
    // Searching on from just after the first hit shows that the repeated failures wrote no second
    // line.
    EXPECT_EQ(logg.find(linje, forste + 1), std::string::npos);
    EXPECT_NE(logg.find("NATIV FEIL: mesh-bit err=-5 tema=terreng geometri=14\r\n"), std::string::npos);
}

} // namespace
