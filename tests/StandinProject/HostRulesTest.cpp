// The stand-in host's rules for what the real host refuses or does on its own:
// calls off the UI thread, elements on hidden or locked layers (made or
// deleted) and missing
// storeys, holes outside their outline, morph bodies, memory handles and the
// other blocks it lends out, the regulariser, a deleted layer taking its
// elements with it, and the locked survey point.
#include "ArchicadHost/Host.hpp"

#include "support/ProjectState.hpp"
#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

GSErrCode IKommando(const std::function<GSErrCode()>& kropp) {
    return ACAPI_CallUndoableCommand(GS::UniString(L"test"), kropp);
}

// A mesh of the outline (closed rings, the outline first), every point at height 0.
struct Mesh {
    API_Element element;
    API_ElementMemo memo;
    explicit Mesh(const std::vector<std::vector<API_Coord>>& ringer) {
        element.header.typeID = API_MeshID;
        element.header.layer = 1;
        memo.coords.push_back(API_Coord{});
        memo.pends.push_back(0);
        for (const auto& ring : ringer) {
            memo.coords.insert(memo.coords.end(), ring.begin(), ring.end());
            memo.pends.push_back(static_cast<Int32>(memo.coords.size()) - 1);
        }
        memo.meshPolyZ.assign(memo.coords.size(), 0.0);
        element.mesh.poly =
            API_Polygon{static_cast<Int32>(memo.coords.size()) - 1, static_cast<Int32>(ringer.size()), 0};
    }
};

const std::vector<API_Coord> kYtre = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

class Vertsregler : public TestSupport::StandinTest {};

TEST_F(Vertsregler, ACallOffTheUiThreadIsRefusedAndNoted) {
    API_DatabaseInfo info{};
    GSErrCode svar = NoError;
    std::thread annen([&] { svar = ACAPI_Database_GetCurrentDatabase(&info); });
    annen.join();
    EXPECT_EQ(svar, APIERR_GENERAL);
    EXPECT_EQ(host().OffThreadCalls(), std::vector<std::string>{"ACAPI_Database_GetCurrentDatabase"});
    EXPECT_EQ(host().CallCount("ACAPI_Database_GetCurrentDatabase"), 0) << "not served";
    // The fixture would fail this test for it; the refusal is what is shown here.
    host().Reset();
    EXPECT_EQ(ACAPI_Database_GetCurrentDatabase(&info), NoError);
}

TEST_F(Vertsregler, ElementsNeedAnEditableLayerAndAnExistingStorey) {
    const API_AttributeIndex skjult = host().project.AddAttribute(API_LayerID, "Skjult", APILay_Hidden);
    const API_AttributeIndex laast = host().project.AddAttribute(API_LayerID, "Laast", APILay_Locked);
    const API_AttributeIndex annetFlagg = host().project.AddAttribute(API_LayerID, "Annet", 0x100);
    struct Sak {
        const char* navn;
        API_AttributeIndex lag;
        Int16 etasje;
        GSErrCode venter;
    };
    const Sak saker[] = {
        {"a visible, unlocked layer", 1, 0, NoError},
        {"a layer with another flag", annetFlagg, 1, NoError},
        {"a hidden layer", skjult, 0, APIERR_LAYERNOTEDITABLE},
        {"a locked layer", laast, 0, APIERR_LAYERNOTEDITABLE},
        {"no such layer", 99, 0, APIERR_BADINDEX},
        {"a storey that does not exist", 1, 7, APIERR_BADSTORY},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        Mesh mesh({kYtre});
        mesh.element.header.layer = sak.lag;
        mesh.element.header.floorInd = sak.etasje;
        const auto foer = ProsjektNaa();
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&mesh.element, &mesh.memo); }), sak.venter);
        if (sak.venter != NoError) {
            EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
        }
    }
    // Deleting is refused on the same layers, and then nothing of the list goes.
    for (const API_AttributeIndex lag : {skjult, laast}) {
        const API_Guid fri = host().project.AddElementDirect(API_MeshID);
        const API_Guid beskyttet = host().project.AddElementDirect(API_MeshID);
        host().project.CurrentDatabase().elements.back().element.header.layer = lag;
        const auto foer = ProsjektNaa();
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Delete(GS::Array<API_Guid>{fri, beskyttet}); }),
                  APIERR_LAYERNOTEDITABLE);
        EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
        host().project.FindAttribute(API_LayerID, lag)->flags = 0;
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Delete(GS::Array<API_Guid>{fri, beskyttet}); }), NoError);
    }
}

