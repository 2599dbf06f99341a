#include "ByggedataFixtur.hpp"

#include "NativeImport/Byggedata.hpp"
#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <limits>
#include <map>

namespace {

using namespace ImportTest;

class Validering : public ::testing::Test {
protected:
    void SetUp() override { Parse(LesFixtur("byggedata-gyldig.json"), dok_); }

    // The first failure's text, or "" when the document passes.
    std::string Valider() {
        std::string feil;
        const bool ok = ValiderByggedata(dok_, feil, mappe_.Sti());
        EXPECT_EQ(ok, feil.empty()) << feil;
        return ok ? std::string() : feil;
    }

    rapidjson::Document dok_;
    TestSupport::TempMappe mappe_;
};

TEST_F(Validering, FixturenErGyldig) {
    EXPECT_EQ(Valider(), "");
}

struct Endring {
    const char* peker;
    const char* json; // "" removes the member
    const char* feil; // "" when the document still passes
};

TEST_F(Validering, RotmedlemmerITabellensRekkefolge) {
    const Endring tilfeller[] = {
        {"/versjon", "1.0", "Unsupported build-data version"},
        {"/versjon", "2", "Unsupported build-data version"},
        {"/versjon", "", "Unsupported build-data version"},
        {"/pakke_id", "\"\"", "Missing map identity"},
        {"/pakke_id", "7", "Missing map identity"},
        // The id goes into every element's user data: bounded, no control characters.
        {"/pakke_id", "\"p\\u0000x\"", "Invalid map identity"},
        {"/pakke_id", "\"p\\nx\"", "Invalid map identity"},
        {"/pakke_id", "\"p\\u007fx\"", "Invalid map identity"},
        {"/pakke_id", "\"pakke \\u00e6\\u00f8\\u00e5\"", ""},
        {"/erstatt_ids", "[\"a\", \"b\\tc\"]", "Invalid replacement identity"},
        {"/rydd_forrige", "0", "Invalid replacement choice"},
        {"/rydd_forrige", "true", "Replacement must identify its maps"},
        {"/erstatt_ids", "", "Missing replacement identities"},
        {"/erstatt_ids", "[\"a\", \"\"]", "Invalid replacement identity"},
        {"/erstatt_ids", "[\"a\", 3]", "Invalid replacement identity"},
        {"/lag_navn", "[\"\"]", ""},
        {"/lag_navn", "[3]", "Invalid layer"},
        {"/lag_navn", "{}", "Missing layers"},
        {"/linjetype_solid", "7", ""},
        {"/linjetype_solid", "\"1\"", "Invalid line type"},
        {"/linjetype_solid", "", "Invalid line type"},
        {"/linjetype_solid", "2147483648", "linjetype_solid: Number out of range"},
        {"/etasje", "null", ""},
        {"/etasje", "", ""},
        {"/etasje", "{\"indeks\": 2.5, \"nivaa\": 0}", "Invalid floor"},
        {"/etasje", "{\"indeks\": 2}", "Invalid floor"},
        {"/etasje", "5", "Invalid floor"},
        {"/etasje", "{\"indeks\": -32768, \"nivaa\": 3}", ""},
        {"/etasje", "{\"indeks\": 32768, \"nivaa\": 3}", "etasje.indeks: Number out of range"},
        {"/etasje", "{\"indeks\": 18446744073709551615, \"nivaa\": 3}", "etasje.indeks: Number out of range"},
        {"/georef", "[]", "Missing project georeferencing"},
        {"/georef", "", "Missing project georeferencing"},
        {"/georef/skal_settes", "", "Invalid georeferencing decision"},
        {"/georef/epsg", "", "Incomplete georeferencing"},
        {"/georef/project_location/latitude", "", "Invalid project location"},
        {"/georef/survey_point/elevation", "null", "Invalid survey reference"},
        {"/georef/crs/navn", "", "Invalid CRS metadata"},
        {"/georef/skal_settes", "\"ja\"", "Invalid georeferencing decision"},
        {"/georef", "{\"skal_settes\": false}", ""},
        {"/georef/epsg", "25833.0", "Incomplete georeferencing"},
        {"/georef/crs", "", "Incomplete georeferencing"},
        {"/georef/project_location/north", "\"0\"", "Invalid project location"},
        {"/georef/survey_point", "5", "Invalid survey reference"}, // not an object: no members
        {"/georef/survey_position/northing", "", "Invalid survey position"},
        {"/georef/crs/sone", "33", "Invalid CRS metadata"},
        {"/byggedata", "", "Missing build instructions"},
        {"/byggedata", "[]", ""},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(std::string(t.peker) + " = " + t.json);
        SetUp();
        Sett(dok_, t.peker, t.json);
        EXPECT_EQ(Valider(), t.feil);
    }
}

TEST_F(Validering, InstruksjonerOgGeometrierMedSti) {
    const Endring tilfeller[] = {
        {"/byggedata/1/instr", "", "Invalid instruction"},
        {"/byggedata/1", "5", "Invalid instruction"},
        {"/byggedata/1/geometrier", "", "Invalid instruction"},
        {"/byggedata/1/instr/cad_lag", "", "byggedata[1].instr.cad_lag: Expected a layer name"},
        {"/byggedata/1/instr/cad_lag", "\"\"", ""},
        {"/byggedata/3/instr/tema", "7", "byggedata[3].instr.tema: Missing required value"},
        {"/byggedata/0/geometrier", "[]", ""},
        {"/byggedata/0/instr/penn", "null", ""},
        {"/byggedata/2/instr/native", "\"objekt\"",
         "byggedata[2].instr.native: Unsupported representation for role"},
        {"/byggedata/1/geometrier/0/geom", "[]",
         "byggedata[1].geometrier[0]: Invalid geometry for polylinje"},
        {"/byggedata/1/geometrier/0", "[]", "byggedata[1].geometrier[0]: Invalid geometry for polylinje"},
        {"/byggedata/1/geometrier", "{}", "Invalid instruction"},
        {"/byggedata/1/instr/cad_lag", "1", "byggedata[1].instr.cad_lag: Expected a layer name"},
        {"/byggedata/2/instr/rolle", "\"\"", "byggedata[2].instr.rolle: Missing required value"},
        {"/byggedata/2/instr/native", "", "byggedata[2].instr.native: Missing required value"},
        {"/byggedata/0/instr/penn", "3.0", "Invalid pen"},
        {"/byggedata/0/instr/penn", "", "Invalid pen"},
        {"/byggedata/0/instr/penn", "32767", ""},
        {"/byggedata/0/instr/penn", "65539", "byggedata[0].instr.penn: Number out of range"},
        {"/byggedata/0/instr/penn", "-32769", "byggedata[0].instr.penn: Number out of range"},
        {"/byggedata/0/instr/rolle", "\"terreng_mesh\"",
         "byggedata[0].instr.native: Unsupported representation for role"},
        {"/byggedata/0/instr/rolle", "\"Kropp_bygg\"",
         "byggedata[0].instr.native: Unsupported representation for role"},
        {"/byggedata/1/geometrier/0/geom/koord", "[[0,0]]",
         "byggedata[1].geometrier[0]: Invalid geometry for polylinje"},
        {"/byggedata/1/geometrier/0/attr", "[]",
         "byggedata[1].geometrier[0]: Invalid geometry for polylinje"},
        {"/byggedata/2/geometrier/0/geom", "", "byggedata[2].geometrier[0]: Invalid geometry for tekst"},
        {"/byggedata/1/geometrier/0/attr/hoyde", "\"12\"",
         "byggedata[1].geometrier[0].attr.hoyde: Expected a finite number"},
        {"/byggedata/1/geometrier/0/attr/base_z", "null",
         "byggedata[1].geometrier[0].attr.base_z: Expected a finite number"},
        // Several failures: the first in the list order of the numeric members, wrong types before ranges.
        {"/byggedata/1/geometrier/0/attr", R"({"penn": "x", "hoyde": "y"})",
         "byggedata[1].geometrier[0].attr.hoyde: Expected a finite number"},
        {"/byggedata/1/geometrier/0/attr", R"({"fyll_penn": 1e9, "del": 1e12, "base_z": true})",
         "byggedata[1].geometrier[0].attr.base_z: Expected a finite number"},
        {"/byggedata/1/geometrier/0/attr", R"({"fyll_penn": 1e9, "del": 1e12})",
         "byggedata[1].geometrier[0].attr.del: Number out of range"},
        {"/byggedata/1/geometrier/0/attr", R"({"hoyde": 1, "hoyde": "x"})", ""}, // the first of a name counts
        // Numbers the builders truncate: refused before they can convert out of range.
        {"/byggedata/1/geometrier/0/attr/penn", "32767.9", ""},
        {"/byggedata/1/geometrier/0/attr/penn", "-32768.9", ""},
        {"/byggedata/1/geometrier/0/attr/penn", "32768",
         "byggedata[1].geometrier[0].attr.penn: Number out of range"},
        {"/byggedata/1/geometrier/0/attr/penn", "1e300",
         "byggedata[1].geometrier[0].attr.penn: Number out of range"},
        {"/byggedata/1/geometrier/0/attr/fyll_penn", "-32769",
         "byggedata[1].geometrier[0].attr.fyll_penn: Number out of range"},
        {"/byggedata/0/geometrier/0/attr/del", "2147483647.5", ""},
        {"/byggedata/0/geometrier/0/attr/del", "2147483648",
         "byggedata[0].geometrier[0].attr.del: Number out of range"},
        {"/byggedata/0/geometrier/0/attr/del", "-2147483649",
         "byggedata[0].geometrier[0].attr.del: Number out of range"},
        // The lower edges in the non-integer form are refused as the integer forms are.
        {"/byggedata/1/geometrier/0/attr/penn", "-32769.0",
         "byggedata[1].geometrier[0].attr.penn: Number out of range"},
        {"/byggedata/1/geometrier/0/attr/fyll_penn", "-32769.0",
         "byggedata[1].geometrier[0].attr.fyll_penn: Number out of range"},
        {"/byggedata/0/geometrier/0/attr/del", "-2147483648.9", ""},
        {"/byggedata/0/geometrier/0/attr/del", "-2147483649.0",
         "byggedata[0].geometrier[0].attr.del: Number out of range"},
        {"/byggedata/0/geometrier/0/attr/del", "2147483648.0",
         "byggedata[0].geometrier[0].attr.del: Number out of range"},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(std::string(t.peker) + " = " + t.json);
        SetUp();
        Sett(dok_, t.peker, t.json);
        EXPECT_EQ(Valider(), t.feil);
    }
}

TEST_F(Validering, RolleOgArtMaaHoreSammen) {
    Sett(dok_, "/byggedata/0/instr/rolle", "\"terreng_mesh\"");
    Sett(dok_, "/byggedata/0/instr/native", "\"polylinje\"");
    EXPECT_EQ(Valider(), "byggedata[0].instr.native: Unsupported representation for role");
    Sett(dok_, "/byggedata/0/instr/native", "\"mesh\"");
    EXPECT_EQ(Valider(), "");
    // Later instructions are not looked at once one fails.
    Sett(dok_, "/byggedata/1/instr/tema", "\"\"");
    Sett(dok_, "/byggedata/2/instr/tema", "\"\"");
    EXPECT_EQ(Valider(), "byggedata[1].instr.tema: Missing required value");
}

TEST_F(Validering, Teksturressurs) {
    const std::string sti = "byggedata[3].geometrier[0].attr.";
    const std::string stor(64, 'A');
    const Endring tilfeller[] = {
        {"/byggedata/3/geometrier/0/attr/tekstur_fil", "", "Missing texture resource"},
        {"/byggedata/3/geometrier/0/attr/tekstur_navn", "\"\"", "Missing texture resource"},
        {"/byggedata/3/geometrier/0/attr/tekstur_sha256", "5", "Missing texture resource"},
        {"/byggedata/3/geometrier/0/attr/tekstur_sha256",
         "\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0\"", "Invalid texture identity"},
        {"/byggedata/3/geometrier/0/attr/tekstur_x", "0", "Invalid texture dimensions"},
        {"/byggedata/3/geometrier/0/attr/tekstur_y", "-2", "Invalid texture dimensions"},
        {"/byggedata/3/geometrier/0/attr/tekstur_x", "", "Invalid texture dimensions"},
        {"/byggedata/3/geometrier/0/attr/tekstur_y", "\"125\"", "Invalid texture dimensions"},
        {"/byggedata/3/geometrier/0/attr/tekstur_sha256",
         "\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08a\"", "Invalid texture identity"},
        {"/byggedata/3/geometrier/0/attr/tekstur_rotasjon", "\"90\"", "Expected a finite number"},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(std::string(t.peker) + " = " + t.json);
        SetUp();
        Sett(dok_, t.peker, t.json);
        const std::string medlem = std::string(t.peker).substr(std::string(t.peker).rfind('/') + 1);
        EXPECT_EQ(Valider(), sti + medlem + ": " + t.feil);
    }
    SetUp();
    // Upper-case hexadecimal passes here; the run's digest comparison refuses it.
    Sett(dok_, "/byggedata/3/geometrier/0/attr/tekstur_sha256", "\"" + stor + "\"");
    EXPECT_EQ(Valider(), "");
}

TEST_F(Validering, TeksturfilMaaLiggeIByggedatamappen) {
    namespace fs = std::filesystem;
    const std::string mappe = fs::path(mappe_.Sti()).string();
    const std::string utenfor = fs::path(mappe_.Sti()).parent_path().string() + "\\annen.png";
    fs::create_directories(fs::path(mappe_.Sti()) / "under");
    struct Tilfelle {
        std::string fil;
        bool godtatt;
    };
    const Tilfelle tilfeller[] = {
        {"tekstur.png", true},
        {"under/tekstur.png", true},
        {"under\\..\\tekstur.png", true},
        {mappe + "\\tekstur.png", true},
        {"../tekstur.png", false},
        {"under\\..\\..\\tekstur.png", false},
        {utenfor, false},
        {mappe, false},                    // the folder itself is no file inside it
        {mappe + "x\\tekstur.png", false}, // a sibling whose name starts like the folder
        {"C:tekstur.png", false},          // relative to the process's current folder on C
        {"\\tekstur.png", false},          // relative to the current drive
        {"tekstur.png:strom", false},      // a data stream
        {"tek\x01stur.png", false},
        {"\xff\xfe.png", false}, // not UTF-8
        // Devices are no files: hashing one would block.
        {"NUL", false},
        {"con.png", false},
        {"under\\COM1", false},
        {"under\\lpt9.jpg", false},
        {"CONSOLE.png", true},
        {"COM10.png", true},
        {"COM\xC2\xB9", false}, // the ports with superscript digits are devices too
        {"under\\lpt\xC2\xB3.png", false},
        {"COM\xC2\xB4.png", true},
        // A trailing separator names a folder.
        {"tekstur.png/", false},
        {"under\\", false},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.fil);
        SetUp();
        rapidjson::Value& attr = dok_["byggedata"][3]["geometrier"][0]["attr"];
        attr["tekstur_fil"].SetString(t.fil.c_str(), static_cast<rapidjson::SizeType>(t.fil.size()),
                                      dok_.GetAllocator());
        EXPECT_EQ(
            Valider(),
            t.godtatt
                ? ""
                : "byggedata[3].geometrier[0].attr.tekstur_fil: Texture file outside the import folder");
    }
    // Letter case and short names do not make a file inside look foreign.
    TestSupport::SkrivFil(mappe_.Fil(L"under\\Tekstur med langt navn.png"), "x");
    wchar_t kort[MAX_PATH];
    ASSERT_GT(GetShortPathNameW(mappe_.Fil(L"under\\Tekstur med langt navn.png").c_str(), kort, MAX_PATH),
              0u);
    std::wstring losning;
    EXPECT_TRUE(LosTeksturfil(mappe_.Sti(), fs::path(kort).string(), losning));
    EXPECT_TRUE(LosTeksturfil(mappe_.Sti(), "UNDER/tekstur MED langt navn.png", losning));
    const std::wstring ventet = mappe_.Fil(L"under\\Tekstur med langt navn.png");
    EXPECT_EQ(CompareStringOrdinal(losning.c_str(), -1, ventet.c_str(), -1, TRUE), CSTR_EQUAL);

