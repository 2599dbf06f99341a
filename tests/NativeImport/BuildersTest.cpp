// The builders and registers on their own, inside one undoable command with a
// fresh import context: building morphs face by face, mesh settings, the
// layer and surface registers, and the map properties and classification.
#include "ByggedataFixtur.hpp"

#include "ArchicadHost/Host.hpp"
#include "NativeImport/Byggere.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Registre.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "support/ProjectState.hpp"
#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace ImportTest;

class Byggere : public TestSupport::StandinTest {
protected:
    Byggere() {
        TilbakestillImportsteg();
        TilbakestillImporttilstand();
        gjeldendePakkeId = "kart-9";
        k_.etasjeIndeks = 1;
        k_.etasjeNivaa = 3.0;
        k_.heltrukkenLinjetype = 1;
    }
    ~Byggere() override { TilbakestillImporttilstand(); }

    // Runs `kropp` inside one command with the standard surfaces in place.
    GSErrCode Kjor(const std::function<GSErrCode()>& kropp) {
        return ACAPI_CallUndoableCommand(GS::UniString(L"test"), [&]() -> GSErrCode {
            if (!k_.SikreStandardflater()) {
                return APIERR_GENERAL;
            }
            return kropp();
        });
    }
    GSErrCode Bygninger(const std::string& geometrier) {
        Parse(geometrier, dok_);
        return Kjor([&] { return ByggBygninger(k_, dok_, "Skarvlin Bygg"); });
    }
    std::vector<const Standin::StoredElement*> Morpher() {
        std::vector<const Standin::StoredElement*> ut;
        for (const auto& e : host().project.databases[0].elements) {
            if (e.element.header.typeID == API_MorphID) {
                ut.push_back(&e);
            }
        }
        return ut;
    }
    std::string Navn(API_AttrTypeID type, API_AttributeIndex i) {
        const auto* a = host().project.FindAttribute(type, i);
        return a == nullptr ? "(none)" : a->name.ToUtf8();
    }

    Kontekst k_;
    rapidjson::Document dok_;
};

std::string Polygon(const std::string& attr, const std::string& ytre, const std::string& hull = "") {
    std::string ut = "{\"attr\":";
    ut += attr;
    ut += ",\"geom\":{\"type\":\"polygon\",\"ytre\":";
    ut += ytre;
    if (!hull.empty()) {
        ut += ",\"hull\":";
        ut += hull;
    }
    ut += "}}";
    return ut;
}

// A JSON array of the given items.
std::string Liste(const std::vector<std::string>& ting) {
    std::string ut = "[";
    for (const auto& t : ting) {
        if (ut.size() > 1) {
            ut += ',';
        }
        ut += t;
    }
    ut += ']';
    return ut;
}

// The six faces of the unit cube, each wound outward.
std::string Terning(const std::string& attr) {
    const char* flater[] = {
        "[[0,0,0],[0,1,0],[1,1,0],[1,0,0],[0,0,0]]", "[[0,0,1],[1,0,1],[1,1,1],[0,1,1],[0,0,1]]",
        "[[0,0,0],[1,0,0],[1,0,1],[0,0,1],[0,0,0]]", "[[1,1,0],[0,1,0],[0,1,1],[1,1,1],[1,1,0]]",
        "[[0,1,0],[0,0,0],[0,0,1],[0,1,1],[0,1,0]]", "[[1,0,0],[1,1,0],[1,1,1],[1,0,1],[1,0,0]]",
    };
    std::vector<std::string> ut;
    for (const char* f : flater) {
        ut.push_back(Polygon(attr, f));
    }
    return Liste(ut);
}