TEST_F(Vertsregler, MeshHolesMustLieInsideAndLevelLinesMustAddUp) {
    struct Sak {
        const char* navn;
        std::vector<std::vector<API_Coord>> ringer;
        GSErrCode venter;
    };
    const Sak saker[] = {
        {"a hole inside", {kYtre, {{2, 2}, {4, 2}, {4, 4}, {2, 2}}}, NoError},
        {"a hole outside", {kYtre, {{12, 2}, {14, 2}, {14, 4}, {12, 2}}}, APIERR_IRREGULARPOLY},
        {"a hole across the outline", {kYtre, {{8, 2}, {14, 2}, {14, 4}, {8, 2}}}, APIERR_IRREGULARPOLY},
        {"a hole of three points", {kYtre, {{2, 2}, {4, 2}, {2, 2}}}, APIERR_BADPOLY},
        {"a hole that is not closed", {kYtre, {{2, 2}, {4, 2}, {4, 4}, {3, 3}}}, APIERR_BADPOLY},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        Mesh mesh(sak.ringer);
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&mesh.element, &mesh.memo); }), sak.venter);
    }

    Mesh linjer({kYtre});
    linjer.memo.meshLevelCoords = {{{1, 1, 2}}, {{2, 2, 2}}, {{3, 3, 2}}};
    linjer.memo.meshLevelEnds = {3};
    linjer.element.mesh.levelLines = API_MeshLevel{1, 3};
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&linjer.element, &linjer.memo); }), NoError);
    linjer.element.mesh.levelLines = API_MeshLevel{1, 2};
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&linjer.element, &linjer.memo); }), APIERR_BADPOLY)
        << "a level-line count that disagrees with the memo";
}

// A body built through the host calls: vertices, then faces of vertex rings.
struct Kropp {
    API_BodyHandle kropp = nullptr;
    std::vector<Int32> kanter;
    Kropp() { EXPECT_EQ(ACAPI_Body_Create(nullptr, nullptr, &kropp), NoError); }
    ~Kropp() {
        if (kropp != nullptr) {
            ACAPI_Body_Dispose(&kropp);
        }
    }
    UInt32 Hjorne(double x, double y, double z) {
        UInt32 i = 0;
        EXPECT_EQ(ACAPI_Body_AddVertex(kropp, API_Coord3D{x, y, z}, i), NoError);
        return i;
    }
    Int32 Kant(UInt32 a, UInt32 b) {
        Int32 k = 0;
        EXPECT_EQ(ACAPI_Body_AddEdge(kropp, a, b, k), NoError);
        return k;
    }
    GSErrCode Flate(const GS::Array<Int32>& kantliste) {
        UInt32 i = 0;
        return ACAPI_Body_AddPolygon(kropp, kantliste, 0, API_OverriddenAttribute{}, i);
    }
};

