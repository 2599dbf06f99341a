// The bundled sample map's build data through KjorFraFil with the production
// steps: the whole map, and the same import with each of its host calls
// failing in turn.
#include "ByggedataFixtur.hpp"
#include "ImportBodyFixtur.hpp"

#include "NativeImport/Kartmerke.hpp"
#include "Shared/Json.hpp"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

using namespace ImportTest;
using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

// Elements of the sample map by kind.
const std::map<API_ElemTypeID, std::size_t> kVentet = {
    {API_MeshID, 3},     // terrain with the lake's hole, road, lake
    {API_MorphID, 3},    // three buildings
    {API_PolyLineID, 3}, // property lines
    {API_TextID, 2},     // parcel numbers
    {API_ObjectID, 4},   // trees
};

// The state without the generated tree part, which an import keeps in the
// embedded library also when it is rolled back: its part, its file and the
// folder "Skarvlin" when nothing else lies in it.
Standin::ProjectState UtenTredel(Standin::ProjectState s) {
    auto& bibliotek = s.library;
    std::erase_if(bibliotek.parts, [](const Standin::StoredLibPart& p) { return p.name.ToUtf8() == "Skarvlin Tre"; });
    const std::wstring fil = L"\\Skarvlin\\Skarvlin Tre.gsm";
    std::erase_if(bibliotek.items, [&](const auto& post) {
        return post.first.size() >= fil.size() && post.first.compare(post.first.size() - fil.size(), fil.size(), fil) == 0;
    });
    const std::wstring mappe = bibliotek.root + L"\\Skarvlin";
    const bool tom = std::none_of(bibliotek.items.begin(), bibliotek.items.end(), [&](const auto& post) {
        return post.first.size() > mappe.size() && post.first.compare(0, mappe.size() + 1, mappe + L"\\") == 0;
    });
    if (tom) {
        bibliotek.items.erase(mappe);
    }
    return s;
}

class Eksempelkart : public Byggeimport {
protected:
    Eksempelkart() {
        dokument_ = LesFixtur("../../../standins/engine/sample/byggedata.json");
        CreateDirectoryW(mappe_.Fil(L"tekstur").c_str(), nullptr);
        TestSupport::SkrivFil(mappe_.Fil(L"tekstur\\flyfoto.jpg"), LesFixtur("../../../standins/engine/sample/flyfoto.jpg"));
    }
    // Elements by kind; a tree's column counts as a tree (the trees of an
    // import without the tree part).
    std::map<API_ElemTypeID, std::size_t> Typer() {
        std::map<API_ElemTypeID, std::size_t> ut;
        for (const auto* e : Elementer()) {
            const API_ElemTypeID type = e->element.header.typeID;
            ++ut[type == API_ColumnID ? API_ObjectID : type];
        }
        return ut;
    }
    std::string Total() const {
        const std::string& s = Siste();
        const auto fra = s.find("\"total\": ");
        return fra == std::string::npos ? "" : s.substr(fra + 9, s.find(',', fra) - fra - 9);
    }