    // A folder given with a trailing separator takes the same files.
    for (const std::wstring& ende : {std::wstring(L"\\"), std::wstring(L"/")}) {
        EXPECT_TRUE(LosTeksturfil(mappe_.Sti() + ende, "under/Tekstur med langt navn.png", losning));
        EXPECT_TRUE(LosTeksturfil(mappe_.Sti() + ende, "tekstur.png", losning));
        EXPECT_FALSE(LosTeksturfil(mappe_.Sti() + ende, "../tekstur.png", losning));
    }
    // A folder in place of the file is no regular file.
    EXPECT_FALSE(LosTeksturfil(mappe_.Sti(), "under", losning));
}

TEST_F(Validering, TeksturnavnErEtEnkeltFilnavn) {
    struct Tilfelle {
        const char* navn;
        bool godtatt;
    };
    const Tilfelle tilfeller[] = {
        {"flyfoto-42.png", true},
        {"kart flyfoto æøå.jpg", true},
        {"../flyfoto.png", false},
        {"..", false},
        {".", false},
        {"kart..v2.png", true}, // two dots inside a name are no step up
        {"..kart.png", true},
        {"NUL", false},         // a device in every folder
        {"Aux.jpg", false},
        {"a/b.png", false},
        {"a\\b.png", false},
        {"C:b.png", false},
        {"fly\tfoto.png", false},
        {"fly\x7f.png", false},
        {"COM\xC2\xB9", false},
        {"lpt\xC2\xB2.jpg", false},
        {"fly*.png", false},
        {"fly?.png", false},
        {"<fly>.png", false},
        {"fly|foto.png", false},
        {"fly\"foto\".png", false},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        SetUp();
        dok_["byggedata"][3]["geometrier"][0]["attr"]["tekstur_navn"].SetString(t.navn, dok_.GetAllocator());
        EXPECT_EQ(Valider(),
                  t.godtatt ? "" : "byggedata[3].geometrier[0].attr.tekstur_navn: Invalid texture name");
    }
}