TEST_F(Byggere, EnLukketTerningGirAatteHjornerOgTolvKanterBruktToGangerMotsatt) {
    ASSERT_EQ(Bygninger(Terning(R"({"byggnr":"1"})")), NoError);
    const auto morpher = Morpher();
    ASSERT_EQ(morpher.size(), 1u);
    const auto& kropp = morpher[0]->memo.morphBody;
    EXPECT_EQ(kropp.vertices.size(), 8u);
    EXPECT_EQ(kropp.edges.size(), 12u);
    std::map<Int32, std::vector<int>> bruk;
    for (const auto& flate : kropp.faces) {
        for (const Int32 e : flate.edges) {
            bruk[std::abs(e)].push_back(e > 0 ? 1 : -1);
        }
    }
    ASSERT_EQ(bruk.size(), 12u);
    for (const auto& [kant, retninger] : bruk) {
        EXPECT_EQ(retninger.size(), 2u) << kant;
        EXPECT_EQ(retninger[0] + retninger[1], 0) << kant;
    }
    // Bottom and top are roofs, the four sides walls.
    EXPECT_EQ(Navn(API_MaterialID, kropp.faces[0].material.attributeIndex), "Skarvlin - Takflate");
    EXPECT_EQ(Navn(API_MaterialID, kropp.faces[1].material.attributeIndex), "Skarvlin - Takflate");
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(Navn(API_MaterialID, kropp.faces[i].material.attributeIndex), "Skarvlin - Hvit") << i;
    }
    const auto& e = morpher[0]->element;
    EXPECT_EQ(e.header.floorInd, 1);
    EXPECT_EQ(Navn(API_LayerID, e.header.layer), "Skarvlin Bygg");
    EXPECT_DOUBLE_EQ(e.morph.tranmat.tmx[11], -3.0) << "body heights are absolute";
    EXPECT_DOUBLE_EQ(e.morph.tranmat.tmx[0], 1.0);
    EXPECT_EQ(k_.antallOpprettet, 1);
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

TEST_F(Byggere, KanterSomGaarSammeVeiEllerBrukesTreGangerFaarNyKant) {
    // Faces 1 and 2 both run (0,0)->(1,0); face 3 runs it back, face 4 back again.
    const std::string a = "[[0,0,0],[1,0,0],[1,1,0],[0,0,0]]";
    const std::string b = "[[0,0,0],[1,0,0],[1,-1,0],[0,0,0]]";
    const std::string c = "[[1,0,0],[0,0,0],[0,0,1],[1,0,0]]";
    const std::string d = "[[1,0,0],[0,0,0],[0,0,2],[1,0,0]]";
    ASSERT_EQ(Bygninger(Liste({Polygon(R"({"byggnr":"1"})", a), Polygon(R"({"byggnr":"1"})", b),
                               Polygon(R"({"byggnr":"1"})", c), Polygon(R"({"byggnr":"1"})", d)})),
              NoError);
    const auto& kropp = Morpher()[0]->memo.morphBody;
    EXPECT_EQ(kropp.faces[0].edges[0], 1);
    EXPECT_EQ(kropp.faces[1].edges[0], 4) << "same direction: a new edge";
    EXPECT_EQ(kropp.faces[2].edges[0], -1) << "the opposite direction reuses the first edge";
    EXPECT_EQ(kropp.faces[3].edges[0], -4) << "the first is used up; the second is free";
}

TEST_F(Byggere, HullGirSkilleOgEgneSiderIKantlisten) {
    const std::string ytre = "[[0,0,5],[10,0,5],[10,10,5],[0,10,5],[0,0,5]]";
    const std::string hull = "[[[1,1,5],[2,1,5],[2,2,5],[1,1,5]],[[5,5,5],[6,5,5],[6,6,5],[5,5,5]]]";
    ASSERT_EQ(Bygninger(Liste({Polygon("{}", ytre, hull)})), NoError);
    const auto& flate = Morpher()[0]->memo.morphBody.faces[0];
    ASSERT_EQ(flate.edges.size(), 4u + 1u + 3u + 1u + 3u);
    EXPECT_EQ(flate.edges[4], 0);
    EXPECT_EQ(flate.edges[8], 0);
    EXPECT_EQ(std::count(flate.edges.begin(), flate.edges.end(), 0), 2);
}

