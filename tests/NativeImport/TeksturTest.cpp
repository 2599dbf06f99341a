// The map texture: copied into the embedded library, registered, proven by
// its digest, journalled, and turned into one textured surface per part.
#include "support/ProjectState.hpp"
#include "support/StandinFixture.hpp"

#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Sha256.hpp"
#include "NativeImport/Tekstur.hpp"
#include "Shared/Tekst.hpp"

#include "ArchicadHost/Errors.hpp"
#include "ArchicadHost/Library.hpp"
#include "ArchicadHost/LibraryParts.hpp"

#include <gmock/gmock.h>
#include <rapidjson/document.h>

#include <windows.h>

#include <cctype>
#include <string>

using ::testing::HasSubstr;
using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

namespace {

std::string Hex(const std::string& data) {
    Sha256Beregner sha;
    sha.LeggTil(data.data(), data.size());
    return sha.Hex();
}

class Karttekstur : public TestSupport::StandinTest {
protected:
    Karttekstur() {
        CreateDirectoryW(mappe_.c_str(), nullptr);
        TestSupport::SkrivFil(mappe_ + L"\\ortofoto.jpg", bilde_);
        k_.byggedataMappe = mappe_;
    }

    // The texture attributes as the build data gives them, with the members
    // of the JSON object `endring` put in place of theirs.
    rapidjson::Document Attr(const std::string& endring = "{}") {
        std::string json = R"({"tekstur_navn":"ortofoto","tekstur_fil":"ortofoto.jpg","tekstur_x":1200,)"
                           R"("tekstur_y":800,"tekstur_sha256":")" +
                           Hex(bilde_) + "\"}";
        rapidjson::Document d;
        d.Parse(json.c_str());
        rapidjson::Document e;
        e.Parse(endring.c_str());
        for (auto m = e.MemberBegin(); m != e.MemberEnd(); ++m) {
            rapidjson::Value navn(m->name, d.GetAllocator());
            rapidjson::Value verdi(m->value, d.GetAllocator());
            d.RemoveMember(navn);
            d.AddMember(navn, verdi, d.GetAllocator());
        }
        return d;
    }
    IO::Location Bibliotek(const std::wstring& under = L"") {
        IO::Location rot;
        EXPECT_EQ(ACAPI_LibraryManagement_GetEmbeddedLibraryLocation(&rot), NoError);
        if (!under.empty()) {
            rot.AppendToLocal(under);
        }
        return rot;
    }
    bool Finnes(const IO::Location& sted) {
        bool finnes = false;
        EXPECT_EQ(IO::FileSystemContains(sted, &finnes), NoError);
        return finnes;
    }
    std::vector<std::string> Etiketter() const {
        std::vector<std::string> ut;
        for (const auto& post : k_.logg.Poster()) {
            ut.push_back(post.etikett);
        }
        return ut;
    }

    std::wstring mappe_ = data_.Fil(L"jobb");
    std::string bilde_ = "JPEG-bilde-1";
    Kontekst k_;
};

TEST_F(Karttekstur, CopiesRegistersAndVerifiesTheImage) {
    SikreKarttekstur(k_, Attr());
    EXPECT_TRUE(k_.tekstur.klar);
    const IO::Location fil = Bibliotek(L"Skarvlin\\ortofoto.jpg");
    EXPECT_TRUE(Finnes(fil));
    EXPECT_EQ(Sha256AvFil(fil), Hex(bilde_));
    EXPECT_EQ(k_.tekstur.sti, BredTilUtf8Strikt(fil.Path()));
    EXPECT_EQ(Etiketter(), (std::vector<std::string>{"texture folder", "embedded texture"}));
    const std::string logg = PluginLogg();
    EXPECT_THAT(logg, HasSubstr("NATIV TEKSTUR: bibliotekkopi mappe=0 kopi=0 fil paa plass=ja"));
    EXPECT_THAT(logg, HasSubstr("NATIV TEKSTUR: embedded SHA256 verified"));
    EXPECT_THAT(logg, HasSubstr("NATIV TEKSTUR: registrering av ortofoto ga err=0 (ny) sti="));

    // The journal takes it all away again.
    EXPECT_TRUE(k_.logg.KjorKompensasjoner(false).etiketter.empty());
    EXPECT_FALSE(Finnes(Bibliotek(L"Skarvlin")));
    EXPECT_TRUE(host().project.library.parts.empty()) << "the registration goes with the file";
}