TEST_F(Vertsregler, MorphBodiesNumberEdgesFromOneAndRefuseBrokenFaces) {
    struct Sak {
        const char* navn;
        // Given edges 1: a->b, 2: b->c, 3: c->a, 4: c->d, 5: d->a of the square a b c d.
        GS::Array<Int32> flate;
        GSErrCode venter;
    };
    const Sak saker[] = {
        {"a triangle", {1, 2, 3}, NoError},
        {"the same triangle the other way", {-3, -2, -1}, NoError},
        {"a square", {1, 2, 4, 5}, NoError},
        {"a chain that does not close", {1, 2, 4}, APIERR_BADPOLY},
        {"sides that do not meet", {1, 4, 2, 5}, APIERR_BADPOLY},
        {"an edge that does not exist", {1, 2, 9}, APIERR_BADPOLY},
        {"a boundary of two sides", {1, -1}, APIERR_BADPOLY},
        {"an empty hole after the separator", {1, 2, 3, 0}, APIERR_BADPOLY},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        Kropp k;
        const UInt32 a = k.Hjorne(0, 0, 0), b = k.Hjorne(1, 0, 0), c = k.Hjorne(1, 1, 0),
                     d = k.Hjorne(0, 1, 0);
        EXPECT_EQ(k.Kant(a, b), 1) << "edges are numbered from 1";
        EXPECT_EQ(k.Kant(b, c), 2);
        EXPECT_EQ(k.Kant(c, a), 3);
        EXPECT_EQ(k.Kant(c, d), 4);
        EXPECT_EQ(k.Kant(d, a), 5);
        ASSERT_EQ(k.Flate(sak.flate), NoError);
        API_ElementMemo memo;
        EXPECT_EQ(ACAPI_Body_Finish(k.kropp, &memo), sak.venter);
        if (sak.venter != NoError) {
            continue;
        }
        API_Element morph;
        morph.header.typeID = API_MorphID;
        ASSERT_EQ(ACAPI_Element_GetDefaults(&morph, nullptr), NoError);
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&morph, &memo); }), NoError);
        API_Element3DInfo info;
        EXPECT_EQ(ACAPI_Element_Get3DInfo(morph.header.guid, &info), NoError);
        EXPECT_EQ(info.bodyPolygons, GS::Array<Int32>{1});
        EXPECT_EQ(ACAPI_DisposeElemMemoHdls(&memo), NoError);
    }

    Kropp k;
    const UInt32 a = k.Hjorne(0, 0, 0);
    const UInt32 b = k.Hjorne(0, 0, 0);
    Int32 kant = 0;
    EXPECT_EQ(ACAPI_Body_AddEdge(k.kropp, a, a, kant), APIERR_BADPARS) << "an edge needs two vertices";
    EXPECT_EQ(ACAPI_Body_AddEdge(k.kropp, a, 9, kant), APIERR_BADPARS);
    EXPECT_EQ(ACAPI_Body_AddEdge(k.kropp, a, b, kant), NoError);
    const UInt32 c = k.Hjorne(1, 0, 0);
    k.Kant(b, c);
    k.Kant(c, a);
    ASSERT_EQ(k.Flate({1, 2, 3}), NoError);
    API_ElementMemo memo;
    EXPECT_EQ(ACAPI_Body_Finish(k.kropp, &memo), APIERR_IRREGULARPOLY) << "an edge of no length";

    // A morph without a finished body, and an object without a library part.
    API_Element morph;
    morph.header.typeID = API_MorphID;
    ASSERT_EQ(ACAPI_Element_GetDefaults(&morph, nullptr), NoError);
    API_ElementMemo tom;
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&morph, &tom); }), APIERR_BADPOLY);
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&morph, nullptr); }), APIERR_BADPOLY);
    API_Element objekt;
    objekt.header.typeID = API_ObjectID;
    ASSERT_EQ(ACAPI_Element_GetDefaults(&objekt, nullptr), NoError);
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&objekt, nullptr); }), APIERR_BADPARS);
    objekt.object.libInd = 3;
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&objekt, nullptr); }), APIERR_BADINDEX)
        << "no such part";
    Standin::StoredLibPart del;
    del.index = 3;
    del.typeID = APILib_ObjectID;
    del.file = host().project.library.root + L"\\Del.gsm";
    API_AddParType hoyde;
    hoyde.typeID = APIParT_Length;
    std::strcpy(hoyde.name, "treH");
    del.params.push_back(hoyde);
    host().project.library.items[del.file] = Standin::LibraryItem{false, "GSM"};
    host().project.library.parts.push_back(del);
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&objekt, nullptr); }), NoError);
    // Its parameters must be the part's, of the part's types.
    API_ElementMemo parametre;
    parametre.params.push_back(hoyde);
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&objekt, &parametre); }), NoError);
    parametre.params[0].typeID = APIParT_RealNum;
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&objekt, &parametre); }), APIERR_BADPARS);
    parametre.params[0] = hoyde;
    std::strcpy(parametre.params[0].name, "kroneH");
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&objekt, &parametre); }), APIERR_BADPARS);
    host().project.library.parts[0].typeID = APILib_PictureID;
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&objekt, nullptr); }), APIERR_BADINDEX)
        << "a picture is not placed";
}