TEST_F(Byggere, GrupperingNokleneOgFlatevalg) {
    host().project.AddAttribute(API_MaterialID, "Tegl");
    const std::string vegg = "[[0,0,0],[4,0,0],[4,0,3],[0,0,3],[0,0,0]]";
    const std::string bratt = "[[0,0,0],[4,0,0],[4,0.5,3],[0,0.5,3],[0,0,0]]"; // |Nz|/L about 0.16: a wall
    const std::string slak = "[[0,0,0],[4,0,0],[4,3,1],[0,3,1],[0,0,0]]";      // about 0.95: a roof
    const std::string flatUtenZ = "[[0,0],[4,0],[4,4],[0,4],[0,0]]";
    ASSERT_EQ(Bygninger(Liste({Polygon(R"({"byggnr":"2","overflate":"Tegl"})", vegg),
                               Polygon(R"({"byggnr":"2","overflate":"finnes ikke"})", slak),
                               Polygon(R"({"byggnr":5})", bratt), Polygon("{}", slak),
                               Polygon(R"({"byggnr":""})", flatUtenZ)})),
              NoError);
    const auto morpher = Morpher();
    ASSERT_EQ(morpher.size(), 4u) << "#0, #1, #2 and \"2\"";
    // Built in key order: the unnumbered ones first, in their input order.
    const auto flate = [&](std::size_t m, std::size_t f) {
        return Navn(API_MaterialID, morpher[m]->memo.morphBody.faces[f].material.attributeIndex);
    };
    EXPECT_EQ(flate(0, 0), "Skarvlin - Hvit");     // #0: the steep face
    EXPECT_EQ(flate(1, 0), "Skarvlin - Takflate"); // #1: the gentle slope
    EXPECT_EQ(flate(2, 0), "Skarvlin - Takflate"); // #2: flat
    for (const auto& v : morpher[2]->memo.morphBody.vertices) {
        EXPECT_EQ(v.z, 0.0) << "a point without z lies at body height 0";
    }
    ASSERT_EQ(morpher[3]->memo.morphBody.faces.size(), 2u);
    EXPECT_EQ(flate(3, 0), "Tegl") << "a found surface covers every face of its building";
    EXPECT_EQ(flate(3, 1), "Tegl");
}