// A PNG image into a project whose "Skarvlin" folder exists already: the
// library file is the copy the host really made, and the journal takes that
// file away and leaves the folder.
TEST_F(Karttekstur, APngImageIsJournalledUnderTheFileTheCopyMade) {
    TestSupport::SkrivFil(mappe_ + L"\\ortofoto.png", bilde_);
    ASSERT_EQ(ACAPI_LibraryManagement_CreateFolderInLibrary(Bibliotek(L"Skarvlin")), NoError);
    SikreKarttekstur(k_, Attr(R"({"tekstur_fil":"ortofoto.png"})"));
    ASSERT_TRUE(k_.tekstur.klar);
    const IO::Location fil = Bibliotek(L"Skarvlin\\ortofoto.png");
    EXPECT_TRUE(Finnes(fil));
    EXPECT_EQ(k_.tekstur.sti, BredTilUtf8Strikt(fil.Path()));
    EXPECT_EQ(Etiketter(), std::vector<std::string>{"embedded texture"});
    EXPECT_TRUE(k_.logg.KjorKompensasjoner(false).etiketter.empty());
    EXPECT_FALSE(Finnes(fil));
    EXPECT_TRUE(Finnes(Bibliotek(L"Skarvlin"))) << "the folder was there before";

    // A name other than the image's file: the copy keeps the file's name,
    // the texture is not ready, and the journal removes that copy.
    Kontekst k;
    k.byggedataMappe = mappe_;
    const auto foer = ProsjektNaa();
    SikreKarttekstur(k, Attr(R"({"tekstur_fil":"ortofoto.png","tekstur_navn":"flyfoto"})"));
    EXPECT_FALSE(k.tekstur.klar);
    EXPECT_TRUE(Finnes(fil)) << "the host's copy is there";
    EXPECT_TRUE(k.logg.KjorKompensasjoner(false).etiketter.empty());
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
}

// The folder the texture made goes when the journal runs, unless the tree
// part was put into it in the same run: the part outlives a rolled-back
// import, and with it its folder.
TEST_F(Karttekstur, TheFolderStaysWhenItHoldsTheTreePart) {
    for (const bool medTredel : {false, true}) {
        SCOPED_TRACE(medTredel ? "with the tree part" : "without the tree part");
        host().project.library.items.clear();
        host().project.library.parts.clear();
        Kontekst k;
        k.byggedataMappe = mappe_;
        SikreKarttekstur(k, Attr());
        ASSERT_TRUE(k.tekstur.klar);
        ASSERT_EQ(k.logg.Poster().front().etikett, "texture folder");
        const IO::Location tredel = Bibliotek(L"Skarvlin\\Skarvlin Tre.gsm");
        if (medTredel) {
            TestSupport::SkrivFil(mappe_ + L"\\Skarvlin Tre.gsm", "GSM");
            ASSERT_EQ(ACAPI_LibraryManagement_CopyFilesIntoLibrary(Bibliotek(L"Skarvlin"),
                                                                  {IO::Location(mappe_ + L"\\Skarvlin Tre.gsm")}, false),
                      NoError);
        }
        EXPECT_TRUE(k.logg.KjorKompensasjoner(false).etiketter.empty());
        EXPECT_FALSE(Finnes(Bibliotek(L"Skarvlin\\ortofoto.jpg")));
        EXPECT_EQ(Finnes(Bibliotek(L"Skarvlin")), medTredel);
        EXPECT_EQ(Finnes(tredel), medTredel);
    }
}

TEST_F(Karttekstur, ASecondImportFindsTheImageInPlace) {
    SikreKarttekstur(k_, Attr());
    ASSERT_TRUE(k_.tekstur.klar);
    Kontekst andre;
    andre.byggedataMappe = mappe_;
    SikreKarttekstur(andre, Attr());
    EXPECT_TRUE(andre.tekstur.klar);
    EXPECT_TRUE(andre.logg.Poster().empty()) << "nothing new to undo";
    EXPECT_THAT(PluginLogg(), HasSubstr("ga err=-2130313112 (fantes fra for)"));
}

