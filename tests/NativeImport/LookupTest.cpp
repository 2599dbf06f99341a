// Host lookups: attributes through the run's cache, attribute names, the solid
// line type, the storey nearest level 0 and the navigator items of views.
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Oppslag.hpp"

#include "ArchicadHost/Host.hpp"

#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Oppslag : public TestSupport::StandinTest {
protected:
    Oppslag() { TilbakestillImporttilstand(); }
    ~Oppslag() override { TilbakestillImporttilstand(); }

    void Omdop(API_AttrTypeID type, API_AttributeIndex indeks, const char* navn) {
        host().project.FindAttribute(type, indeks)->name = GS::UniString::FromUtf8(navn);
    }
    API_Guid LeggTilVisning(Int32 kart, Int32 type, const wchar_t* navn) {
        API_NavigatorItem element;
        element.guid = host().project.NewGuid();
        element.mapId = kart;
        element.itemType = type;
        element.uName = GS::UniString(navn);
        host().project.navigator.push_back(element);
        return element.guid;
    }
};

TEST_F(Oppslag, FinnAttributtCachesHitsOnlyAndAsksAgainForMisses) {
    EXPECT_EQ(FinnAttributt(API_LayerID, ""), APIInvalidAttributeIndex);
    EXPECT_EQ(host().CallCount("ACAPI_Attribute_Search"), 0) << "an empty name never asks the host";

    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin Bygg");
    EXPECT_EQ(FinnAttributt(API_LayerID, "Skarvlin Bygg"), lag);
    EXPECT_EQ(FinnAttributt(API_LayerID, "Skarvlin Bygg"), lag);
    EXPECT_EQ(host().CallCount("ACAPI_Attribute_Search"), 1);
    EXPECT_EQ(attributtCache.size(), 1u);

    EXPECT_EQ(FinnAttributt(API_MaterialID, "Skarvlin Bygg"), APIInvalidAttributeIndex)
        << "keyed by type too";
    EXPECT_EQ(FinnAttributt(API_LayerID, "Skarvlin Veg"), APIInvalidAttributeIndex);
    const int sokFoer = host().CallCount("ACAPI_Attribute_Search");
    const API_AttributeIndex veg = host().project.AddAttribute(API_LayerID, "Skarvlin Veg");
    EXPECT_EQ(FinnAttributt(API_LayerID, "Skarvlin Veg"), veg) << "a miss was not cached";
    EXPECT_EQ(host().CallCount("ACAPI_Attribute_Search"), sokFoer + 1);

    // UTF-8 names reach the host as Unicode.
    const API_AttributeIndex lov = host().project.AddAttribute(API_MaterialID, "Skarvlin - Løv");
    EXPECT_EQ(FinnAttributt(API_MaterialID, "Skarvlin - Løv"), lov);
}

TEST_F(Oppslag, AttributtNavnPrefersTheUnicodeNameAndErEgetIsCaseSensitive) {
    API_Attr_Head hode;
    std::strcpy(hode.name, "Skarvlin 2D veg");
    EXPECT_EQ(AttributtNavn(hode).ToUtf8(), "Skarvlin 2D veg");
    EXPECT_TRUE(ErEgetAttributt(hode));
    GS::UniString unicode(L"Bruker Løv");
    hode.uniStringNamePtr = &unicode;
    EXPECT_EQ(AttributtNavn(hode).ToUtf8(), "Bruker Løv");
    EXPECT_FALSE(ErEgetAttributt(hode));
    for (const wchar_t* navn : {L"skarvlin veg", L"SKARVLIN", L" Skarvlin", L"Skarvli"}) {
        unicode = GS::UniString(navn);
        EXPECT_FALSE(ErEgetAttributt(hode)) << unicode.ToUtf8();
    }
    unicode = GS::UniString(L"Skarvlin");
    EXPECT_TRUE(ErEgetAttributt(hode));
}

TEST_F(Oppslag, HeltrukkenLinjetypeTriesItsThreeNamesThenOne) {
    EXPECT_EQ(HeltrukkenLinjetype(), 1) << "the fresh project's \"Solid Line\"";
    TilbakestillImporttilstand();
    Omdop(API_LinetypeID, 1, "Stiplet");
    Omdop(API_LinetypeID, 3, "Heltrukket linje");
    EXPECT_EQ(HeltrukkenLinjetype(), 3);
    TilbakestillImporttilstand();
    Omdop(API_LinetypeID, 2, "Heltrukken linje");
    EXPECT_EQ(HeltrukkenLinjetype(), 2) << "\"Heltrukken linje\" comes before \"Heltrukket linje\"";
    TilbakestillImporttilstand();
    Omdop(API_LinetypeID, 2, "Annet");
    Omdop(API_LinetypeID, 3, "heltrukket linje");
    EXPECT_EQ(HeltrukkenLinjetype(), 1) << "none of the names: index 1";
}