TEST_F(Validering, KartIdErHoeystTohundreOgFemtiSeksByte) {
    for (const std::size_t lengde : {std::size_t{256}, std::size_t{257}}) {
        SetUp();
        const std::string id(lengde, 'p');
        Sett(dok_, "/pakke_id", "\"" + id + "\"");
        EXPECT_EQ(Valider(), lengde == 256 ? "" : "Invalid map identity") << lengde;
        SetUp();
        Sett(dok_, "/erstatt_ids", "[\"" + id + "\"]");
        EXPECT_EQ(Valider(), lengde == 256 ? "" : "Invalid replacement identity") << lengde;
    }
}

TEST_F(Validering, GrenserForDybdeTallOgStrenger) {
    // A scalar inside 48 nested arrays passes, inside 49 it fails.
    for (int lag : {48, 49}) {
        rapidjson::Document nestet;
        Parse(std::string(lag, '[') + "1" + std::string(lag, ']'), nestet);
        EXPECT_EQ(SjekkJsonGrenser(nestet, 0), lag == 48) << lag;
    }
    // Under the root object one level less is left.
    for (int lag : {47, 48}) {
        SetUp();
        Sett(dok_, "/ekstra", std::string(lag, '[') + "1" + std::string(lag, ']'));
        EXPECT_EQ(Valider(), lag == 47 ? "" : "Invalid JSON values or nesting") << lag;
    }
    rapidjson::Document d;
    Parse("{\"a\": [1, 2.5, \"x\"]}", d);
    EXPECT_TRUE(SjekkJsonGrenser(d, 0));
    EXPECT_FALSE(SjekkJsonGrenser(d, 48)); // members sit one level deeper

    SetUp();
    std::string lang(kMaksStrengLengde - 1, 'x');
    auto& tema = dok_["byggedata"][0]["instr"]["tema"];
    tema.SetString(lang.c_str(), static_cast<rapidjson::SizeType>(lang.size()), dok_.GetAllocator());
    EXPECT_EQ(Valider(), "");
    lang.push_back('x');
    tema.SetString(lang.c_str(), static_cast<rapidjson::SizeType>(lang.size()), dok_.GetAllocator());
    EXPECT_EQ(Valider(), "Invalid JSON values or nesting");

    SetUp();
    dok_["byggedata"][0]["geometrier"][0]["attr"]["hoyde"].SetDouble(std::numeric_limits<double>::infinity());
    EXPECT_EQ(Valider(), "Invalid JSON values or nesting");

    rapidjson::Document tall;
    Parse("3", tall);
    std::string feil;
    EXPECT_FALSE(ValiderByggedata(tall, feil, mappe_.Sti()));
    EXPECT_EQ(feil, "Invalid JSON values or nesting");
}

