// Replacing and removing a map in a user's project: a scan that cannot read
// what it needs fails the whole step, the map's hidden or locked layers are
// opened for the deletion and closed again, and a layer whose flags cannot be
// put back is named.
#include "ImportBodyFixtur.hpp"

#include "NativeImport/Kartmerke.hpp"
#include "NativeImport/Registre.hpp"
#include "Shared/Json.hpp"

#include "ArchicadHost/Errors.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ImportTest;
using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

class Erstatning : public Byggeimport {
protected:
    // The replacement of "gammel" by "ny", one mesh on `lag`; `lagNavn` the
    // build data's "lag_navn".
    std::string Erstatt(const std::string& lag, const std::string& lagNavn = "[]") {
        return Dokument("ny", {Instruksjon("mesh", "flate_2_5d", "a", lag, {Geometri("{}", kKvadrat)})},
                        R"("rydd_forrige": true, "erstatt_ids": ["gammel"], "lag_navn": )" + lagNavn);
    }
    std::vector<std::string> Pakker() {
        std::vector<std::string> ut;
        for (const auto* e : Elementer()) {
            ut.push_back(e->userData.bytes.size() >= 4 ? e->userData.bytes.substr(4) : "(untagged)");
        }
        return ut;
    }
    GSFlags Flagg(API_AttributeIndex lag) { return host().project.FindAttribute(API_LayerID, lag)->flags; }
};

// A read that fails while the old map's elements are looked for: the
// replacement ends in its own error, the old map stays, nothing else changed.
TEST_F(Erstatning, EnLesingSomFeilerIRyddingenRullerTilbake) {
    struct Sak {
        const char* kall;
        int nte;
        const char* logg; // the start of the log line that names the read
    };
    const Sak saker[] = {
        {"ACAPI_Element_GetElemList", 1, "NATIV RYDD: elementlisten for type"},
        {"ACAPI_Element_GetElemList", 5, "NATIV RYDD: elementlisten for type"},
        {"ACAPI_Element_GetHeader", 2, "NATIV RYDD: hodet til element"},
        {"ACAPI_Element_GetUserData", 1, "NATIV RYDD: brukerdata til element"},
        {"ACAPI_Element_GetUserData", 3, "NATIV RYDD: brukerdata til element"},
    };
    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin A");
    MerketElement("gammel", lag);
    MerketElement("", 1, API_MeshID, false); // the user's own, untagged
    MerketElement("gammel", lag, API_PolyLineID);
    for (const auto& sak : saker) {
        KjorMedFeil(Erstatt("Skarvlin A"),
                    {sak.kall, sak.nte, "native", "The earlier import of this map could not be cleared"});
        EXPECT_NE(PluginLogg().find(sak.logg), std::string::npos) << sak.kall;
        EXPECT_EQ(Pakker(), (std::vector<std::string>{"gammel", "(untagged)", "gammel"}));
    }
    // The deletion itself refused: the same error.
    KjorMedFeil(Erstatt("Skarvlin A"),
                {"ACAPI_Element_Delete", 1, "native", "The earlier import of this map could not be cleared"});
    ASSERT_TRUE(Kjor(Erstatt("Skarvlin A"))) << Siste();
    EXPECT_EQ(Pakker(), (std::vector<std::string>{"(untagged)", "ny"}));
}

// The user hid or locked a layer of the map (in every combination), on the
// layer step's list or not: the old map goes, the new one comes, and the
// layer is as the user left it.
TEST_F(Erstatning, KartlagSomBrukerenHarSkjultEllerLaastVirkerOgLukkesIgjen) {
    struct Sak {
        GSFlags flagg;
        bool iLagsteget; // the layer is named in "lag_navn"
        bool nyttKartPaaLaget;
    };
    const Sak saker[] = {
        {APILay_Hidden, true, true},           {APILay_Locked, true, true},
        {APILay_Hidden | APILay_Locked, true, true}, {APILay_Hidden, false, false},
        {APILay_Locked, false, false},         {APILay_Hidden | APILay_Locked, false, false},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(std::to_string(sak.flagg) + (sak.iLagsteget ? " on the list" : " off the list"));
        NyttProsjekt();
        const API_AttributeIndex kartlag = host().project.AddAttribute(API_LayerID, "Skarvlin Gammel");
        const API_AttributeIndex eget = host().project.AddAttribute(API_LayerID, "Mine ting");
        MerketElement("gammel", kartlag);
        MerketElement("gammel", kartlag, API_TextID);
        MerketElement("", kartlag, API_MeshID, false); // the user's own on the map's layer
        MerketElement("", eget, API_PolyLineID, false);
        host().project.FindAttribute(API_LayerID, kartlag)->flags = sak.flagg;
        const std::string lag = sak.nyttKartPaaLaget ? "Skarvlin Gammel" : "Skarvlin Ny";
        ASSERT_TRUE(Kjor(Erstatt(lag, sak.iLagsteget ? R"(["Skarvlin Gammel"])" : "[]"))) << Siste();
        EXPECT_EQ(Pakker(), (std::vector<std::string>{"(untagged)", "(untagged)", "ny"}));
        EXPECT_EQ(Flagg(kartlag), sak.flagg);
        EXPECT_EQ(Flagg(eget), 0);
    }
}

// The layer step opens exactly the flags that stop the map: a layer that is
// only locked must be unlocked as well as one that is only hidden.
TEST_F(Erstatning, LagstegetAapnerBadeSkjultOgLaastLag) {
    for (const GSFlags flagg : {GSFlags{APILay_Hidden}, GSFlags{APILay_Locked}}) {
        SCOPED_TRACE(flagg);
        NyttProsjekt();
        const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin A", flagg);
        ASSERT_TRUE(Kjor(Dokument("kart", {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin A",
                                                       {Geometri("{}", kKvadrat)})})))
            << Siste();
        ASSERT_EQ(Elementer().size(), 1u);
        EXPECT_EQ(Elementer()[0]->element.header.layer, lag);
        EXPECT_EQ(Flagg(lag), flagg);
    }
}