    // One run of `kjor` per host call in `kall`, with that call (by its turn
    // among the calls of its name) answering an error: `forbered` sets the
    // project up before each run, and `sjekk` judges the run by what `kjor`
    // answered and the project as it was before. Every run gives back every
    // host allocation.
    template <class Forbered, class KjorSteg, class Sjekk>
    void HvertKallFeiler(const std::vector<std::string>& kall, Forbered forbered, KjorSteg kjor, Sjekk sjekk) {
        std::map<std::string, int> nummer;
        for (const std::string& navn : kall) {
            const int nte = ++nummer[navn];
            SCOPED_TRACE(navn + " #" + std::to_string(nte));
            forbered();
            const auto foer = ProsjektNaa();
            host().FailCall(navn, APIERR_GENERAL, nte, 1);
            const bool ok = kjor();
            host().ClearFailures();
            sjekk(ok, foer);
            EXPECT_EQ(host().OutstandingAllocations(), 0u);
            EXPECT_TRUE(host().allocations.badReleases.empty());
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    // Whether the import's final event says the model holds the whole map:
    // done, or an error after the command (only views and the verification).
    bool HeleKartet() const {
        return LesJsonStreng(Siste(), "type") == "done" || Siste().find("\"modell_endret\":true") != std::string::npos;
    }
    // The import's final event as one line of the sweep's summary.
    std::string Utfall() const {
        if (LesJsonStreng(Siste(), "type") == "done") {
            return "done";
        }
        return "error " + LesJsonStreng(Siste(), "kode") + (HeleKartet() ? " (model changed)" : "");
    }
    static void SkrivUtfall(const char* hva, std::size_t kjoringer, const std::map<std::string, int>& utfall) {
        std::printf("fault sweep over %s: %zu runs, one per host call\n", hva, kjoringer);
        for (const auto& [utfallet, antall] : utfall) {
            std::printf("  %5d  %s\n", antall, utfallet.c_str());
        }
    }

    std::string dokument_;
};

TEST_F(Eksempelkart, HeleKartetBygges) {
    ASSERT_FALSE(dokument_.empty());
    ASSERT_TRUE(Kjor(dokument_)) << Siste();
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(LesJsonStreng(Siste(), "type"), "done");
    EXPECT_EQ(Total(), std::to_string(Elementer().size()));
    EXPECT_EQ(Typer(), kVentet);
    for (const auto* e : Elementer()) {
        EXPECT_NE(e->element.header.typeID, API_ColumnID) << "the trees are objects of the tree part";
        EXPECT_EQ(e->userData.bytes, std::string("SK1\0skarvlin-eksempel", 21));
    }
    // The terrain stands on the map texture with the lake cut out.
    const auto* terreng = Elementer()[0];
    ASSERT_EQ(terreng->element.header.typeID, API_MeshID);
    EXPECT_EQ(Lagnavn(terreng->element.header.layer), "Skarvlin 3D - Terreng");
    EXPECT_EQ(terreng->element.mesh.poly.nSubPolys, 2);
    EXPECT_EQ(Flatenavn(terreng->element.mesh.topMat.attributeIndex).rfind("Skarvlin Karttekstur flyfoto ", 0), 0u);
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
    EXPECT_EQ(fasitAntall_, static_cast<std::int32_t>(Elementer().size()));
}

// Each host call of the import answers an error in turn: every run ends with
// one final event, and either builds the whole map or leaves the project as
// it was, with every host allocation given back.
TEST_F(Eksempelkart, HvertVertskallFeilerEtterTur) {
    ASSERT_TRUE(Kjor(dokument_)) << Siste();
    // The calls of an import into a fresh project, in order.
    NyttProsjekt();
    host().ClearCalls();
    ASSERT_TRUE(Kjor(dokument_)) << Siste();
    const std::vector<std::string> kall = host().Calls();
    ASSERT_FALSE(kall.empty());

    std::map<std::string, int> utfall;
    const auto forbered = [&] { NyttProsjekt(); };
    HvertKallFeiler(kall, forbered, [&] { return Kjor(dokument_); }, [&](bool ok, const Standin::ProjectState& foer) {
        ASSERT_EQ(Endelige(), 1) << Siste();
        EXPECT_EQ(ok, LesJsonStreng(Siste(), "type") == "done");
        if (HeleKartet()) {
            // The whole map: after the command only views and the verification can fail.
            EXPECT_EQ(Typer(), kVentet) << Siste();
            if (ok) {
                EXPECT_EQ(Total(), std::to_string(Elementer().size()));
            }
        } else {
            EXPECT_TRUE(SammeProsjekt(UtenTredel(foer), UtenTredel(ProsjektNaa()))) << Siste();
        }
        ++utfall[Utfall()];
    });
    SkrivUtfall("the sample map", kall.size(), utfall);
}

// A user's project after an earlier import of the sample map: the user's
// own elements on a map layer and on a layer of their own, and a map layer
// the user has locked.
class EksempelkartIBrukerprosjekt : public Eksempelkart {
protected:
    void Forbered() {
        NyttProsjekt();
        ASSERT_TRUE(Kjor(dokument_)) << Siste();
        const Standin::StoredAttribute* veg = FinnAttributtIProsjekt(API_LayerID, "Skarvlin 3D - Veg");
        ASSERT_NE(veg, nullptr);
        vegLag_ = veg->index;
        const API_AttributeIndex eget = host().project.AddAttribute(API_LayerID, "Mine ting");
        brukerens_ = {MerketElement("", vegLag_, API_PolyLineID, false), MerketElement("", eget, API_MeshID, false)};
        host().project.FindAttribute(API_LayerID, vegLag_)->flags = APILay_Locked;
        TilbakestillImporttilstand();
        host().ClearCalls(); // a failing call is counted from here
    }
    std::string Erstatning() {
        rapidjson::Document d;
        d.Parse(dokument_.c_str());
        d["rydd_forrige"].SetBool(true);
        d["erstatt_ids"].SetArray().PushBack("skarvlin-eksempel", d.GetAllocator());
        return JsonTilTekst(d);
    }
    // The map's elements by kind (the user's are not counted).
    std::map<API_ElemTypeID, std::size_t> Karttyper() {
        std::map<API_ElemTypeID, std::size_t> ut;
        for (const auto* e : Elementer()) {
            if (e->userData.bytes.rfind(std::string("SK1\0", 4), 0) == 0) {
                const API_ElemTypeID type = e->element.header.typeID;
                ++ut[type == API_ColumnID ? API_ObjectID : type];
            }
        }
        return ut;
    }
    bool BrukerensErDer() {
        for (const API_Guid& guid : brukerens_) {
            if (host().project.FindElement(guid) == nullptr) {
                return false;
            }
        }
        return true;
    }
    // The calls of one run of `steg` over the prepared project, in order.
    template <class Steg> std::vector<std::string> Kallene(Steg steg) {
        Forbered();
        host().ClearCalls();
        steg();
        return host().Calls();
    }

    API_AttributeIndex vegLag_ = 0;
    std::vector<API_Guid> brukerens_;
};

// The replacement over the user's project with each of its host calls
// failing in turn: one final event; on failure the project as it was; on
// success the user's elements all there, the map once, the locked layer locked.
TEST_F(EksempelkartIBrukerprosjekt, ErstatningMedHvertVertskallFeilendeEtterTur) {
    const std::string erstatning = Erstatning();
    const std::vector<std::string> kall = Kallene([&] { ASSERT_TRUE(Kjor(erstatning)) << Siste(); });
    ASSERT_TRUE(BrukerensErDer());
    ASSERT_EQ(Karttyper(), kVentet) << "the old map gone, the new one once";
    EXPECT_EQ(host().project.FindAttribute(API_LayerID, vegLag_)->flags, APILay_Locked);

    std::map<std::string, int> utfall;
    HvertKallFeiler(kall, [&] { Forbered(); }, [&] { return Kjor(erstatning); }, [&](bool ok, const Standin::ProjectState& foer) {
        ASSERT_EQ(Endelige(), 1) << Siste();
        EXPECT_EQ(ok, LesJsonStreng(Siste(), "type") == "done");
        if (HeleKartet()) {
            EXPECT_TRUE(BrukerensErDer()) << Siste();
            EXPECT_EQ(Karttyper(), kVentet) << Siste();
        } else {
            EXPECT_TRUE(SammeProsjekt(UtenTredel(foer), UtenTredel(ProsjektNaa()))) << Siste();
        }
        ++utfall[Utfall()];
    });
    SkrivUtfall("a replacement of the sample map", kall.size(), utfall);
}

// The removal with each of its host calls failing in turn: a failure leaves
// the project as it was (unless only the locked layer's flags could not be
// put back, which it names); a success leaves the user's elements and none
// of the map's.
TEST_F(EksempelkartIBrukerprosjekt, FjerningMedHvertVertskallFeilendeEtterTur) {
    FjernResultat resultat;
    const std::vector<std::string> kall =
        Kallene([&] { ASSERT_TRUE(SkarvlinUtforer::FjernKart("skarvlin-eksempel", resultat)); });
    ASSERT_TRUE(BrukerensErDer());
    ASSERT_TRUE(Karttyper().empty());
    EXPECT_EQ(host().project.FindAttribute(API_LayerID, vegLag_)->flags, APILay_Locked);

    int feilet = 0;
    const auto fjern = [&] { return SkarvlinUtforer::FjernKart("skarvlin-eksempel", resultat); };
    HvertKallFeiler(kall, [&] { Forbered(); }, fjern, [&](bool ok, const Standin::ProjectState& foer) {
        EXPECT_TRUE(BrukerensErDer());
        if (ok) {
            EXPECT_TRUE(Karttyper().empty());
        } else if (!resultat.feil.empty()) {
            EXPECT_EQ(resultat.feil, "the flags of layer \"Skarvlin 3D - Veg\" could not be restored");
            EXPECT_TRUE(Karttyper().empty());
            ++feilet;
        } else {
            EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
            ++feilet;
        }
    });
    EXPECT_GT(feilet, 0);
    std::printf("fault sweep over a removal of the sample map: %zu runs, %d failed\n", kall.size(), feilet);
}

} // namespace