TEST(Leseverktoy, HentStrengOgHentTall) {
    rapidjson::Document d;
    Parse(R"({"s": "tekst", "n": 3, "r": -2.5, "b": true, "u": 18446744073709551615})", d);
    EXPECT_EQ(HentStreng(d, "s"), "tekst");
    EXPECT_EQ(HentStreng(d, "n"), "");
    EXPECT_EQ(HentStreng(d, "mangler"), "");
    EXPECT_EQ(HentTall(d, "n", 9), 3.0);
    EXPECT_EQ(HentTall(d, "r", 9), -2.5);
    EXPECT_EQ(HentTall(d, "b", 9), 9.0);
    EXPECT_EQ(HentTall(d, "s", 9), 9.0);
    EXPECT_EQ(HentTall(d, "u", 9), 18446744073709551615.0);
    rapidjson::Document liste;
    Parse("[1]", liste);
    EXPECT_EQ(HentStreng(liste, "s"), "");
    EXPECT_EQ(HentTall(liste, "s", 4), 4.0);
}

TEST(Rolletabell, ElleveRoller) {
    const std::map<std::string, std::string> ventet = {
        {"flate_2_5d", "mesh"},         {"flate_2d", "polylinje"}, {"kropp_bygg", "morph"},
        {"linje_2d", "polylinje"},      {"linje_3d", "polylinje"}, {"punkt_objekt", "objekt"},
        {"raster_underlag", "tekstur"}, {"sone", "sone"},          {"tekst_2d", "tekst"},
        {"terreng_mesh", "mesh"},       {"volum_bygg", "volum"},
    };
    EXPECT_EQ(NativForRolle(), ventet);
}

} // namespace