// The flags of a layer cannot be put back after the import: the clean-up
// error names the layer.
TEST_F(Erstatning, FlaggSomIkkeKanSettesTilbakeNavngirLaget) {
    const API_AttributeIndex lag =
        host().project.AddAttribute(API_LayerID, "Skarvlin Skjult", APILay_Hidden | APILay_Locked);
    // The first modify opens the layer, the second would close it again.
    host().FailCall("ACAPI_Attribute_Modify", APIERR_GENERAL, 2, 1);
    EXPECT_FALSE(Kjor(Dokument(
        "kart", {Instruksjon("mesh", "flate_2_5d", "a", "Skarvlin Skjult", {Geometri("{}", kKvadrat)})})));
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), "opprydding");
    EXPECT_NE(LesJsonStreng(Siste(), "melding").find("the flags of layer \"Skarvlin Skjult\""), std::string::npos)
        << Siste();
    EXPECT_NE(PluginLogg().find("flaggene til laget \"Skarvlin Skjult\" kunne ikke settes tilbake"),
              std::string::npos);
    EXPECT_EQ(Flagg(lag), 0) << "the layer is left open, as the message says";
}

// --- removal ----------------------------------------------------------------------

class Fjerning : public Erstatning {
protected:
    bool Fjern(const std::string& pakke) { return SkarvlinUtforer::FjernKart(pakke, resultat_); }
    FjernResultat resultat_;
};

TEST_F(Fjerning, EnLesingSomFeilerGirFeilOgEndrerIngenting) {
    const char* const kall[] = {"ACAPI_Element_GetElemList", "ACAPI_Element_GetHeader",
                                "ACAPI_Element_GetUserData"};
    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin A");
    MerketElement("a", lag);
    MerketElement("", 1, API_MeshID, false);
    MerketElement("a", lag, API_ZoneID);
    for (const char* navn : kall) {
        for (const int nte : {1, 2}) {
            SCOPED_TRACE(std::string(navn) + " #" + std::to_string(nte));
            const auto foer = ProsjektNaa();
            host().FailCall(navn, APIERR_GENERAL, nte, 1);
            EXPECT_FALSE(Fjern("a"));
            host().ClearFailures();
            EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
        }
    }
    EXPECT_NE(PluginLogg().find("NATIV RYDD: brukerdata til element"), std::string::npos);
    ASSERT_TRUE(Fjern("a"));
    EXPECT_EQ(resultat_.elementer, 2);
    EXPECT_EQ(Pakker(), std::vector<std::string>{"(untagged)"});
}

TEST_F(Fjerning, KartlagSomBrukerenHarSkjultOgLaastVirkerOgLukkesIgjen) {
    for (const GSFlags flagg :
         {GSFlags{APILay_Hidden}, GSFlags{APILay_Locked}, GSFlags{APILay_Hidden | APILay_Locked}}) {
        SCOPED_TRACE(flagg);
        NyttProsjekt();
        const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin A");
        MerketElement("a", lag);
        MerketElement("", lag, API_MeshID, false); // the user's own keeps the layer
        MerketElement("a", lag, API_ObjectID);
        host().project.FindAttribute(API_LayerID, lag)->flags = flagg;
        ASSERT_TRUE(Fjern("a"));
        EXPECT_EQ(resultat_.elementer, 2);
        EXPECT_EQ(Pakker(), std::vector<std::string>{"(untagged)"});
        EXPECT_EQ(Flagg(lag), flagg);
    }
}

TEST_F(Fjerning, FlaggSomIkkeKanSettesTilbakeNavngirLagetOgErIkkeSuksess) {
    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin A", APILay_Locked);
    MerketElement("a", lag);
    host().FailCall("ACAPI_Attribute_Modify", APIERR_GENERAL, 2, 1);
    EXPECT_FALSE(Fjern("a"));
    EXPECT_EQ(resultat_.feil, "the flags of layer \"Skarvlin A\" could not be restored");
    EXPECT_TRUE(Elementer().empty()) << "the map itself is gone";
}

// The host's answer 0x810600E2 to the removal's command is a success: the
// elements are gone and the layers and views are still tidied.
TEST_F(Fjerning, SvaretIngenEndringErSuksessOgRyddet) {
    const API_AttributeIndex lag = host().project.AddAttribute(API_LayerID, "Skarvlin A");
    MerketElement("a", lag);
    API_NavigatorItem visning;
    visning.guid = host().project.NewGuid();
    visning.mapId = API_PublicViewMap;
    visning.itemType = API_StoryNavItem;
    visning.uName = GS::UniString(L"Skarvlin 2D");
    host().project.navigator.push_back(visning);
    host().project.answerAfterSuccess = static_cast<GSErrCode>(0x810600E2u);
    ASSERT_TRUE(Fjern("a"));
    EXPECT_EQ(resultat_.elementer, 1);
    EXPECT_EQ(resultat_.lag, 1);
    EXPECT_EQ(resultat_.visninger, 1);
    EXPECT_TRUE(resultat_.tomt);
    EXPECT_TRUE(Elementer().empty());
    EXPECT_EQ(host().project.FindAttribute(API_LayerID, lag)->deleted, true);
    // Any other answer is a failure.
    MerketElement("b", 1);
    host().project.answerAfterSuccess = APIERR_GENERAL;
    EXPECT_FALSE(Fjern("b"));
}

} // namespace