TEST_F(Vertsregler, EveryLentBlockIsCountedUntilItIsGivenBack) {
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
    GSHandle h = BMAllocateHandle(5, true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BMGetHandleSize(h), 5);
    EXPECT_EQ(std::string(*h, 5), std::string(5, '\0'));
    API_ElementMemo memo;
    API_Element mesh;
    mesh.header.typeID = API_MeshID;
    ASSERT_EQ(ACAPI_Element_GetDefaults(&mesh, &memo), NoError);
    API_BodyHandle kropp = nullptr;
    ASSERT_EQ(ACAPI_Body_Create(nullptr, nullptr, &kropp), NoError);
    EXPECT_EQ(host().OutstandingAllocations(), 3u);

    BMKillHandle(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ACAPI_DisposeElemMemoHdls(&memo), NoError);
    EXPECT_EQ(ACAPI_Body_Dispose(&kropp), NoError);
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
    EXPECT_TRUE(host().allocations.badReleases.empty());

    // User data comes back in a new handle, which the reader releases.
    API_Element tekst;
    tekst.header.typeID = API_TextID;
    ASSERT_EQ(ACAPI_Element_GetDefaults(&tekst, nullptr), NoError);
    ASSERT_EQ(IKommando([&] {
                  if (const GSErrCode err = ACAPI_Element_Create(&tekst, nullptr); err != NoError) {
                      return err;
                  }
                  API_ElementUserData skriv;
                  skriv.dataVersion = 1;
                  skriv.platformSign = 0x5757;
                  skriv.dataHdl = BMAllocateHandle(4, true);
                  std::memcpy(*skriv.dataHdl, "SK1", 4);
                  const GSErrCode err = ACAPI_Element_SetUserData(&tekst.header, &skriv);
                  BMKillHandle(&skriv.dataHdl);
                  return err;
              }),
              NoError);
    API_ElementUserData les;
    ASSERT_EQ(ACAPI_Element_GetUserData(&tekst.header, &les), NoError);
    EXPECT_EQ(les.dataVersion, 1);
    ASSERT_NE(les.dataHdl, nullptr);
    EXPECT_EQ(std::string(*les.dataHdl, static_cast<std::size_t>(BMGetHandleSize(les.dataHdl))),
              std::string("SK1\0", 4));
    EXPECT_EQ(host().OutstandingAllocations(), 1u);
    BMKillHandle(&les.dataHdl);
    EXPECT_EQ(host().OutstandingAllocations(), 0u);

    // A handle that was killed already cannot be written from.
    GSHandle dod = BMAllocateHandle(2, true);
    GSHandle kopi = dod;
    BMKillHandle(&dod);
    API_ElementUserData feil;
    feil.dataHdl = kopi;
    EXPECT_EQ(IKommando([&] { return ACAPI_Element_SetUserData(&tekst.header, &feil); }), APIERR_BADPARS);

    host().FailCall("BMAllocateHandle", APIERR_GENERAL);
    EXPECT_EQ(BMAllocateHandle(4, true), nullptr);
}