// Every way the texture cannot be had leaves the ready flag off.
TEST_F(Karttekstur, RefusalsLeaveTheTextureNotReady) {
    struct Sak {
        const char* hva;
        std::string endring;
        const char* feilendeKall;
        int fraKall;
    };
    const Sak saker[] = {
        {"no width", R"({"tekstur_x":0})", nullptr, 1},
        {"no file", R"({"tekstur_fil":""})", nullptr, 1},
        {"file outside the folder", R"({"tekstur_fil":"..\\ortofoto.jpg"})", nullptr, 1},
        {"a device", R"({"tekstur_fil":"NUL"})", nullptr, 1},
        {"name other than the image's file", R"({"tekstur_navn":"flyfoto"})", nullptr, 1},
        {"digest in upper case", "{}", nullptr, 1},
        {"folder check", "{}", "IO::FileSystem::Contains", 1},
        {"folder creation", "{}", "ACAPI_LibraryManagement_CreateFolderInLibrary", 1},
        {"target check", "{}", "IO::FileSystem::Contains", 2},
        {"copy", "{}", "ACAPI_LibraryManagement_CopyFilesIntoLibrary", 1},
        {"digest read", "{}", "IO::File::Open", 1},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.hva);
        host().project.library.items.clear();
        host().project.library.parts.clear();
        host().ClearFailures();
        host().ClearCalls();
        Kontekst k;
        k.byggedataMappe = mappe_;
        rapidjson::Document attr = Attr(sak.endring);
        if (std::string(sak.hva) == "digest in upper case") {
            std::string stor = Hex(bilde_);
            for (char& c : stor) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            attr["tekstur_sha256"].SetString(stor.c_str(), static_cast<rapidjson::SizeType>(stor.size()),
                                             attr.GetAllocator());
        }
        if (sak.feilendeKall != nullptr) {
            host().FailCall(sak.feilendeKall, APIERR_GENERAL, sak.fraKall, 1);
        }
        const auto foer = ProsjektNaa();
        SikreKarttekstur(k, attr);
        EXPECT_FALSE(k.tekstur.klar);
        host().ClearFailures();
        EXPECT_TRUE(k.logg.KjorKompensasjoner(false).etiketter.empty());
        EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
    }
}

TEST_F(Karttekstur, NoEmbeddedLibraryIsLogged) {
    host().FailCall("ACAPI_LibraryManagement_GetEmbeddedLibraryLocation", APIERR_GENERAL);
    host().FailCall("ACAPI_ProjectSettings_GetSpecFolder", APIERR_BADPARS);
    SikreKarttekstur(k_, Attr());
    EXPECT_FALSE(k_.tekstur.klar);
    EXPECT_THAT(PluginLogg(), HasSubstr("NATIV TEKSTUR: fant ikke embedded library (err=-2130313214)"));

    // The special folder alone is enough.
    host().ClearFailures();
    host().FailCall("ACAPI_LibraryManagement_GetEmbeddedLibraryLocation", APIERR_GENERAL);
    Kontekst k;
    k.byggedataMappe = mappe_;
    SikreKarttekstur(k, Attr());
    EXPECT_TRUE(k.tekstur.klar);
}