TEST_F(Byggere, AvbruddVedTredjeFlateGirIngenBygning) {
    host().AtCall("ACAPI_Body_AddPolygon", 2, [] { BeOmAvbrudd(); });
    std::vector<std::string> linjer;
    const LinjeMottaker mottaker = [&](const std::string& l) { linjer.push_back(l); };
    k_.hendelse = &mottaker;
    EXPECT_EQ(Bygninger(Terning(R"({"byggnr":"1"})")), APIERR_CANCEL);
    EXPECT_TRUE(Morpher().empty());
    EXPECT_EQ(host().CallCount("ACAPI_Body_AddPolygon"), 2) << "stopped before the third face";
    ASSERT_EQ(linjer.size(), 1u);
    EXPECT_NE(linjer[0].find("avbrutt_import"), std::string::npos);
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

TEST_F(Byggere, EnKantMedIndeksNullFraVertenFeilerBygningen) {
    host().modelTools.firstEdgeIndex = 0;
    EXPECT_EQ(Bygninger(Terning(R"({"byggnr":"1"})")), APIERR_GENERAL);
    EXPECT_TRUE(Morpher().empty());
    EXPECT_EQ(host().CallCount("ACAPI_Body_AddPolygon"), 0) << "no face built from a broken edge list";
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

TEST_F(Byggere, MeshInnstillinger) {
    auto ring = [](std::vector<std::pair<double, double>> punkter) {
        std::vector<Koordinat> ut;
        for (auto [x, y] : punkter) {
            ut.push_back(Koordinat{x, y, 0.0, false});
        }
        return ut;
    };
    Meshinndata inn;
    inn.ytre = ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    inn.hull = {ring({{1, 1}, {2, 2}})}; // two points: left out
    inn.lag = "Skarvlin Mesh";
    inn.standardHoyde = 2.5;
    inn.bunn = -1.0;
    inn.kropp = true;
    inn.fylltype = 2;
    ASSERT_EQ(Kjor([&] { return ByggMesh(k_, inn); }), NoError);
    ASSERT_EQ(host().project.databases[0].elements.size(), 1u);
    const auto& e = host().project.databases[0].elements[0];
    EXPECT_EQ(e.element.mesh.poly.nSubPolys, 1);
    EXPECT_EQ(e.memo.meshPolyZ, (GS::Array<double>{0.0, 2.5, 2.5, 2.5, 2.5, 2.5}));
    EXPECT_DOUBLE_EQ(e.element.mesh.level, -3.0);
    EXPECT_DOUBLE_EQ(e.element.mesh.skirtLevel, 1.0);
    EXPECT_EQ(e.element.mesh.skirt, 1);
    EXPECT_EQ(e.element.mesh.contPen, API_MeshType{}.contPen) << "pen 0: the defaults stay";
    EXPECT_EQ(e.element.mesh.ltypeInd, 1) << "the solid line type";
    EXPECT_TRUE(e.element.mesh.coverFill);
    EXPECT_EQ(e.element.mesh.coverFillPen, API_MeshType{}.coverFillPen);
    EXPECT_EQ(e.element.mesh.coverFillType, 2);
    EXPECT_FALSE(e.element.mesh.topMat.overridden) << "no surface given";
    EXPECT_EQ(e.element.header.floorInd, 1);
    EXPECT_EQ(e.userData.bytes, std::string("SK1\0kart-9", 10));
    EXPECT_EQ(opprettedeElementer.count(e.element.header.guid), 1u);

    inn.ytre.resize(2);
    EXPECT_EQ(Kjor([&] { return ByggMesh(k_, inn); }), NoError);
    EXPECT_EQ(k_.antallHoppetOver, 1) << "an outline under three points is skipped";
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

TEST_F(Byggere, LagregisteretGjenbrukerAapnerOgProverIgjen) {
    const API_AttributeIndex synlig = host().project.AddAttribute(API_LayerID, "Skarvlin Synlig");
    const API_AttributeIndex lukket =
        host().project.AddAttribute(API_LayerID, "Skarvlin Lukket", 0x100 | APILay_Hidden | APILay_Locked);
    host().ClearCalls();
    EXPECT_EQ(k_.lag.Sikre("Skarvlin Synlig"), synlig);
    EXPECT_EQ(host().CallCount("ACAPI_Attribute_Modify"), 0);
    EXPECT_TRUE(k_.logg.Poster().empty());
    EXPECT_EQ(k_.lag.Sikre("Skarvlin Lukket"), lukket);
    EXPECT_EQ(host().project.FindAttribute(API_LayerID, lukket)->flags, 0x100) << "other bits kept";
    ASSERT_EQ(k_.logg.Poster().size(), 1u);
    EXPECT_EQ(k_.logg.Poster()[0].etikett, "layer flags");
    EXPECT_TRUE(k_.logg.Poster()[0].etterImport);
    const int kall = static_cast<int>(host().Calls().size());
    EXPECT_EQ(k_.lag.Sikre("Skarvlin Lukket"), lukket);
    EXPECT_EQ(static_cast<int>(host().Calls().size()), kall) << "the second time from the map";

    host().FailCall("ACAPI_Attribute_Create", APIERR_GENERAL, 1, 1);
    EXPECT_EQ(k_.lag.Sikre("Skarvlin Ny"), APIInvalidAttributeIndex);
    EXPECT_NE(k_.lag.Sikre("Skarvlin Ny"), APIInvalidAttributeIndex) << "a failed layer is tried again";
    host().ClearFailures();
    EXPECT_TRUE(k_.logg.KjorKompensasjoner(false).etiketter.empty());
    EXPECT_EQ(host().project.FindAttribute(API_LayerID, lukket)->flags,
              0x100 | APILay_Hidden | APILay_Locked);
}

TEST_F(Byggere, FlateregisteretBeholderEgneFargerOgHuskerFeil) {
    const API_AttributeIndex egen = host().project.AddAttribute(API_MaterialID, "Skarvlin - Vann");
    host().project.FindAttribute(API_MaterialID, egen)->material.surfaceRGB = API_RGBColor{1, 0, 0};
    host().ClearCalls();
    host().FailCall("ACAPI_Attribute_Create", APIERR_GENERAL, 1, 1);
    EXPECT_FALSE(k_.SikreStandardflater()) << "the first creation failed";
    EXPECT_EQ(host().CallCount("ACAPI_Attribute_Create"), 10) << "every surface is tried";
    EXPECT_EQ(k_.Standardflate(kFlateHvit), APIInvalidAttributeIndex);
    EXPECT_EQ(k_.Standardflate(kFlateVann), egen);
    EXPECT_EQ(host().project.FindAttribute(API_MaterialID, egen)->material.surfaceRGB,
              (API_RGBColor{1, 0, 0}));
    host().ClearFailures();
    EXPECT_EQ(k_.materialer.Sikre("Skarvlin - Hvit", 0.93, 0.93, 0.91, 0), APIInvalidAttributeIndex)
        << "a failed surface stays failed for the run";
    EXPECT_EQ(host().CallCount("ACAPI_Attribute_Create"), 10);

    // All eleven present: no new surface, no journal entry.
    Kontekst annen;
    EXPECT_TRUE(annen.SikreStandardflater());
    Kontekst tredje;
    EXPECT_TRUE(tredje.SikreStandardflater());
    EXPECT_TRUE(tredje.logg.Poster().empty());

    // Undoing a surface the user deleted already counts as done.
    API_Attribute borte;
    borte.header.typeID = API_MaterialID;
    borte.header.index = annen.Standardflate(kFlateHvit);
    ASSERT_EQ(ACAPI_Attribute_Delete(borte.header), NoError);
    EXPECT_TRUE(SlettAttributt(borte));
    EXPECT_EQ(annen.logg.KjorKompensasjoner(false).etiketter, std::vector<std::string>{});
}

TEST_F(Byggere, EgenskaperGjenbrukesOgFremmedKlassifiseringBeholdes) {
    // The user's own system and item on the element.
    API_ClassificationSystem system;
    system.name = GS::UniString(L"Eget");
    system.editionVersion = GS::UniString(L"3");
    ASSERT_EQ(ACAPI_Classification_CreateClassificationSystem(&system), NoError);
    API_ClassificationItem post;
    post.id = GS::UniString(L"E1");
    ASSERT_EQ(ACAPI_Classification_CreateClassificationItem(&post, system.guid, API_Guid{}, API_Guid{}),
              NoError);
    rapidjson::Document attr;
    Parse(R"({"takgeometri":"valm","hoyde":7,"hoyde_kilde":""})", attr);
    API_Guid element;
    ASSERT_EQ(Kjor([&] {
                  API_Element tekst;
                  tekst.header.typeID = API_TextID;
                  ACAPI_Element_GetDefaults(&tekst, nullptr);
                  ACAPI_Element_Create(&tekst, nullptr);
                  element = tekst.header.guid;
                  ACAPI_Element_AddClassificationItem(element, post.guid);
                  k_.egenskaper.SettKartegenskaper(element, attr);
                  return k_.egenskaper.feilet ? APIERR_GENERAL : NoError;
              }),
              NoError);
    EXPECT_EQ(k_.egenskaper.antallSatt, 1);
    const auto& lagret = *host().project.FindElement(element);
    ASSERT_EQ(lagret.classifications.size(), 1u);
    EXPECT_EQ(lagret.classifications[0].second, post.guid) << "not given the map item";
    EXPECT_EQ(lagret.properties.size(), 1u) << "only the non-empty string";
    EXPECT_TRUE(host().project.classification.systems.size() == 1) << "no map system made";
    for (const auto& d : host().project.properties.definitions) {
        EXPECT_EQ(d.availability, GS::Array<API_Guid>{post.guid}) << d.name.ToUtf8();
    }
    EXPECT_EQ(host().project.properties.definitions.size(), 5u);

    // A second run reuses the group and the definitions.
    Kontekst annen;
    const auto foer = host().project.properties;
    EXPECT_TRUE(annen.egenskaper.SikreDefinisjoner());
    EXPECT_TRUE(annen.logg.Poster().empty());
    EXPECT_EQ(host().project.properties, foer);
}

TEST_F(Byggere, HvertElementFaarAkkuratSineEgneFakta) {
    // Elements with other sets of facts in turn, one set coming back with
    // other values: each element carries its own values and no others.
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> tilfeller = {
        {R"({"takgeometri":"saltak","byggeaar":"1962"})", {{"Takform", "saltak"}, {"Byggeaar", "1962"}}},
        {R"({"takgeometri":"valm"})", {{"Takform", "valm"}}},
        {R"({"takgeometri":"flatt","byggeaar":"2001"})", {{"Takform", "flatt"}, {"Byggeaar", "2001"}}},
        {R"({"bruksformaal":"bolig","hoyde":"6"})", {{"Formaal", "bolig"}, {"Hoyde_m", "6"}}},
        {R"({"takgeometri":"pult"})", {{"Takform", "pult"}}},
    };
    std::vector<API_Guid> elementer;
    ASSERT_EQ(Kjor([&] {
                  for (const auto& [fakta, forventet] : tilfeller) {
                      rapidjson::Document attr;
                      Parse(fakta, attr);
                      API_Element tekst;
                      tekst.header.typeID = API_TextID;
                      ACAPI_Element_GetDefaults(&tekst, nullptr);
                      ACAPI_Element_Create(&tekst, nullptr);
                      elementer.push_back(tekst.header.guid);
                      k_.egenskaper.SettKartegenskaper(tekst.header.guid, attr);
                  }
                  return k_.egenskaper.feilet ? APIERR_GENERAL : NoError;
              }),
              NoError);
    EXPECT_EQ(k_.egenskaper.antallSatt, static_cast<std::int32_t>(tilfeller.size()));
    for (std::size_t i = 0; i < tilfeller.size(); ++i) {
        SCOPED_TRACE(tilfeller[i].first);
        std::map<std::string, std::string> verdier;
        for (const auto& [guid, egenskap] : host().project.FindElement(elementer[i])->properties) {
            verdier[egenskap.definition.name.ToUtf8()] = egenskap.value.uniStringValue.ToUtf8();
        }
        EXPECT_EQ(verdier, tilfeller[i].second);
    }
}

TEST_F(Byggere, EnBrukerdefinisjonAvFeilSlagStopperEgenskapene) {
    API_PropertyGroup gruppe;
    gruppe.name = GS::UniString(L"Skarvlin");
    ASSERT_EQ(ACAPI_Property_CreatePropertyGroup(&gruppe), NoError);
    API_PropertyDefinition tall;
    tall.groupGuid = gruppe.guid;
    tall.name = GS::UniString(L"Takform");
    tall.valueType = API_PropertyRealValueType;
    ASSERT_EQ(ACAPI_Property_CreatePropertyDefinition(&tall), NoError);
    rapidjson::Document attr;
    Parse(R"({"takgeometri":"valm"})", attr);
    k_.egenskaper.SettKartegenskaper(API_Guid{}, attr);
    EXPECT_TRUE(k_.egenskaper.feilet);
    EXPECT_EQ(host().project.properties.definitions.size(), 1u) << "neither replaced nor duplicated";

    Kontekst uten;
    Parse(R"({"takgeometri":"","byggeaar":1990})", attr);
    host().ClearCalls();
    uten.egenskaper.SettKartegenskaper(API_Guid{}, attr);
    EXPECT_FALSE(uten.egenskaper.feilet);
    EXPECT_TRUE(host().Calls().empty()) << "no map facts: no property work";
}

} // namespace