TEST_F(Oppslag, EtasjeNaermestNullTakesTheFirstSmallestAbsoluteLevel) {
    struct Sak {
        Int16 forsteIndeks; // the lowest story's index (basements count below 0)
        std::vector<double> nivaaer;
        Int16 indeks;
        double nivaa;
    };
    const Sak saker[] = {
        {0, {-3.0, 0.5, -0.5}, 1, 0.5},
        {0, {2.0, 0.0, 0.0}, 1, 0.0},
        {0, {-1.0, 3.0}, 0, -1.0},
        {0, {4.0}, 0, 4.0},
        // A story within 1e-6 of level 0 ends the walk, even before a lower one.
        {0, {2.0, 5e-7, 0.0}, 1, 5e-7},
        // The answer is the story's own index, not its place in the list.
        {-2, {-6.0, -3.0, 0.0, 3.0}, 0, 0.0},
        {-1, {-2.5, 1.5}, 0, 1.5},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.nivaaer.size());
        auto& etasjer = host().project.stories;
        etasjer.data.clear();
        etasjer.firstStory = sak.forsteIndeks;
        etasjer.lastStory = static_cast<Int16>(sak.forsteIndeks + static_cast<Int16>(sak.nivaaer.size()) - 1);
        for (std::size_t i = 0; i < sak.nivaaer.size(); ++i) {
            etasjer.data.push_back(API_StoryType{static_cast<Int16>(sak.forsteIndeks + static_cast<Int16>(i)),
                                                 sak.nivaaer[i], GS::UniString()});
        }
        std::int16_t indeks = -7;
        double nivaa = -7.0;
        EtasjeNaermestNull(indeks, nivaa);
        EXPECT_EQ(indeks, sak.indeks);
        EXPECT_EQ(nivaa, sak.nivaa);
    }
    host().project.stories.data.clear();
    std::int16_t indeks = 5;
    double nivaa = 5.0;
    EtasjeNaermestNull(indeks, nivaa);
    EXPECT_EQ(indeks, 0);
    EXPECT_EQ(nivaa, 0.0);
    host().project.stories.data.push_back(API_StoryType{3, 9.0, GS::UniString()});
    host().FailCall("ACAPI_ProjectSetting_GetStorySettings", APIERR_GENERAL);
    EtasjeNaermestNull(indeks, nivaa);
    EXPECT_EQ(indeks, 0);
    EXPECT_EQ(nivaa, 0.0);
}

TEST_F(Oppslag, FinnNavigatorElementPicksThePerspectiveOrTheCurrentStorey) {
    const auto& kart = host().project.navigator;
    API_Guid guid;
    ASSERT_TRUE(FinnNavigatorElement(true, guid));
    EXPECT_TRUE(guid == kart[2].guid) << "the perspective";

    host().project.stories.actStory = 1;
    ASSERT_TRUE(FinnNavigatorElement(false, guid));
    EXPECT_TRUE(guid == kart[1].guid) << "the current storey's item";
    host().project.stories.actStory = 7;
    ASSERT_TRUE(FinnNavigatorElement(false, guid));
    EXPECT_TRUE(guid == kart[0].guid) << "no item of the current storey: the first";
    host().project.stories.actStory = 1;
    host().FailCall("ACAPI_ProjectSetting_GetStorySettings", APIERR_GENERAL);
    ASSERT_TRUE(FinnNavigatorElement(false, guid));
    EXPECT_TRUE(guid == kart[0].guid) << "unreadable story settings: storey 0";
    host().ClearFailures();

    host().FailCall("ACAPI_Navigator_SearchNavigatorItem", APIERR_GENERAL);
    EXPECT_FALSE(FinnNavigatorElement(true, guid));
    host().ClearFailures();
    host().project.navigator.clear();
    EXPECT_FALSE(FinnNavigatorElement(true, guid));
    EXPECT_FALSE(FinnNavigatorElement(false, guid));
}

TEST_F(Oppslag, FinnKartvisningMatchesTheExactNameInTheViewMaps) {
    API_NavigatorItem funnet;
    LeggTilVisning(API_PublicViewMap, API_StoryNavItem, L"skarvlin 2D");
    LeggTilVisning(API_ProjectMap, API_StoryNavItem, L"Skarvlin 2D");
    LeggTilVisning(API_PublicViewMap, API_PerspectiveNavItem, L"Skarvlin 2D");
    EXPECT_FALSE(FinnKartvisning(false, funnet)) << "letter case, project map and item type all count";

    const API_Guid mine = LeggTilVisning(API_MyViewMap, API_StoryNavItem, L"Skarvlin 2D");
    ASSERT_TRUE(FinnKartvisning(false, funnet));
    EXPECT_TRUE(funnet.guid == mine);
    EXPECT_EQ(funnet.mapId, API_MyViewMap);

    const API_Guid axo = LeggTilVisning(API_MyViewMap, API_AxonometryNavItem, L"Skarvlin 3D");
    ASSERT_TRUE(FinnKartvisning(true, funnet));
    EXPECT_TRUE(funnet.guid == axo);
    const API_Guid offentlig = LeggTilVisning(API_PublicViewMap, API_PerspectiveNavItem, L"Skarvlin 3D");
    ASSERT_TRUE(FinnKartvisning(true, funnet));
    EXPECT_TRUE(funnet.guid == offentlig) << "the public views come first";

    host().FailCall("ACAPI_Navigator_GetNavigatorItem", APIERR_GENERAL);
    EXPECT_FALSE(FinnKartvisning(true, funnet));
}

} // namespace