// A newer image under an older image's name gets a name from its digest; the
// older file stays as it is.
TEST_F(Karttekstur, ANameTakenByAnotherImageGetsANameFromTheDigest) {
    SikreKarttekstur(k_, Attr());
    ASSERT_TRUE(k_.tekstur.klar);
    const std::string gammel = bilde_;
    bilde_ = "JPEG-bilde-2";
    TestSupport::SkrivFil(mappe_ + L"\\ortofoto.jpg", bilde_);

    Kontekst ny;
    ny.byggedataMappe = mappe_;
    SikreKarttekstur(ny, Attr());
    EXPECT_TRUE(ny.tekstur.klar);
    const std::string nyttNavn = "ortofoto-" + Hex(bilde_).substr(0, 12);
    EXPECT_EQ(ny.tekstur.navn, nyttNavn);
    EXPECT_EQ(Sha256AvFil(Bibliotek(L"Skarvlin\\ortofoto.jpg")), Hex(gammel));
    EXPECT_EQ(Sha256AvFil(Bibliotek(L"Skarvlin\\" + Utf8TilBred(nyttNavn) + L".jpg")), Hex(bilde_));
    EXPECT_EQ(GetFileAttributesW((mappe_ + L"\\skarvlin-tekstur").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the renamed copy beside the build data is gone";
    EXPECT_NE(GetFileAttributesW((mappe_ + L"\\ortofoto.jpg").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the source itself stays";
    const auto flate = SikreKartteksturFlate(ny, 0, 0.0);
    ASSERT_TRUE(flate);

    // Rolled back, only the newer file goes.
    EXPECT_TRUE(ny.logg.KjorKompensasjoner(false).etiketter.empty());
    EXPECT_TRUE(Finnes(Bibliotek(L"Skarvlin\\ortofoto.jpg")));
    EXPECT_FALSE(Finnes(Bibliotek(L"Skarvlin\\" + Utf8TilBred(nyttNavn) + L".jpg")));
}

TEST_F(Karttekstur, SurfaceNames) {
    EXPECT_EQ(KartteksturFlatenavn("ortofoto", 1200, 800, 0, 0), "Skarvlin Karttekstur ortofoto 1200.000x800.000r0.000");
    EXPECT_EQ(KartteksturFlatenavn("ortofoto", 1200, 800, 0, 1),
              "Skarvlin Karttekstur ortofoto 1200.000x800.000r0.000 \xC2\xB7 del 2");
    EXPECT_EQ(KartteksturFlatenavn("kart", 12.5, 8.25, 90, 3), "Skarvlin Karttekstur kart 12.500x8.250r90.000 \xC2\xB7 del 4");
}

TEST_F(Karttekstur, OneSurfacePerPartCachedByPart) {
    EXPECT_FALSE(SikreKartteksturFlate(k_, 0, 0.0)) << "no surface before the texture is ready";
    SikreKarttekstur(k_, Attr());
    ASSERT_TRUE(k_.tekstur.klar);
    const auto tre = SikreKartteksturFlate(k_, 3, 0.0);
    ASSERT_TRUE(tre);
    EXPECT_EQ(SikreKartteksturFlate(k_, 3, 90.0), tre) << "keyed by part alone";

    API_Attribute lest{};
    lest.header.typeID = API_MaterialID;
    lest.header.index = *tre;
    GS::UniString navn;
    lest.header.uniStringNamePtr = &navn;
    ASSERT_EQ(ACAPI_Attribute_Get(&lest), NoError);
    EXPECT_EQ(navn.ToUtf8(), "Skarvlin Karttekstur ortofoto 1200.000x800.000r0.000 \xC2\xB7 del 4");
    EXPECT_EQ(lest.material.ambientPc, 90);
    EXPECT_EQ(lest.material.diffusePc, 90);
    EXPECT_EQ(lest.material.texture.status & 0x1000, 0x1000);
    EXPECT_DOUBLE_EQ(lest.material.texture.xSize, 1200.0);
    EXPECT_DOUBLE_EQ(lest.material.texture.ySize, 800.0);
    EXPECT_EQ(lest.material.texture.texName.ToUtf8(), "ortofoto");
    EXPECT_EQ(BredTilUtf8Strikt(lest.material.texture.fileLoc.Path()), k_.tekstur.sti);
    EXPECT_THAT(PluginLogg(), HasSubstr("NATIV TEKSTUR: AC leste tilbake bilde=funnet fileLoc=satt xSize=1200.000 ySize=800.000"));

    // A failed creation is tried again on the next request.
    host().FailCall("ACAPI_Attribute_Create", APIERR_GENERAL, host().CallCount("ACAPI_Attribute_Create") + 1, 1);
    EXPECT_FALSE(SikreKartteksturFlate(k_, 2, 0.0));
    EXPECT_THAT(PluginLogg(), HasSubstr("NATIV TEKSTUR: surface feilet (err=-2130313215)"));
    EXPECT_TRUE(SikreKartteksturFlate(k_, 2, 0.0));

    // A surface found by name in a later import is reused, not journalled.
    Kontekst senere;
    senere.byggedataMappe = mappe_;
    SikreKarttekstur(senere, Attr());
    EXPECT_EQ(SikreKartteksturFlate(senere, 3, 0.0), tre);
    for (const auto& post : senere.logg.Poster()) {
        EXPECT_NE(post.etikett, "texture surface");
    }
}

TEST_F(Karttekstur, ASurfaceWhosePictureIsMissingIsNotUsed) {
    SikreKarttekstur(k_, Attr());
    ASSERT_TRUE(k_.tekstur.klar);
    // The picture leaves the library before the surface is made.
    ASSERT_EQ(ACAPI_LibraryManagement_DeleteEmbeddedLibItem(Bibliotek(L"Skarvlin\\ortofoto.jpg"), false, true),
              NoError);
    EXPECT_FALSE(SikreKartteksturFlate(k_, 0, 0.0));
    EXPECT_THAT(PluginLogg(), HasSubstr("bilde=MANGLER"));
    // The surface made stays journalled, and goes with a rollback.
    EXPECT_EQ(Etiketter().back(), "texture surface");
}

} // namespace