TEST_F(Vertsregler, TheRegulariserAnswersAsScriptedOrRegularises) {
    API_RegularizedPoly inn;
    inn.coords = {{}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    inn.pends = {0, 6};
    GS::Array<API_RegularizedPoly> ut;
    ASSERT_EQ(ACAPI_Polygon_RegularizePolygon(inn, true, &ut), NoError);
    ASSERT_EQ(ut.size(), 1u);
    EXPECT_EQ(ut[0].coords.size(), 6u);
    EXPECT_EQ(ut[0].vertexIDs, (GS::Array<Int32>{0, 1, 2, 4, 5, 1}));
    EXPECT_EQ(ut[0].pends, (GS::Array<Int32>{0, 5}));
    EXPECT_EQ(host().OutstandingAllocations(), 1u);
    ACAPI_Polygon_DisposeRegularizedPolygon(&ut[0]);
    EXPECT_EQ(host().OutstandingAllocations(), 0u);

    host().modelTools.regularizer = [](const API_RegularizedPoly& p, GS::Array<API_RegularizedPoly>& r) {
        r.push_back(p);
        r.push_back(p);
        return NoError;
    };
    ASSERT_EQ(ACAPI_Polygon_RegularizePolygon(inn, false, &ut), NoError);
    EXPECT_EQ(ut.size(), 2u);
    EXPECT_TRUE(ut[0].vertexIDs.empty()) << "no ancestry asked for";
    for (auto& p : ut) {
        ACAPI_Polygon_DisposeRegularizedPolygon(&p);
    }
    host().modelTools.regularizer = [](const API_RegularizedPoly&, GS::Array<API_RegularizedPoly>& r) {
        r.emplace_back();
        return APIERR_GENERAL;
    };
    EXPECT_EQ(ACAPI_Polygon_RegularizePolygon(inn, true, &ut), APIERR_GENERAL);
    EXPECT_TRUE(ut.empty());
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

// A closed ring from points (closing point added).
std::vector<API_Coord> Ring(std::vector<API_Coord> punkter) {
    punkter.push_back(punkter.front());
    return punkter;
}

double Areal(const API_RegularizedPoly& p, std::size_t kontur) {
    double a = 0.0;
    for (auto i = static_cast<std::size_t>(p.pends[kontur - 1]) + 1; i < static_cast<std::size_t>(p.pends[kontur]); ++i) {
        a += p.coords[i].x * p.coords[i + 1].y - p.coords[i + 1].x * p.coords[i].y;
    }
    return a / 2.0;
}

// What the host's regulariser makes of irregular polygons: simple parts that
// cover the same area, each of which the host then takes as a mesh.
TEST_F(Vertsregler, TheRegulariserSplitsDropsAndMergesToRegularParts) {
    // A circle of many points around (100, 50) whose point halfway round is
    // its start point again: two lobes touching at (150, 50).
    std::vector<API_Coord> stor;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        const double v = 2.0 * 3.14159265358979 * (i == n / 2 ? 0 : i) / n;
        stor.push_back(API_Coord{100.0 + 50.0 * std::cos(v), 50.0 + 50.0 * std::sin(v)});
    }
    struct Sak {
        const char* navn;
        std::vector<std::vector<API_Coord>> ringer;
        std::vector<std::size_t> hullPerDel; // one entry per part
        double areal;                        // of all parts, holes taken off
        bool direkteAvvist;                  // the host refuses the polygon as it is
    };
    const Sak saker[] = {
        {"a simple square", {kYtre}, {0}, 100.0, false},
        {"a repeated point", {Ring({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}})}, {0}, 100.0, true},
        {"a figure of eight: crossing itself once",
         {Ring({{0, 0}, {10, 10}, {10, 0}, {0, 10}})}, {0, 0}, 50.0, true},
        {"two squares touching at a corner", {Ring({{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 5}, {0, 5}})},
         {0, 0}, 50.0, true},
        {"a spike of no area", {Ring({{0, 0}, {10, 0}, {10, 5}, {15, 5}, {10, 5}, {10, 10}, {0, 10}})}, {0}, 100.0, true},
        {"a flat ring", {Ring({{0, 0}, {5, 0}, {10, 0}})}, {}, 0.0, true},
        {"a hole kept with its outline", {kYtre, Ring({{2, 2}, {4, 2}, {4, 4}, {2, 4}})}, {1}, 96.0, false},
        {"two holes overlapping become one",
         {kYtre, Ring({{2, 2}, {5, 2}, {5, 5}, {2, 5}}), Ring({{4, 4}, {7, 4}, {7, 7}, {4, 7}})}, {1}, 100.0 - 17.0, true},
        {"a hole of two points dropped", {kYtre, Ring({{2, 2}, {4, 2}, {4, 2}})}, {0}, 100.0, true},
        {"a hole that touches itself", {kYtre, Ring({{2, 2}, {4, 2}, {4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}, {2, 4}})},
         {2}, 92.0, true},
        {"a large ring with a pinch point", {Ring(stor)}, {0, 0}, -1.0, true},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        Mesh direkte(sak.ringer);
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&direkte.element, &direkte.memo); }) != NoError,
                  sak.direkteAvvist);
        API_RegularizedPoly inn;
        inn.coords = direkte.memo.coords;
        inn.pends = direkte.memo.pends;
        GS::Array<API_RegularizedPoly> ut;
        ASSERT_EQ(ACAPI_Polygon_RegularizePolygon(inn, true, &ut), NoError);
        ASSERT_EQ(ut.size(), sak.hullPerDel.size());
        double areal = 0.0;
        for (std::size_t d = 0; d < ut.size(); ++d) {
            const API_RegularizedPoly& del = ut[d];
            EXPECT_EQ(del.pends.size(), sak.hullPerDel[d] + 2);
            EXPECT_EQ(del.vertexIDs.size(), del.coords.size());
            EXPECT_GT(Areal(del, 1), 0.0) << "the outline runs counter-clockwise";
            areal += Areal(del, 1);
            for (std::size_t h = 2; h < del.pends.size(); ++h) {
                EXPECT_LT(Areal(del, h), 0.0) << "a hole runs clockwise";
                areal += Areal(del, h);
            }
            // Every vertex is either an input vertex at the same place or a new one.
            for (std::size_t i = 1; i < del.coords.size(); ++i) {
                const Int32 a = del.vertexIDs[i];
                ASSERT_GE(a, 0);
                ASSERT_LT(static_cast<std::size_t>(a), inn.coords.size());
                if (a > 0) {
                    EXPECT_NEAR(inn.coords[static_cast<std::size_t>(a)].x, del.coords[i].x, 1e-9);
                    EXPECT_NEAR(inn.coords[static_cast<std::size_t>(a)].y, del.coords[i].y, 1e-9);
                }
            }
            // The host takes each part.
            Mesh delmesh(std::vector<std::vector<API_Coord>>{});
            delmesh.memo.coords = del.coords;
            delmesh.memo.pends = del.pends;
            delmesh.memo.meshPolyZ.assign(del.coords.size(), 0.0);
            delmesh.element.mesh.poly = API_Polygon{static_cast<Int32>(del.coords.size()) - 1,
                                                    static_cast<Int32>(del.pends.size()) - 1, 0};
            EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&delmesh.element, &delmesh.memo); }), NoError);
        }
        if (sak.areal >= 0.0) {
            EXPECT_NEAR(areal, sak.areal, 1e-6);
        } else {
            EXPECT_GT(areal, 0.0);
        }
        for (auto& del : ut) {
            ACAPI_Polygon_DisposeRegularizedPolygon(&del);
        }
    }
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
}

TEST_F(Vertsregler, HolesMayTouchButNotOverlap) {
    struct Sak {
        const char* navn;
        std::vector<API_Coord> annet;
        GSErrCode venter;
    };
    const std::vector<API_Coord> hull = Ring({{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    const Sak saker[] = {
        {"apart", Ring({{6, 6}, {8, 6}, {8, 8}, {6, 8}}), NoError},
        {"touching at a corner", Ring({{4, 4}, {6, 4}, {6, 6}, {4, 6}}), NoError},
        {"crossing", Ring({{3, 3}, {6, 3}, {6, 6}, {3, 6}}), APIERR_IRREGULARPOLY},
        {"one inside the other", Ring({{2.5, 2.5}, {3.5, 2.5}, {3.5, 3.5}, {2.5, 3.5}}), APIERR_IRREGULARPOLY},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        Mesh mesh({kYtre, hull, sak.annet});
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&mesh.element, &mesh.memo); }), sak.venter);
    }
}

TEST_F(Vertsregler, ADeletedLayerTakesItsElementsInEveryDatabase) {
    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin Veg");
    auto lagPaa = [&](API_AttributeIndex l) {
        API_Element tekst;
        tekst.header.typeID = API_TextID;
        EXPECT_EQ(ACAPI_Element_GetDefaults(&tekst, nullptr), NoError);
        tekst.header.layer = l;
        EXPECT_EQ(IKommando([&] { return ACAPI_Element_Create(&tekst, nullptr); }), NoError);
    };
    lagPaa(lag);
    lagPaa(1);
    API_DatabaseInfo snitt = host().project.databases[1].info;
    ASSERT_EQ(ACAPI_Database_ChangeCurrentDatabase(&snitt), NoError);
    lagPaa(lag);
    API_Attr_Head hode;
    hode.typeID = API_LayerID;
    hode.index = lag;
    EXPECT_EQ(ACAPI_Attribute_Delete(hode), NoError);
    EXPECT_TRUE(host().project.databases[1].elements.empty());
    ASSERT_EQ(host().project.databases[0].elements.size(), 1u);
    EXPECT_EQ(host().project.databases[0].elements[0].element.header.layer, 1);
}

TEST_F(Vertsregler, ALockedSurveyPointRefusesTheWrite) {
    host().project.georef.surveyPointLocked = true;
    API_GeoLocation geo;
    ASSERT_EQ(ACAPI_GeoLocation_GetGeoLocation(&geo), NoError);
    geo.projectLocation.latitude = 60.0;
    const auto foer = ProsjektNaa();
    EXPECT_EQ(IKommando([&] { return ACAPI_GeoLocation_SetGeoLocation(geo); }), APIERR_SURVEYPOINTLOCKED);
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
}

TEST_F(Vertsregler, TheHostAddsUpTheTimeOfItsOwnCallsButNotOfTheCommandBody) {
    host().ClearHostSeconds();
    IKommando([] {
        Sleep(200);
        return NoError;
    });
    // Wide of the mark on purpose: what is shown is that the body's 200 ms
    // are not the host's, not how fast the host is.
    EXPECT_LT(host().HostSeconds(), 0.1) << "the body's time is the add-on's";
    const double foer = host().HostSeconds();
    for (int i = 0; i < 200; ++i) {
        Mesh mesh({kYtre});
        IKommando([&] { return ACAPI_Element_Create(&mesh.element, &mesh.memo); });
    }
    EXPECT_GT(host().HostSeconds(), foer);
}

} // namespace
