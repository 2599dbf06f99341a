#include "NativeImport/Tekstur.hpp"

#include "NativeImport/Byggedata.hpp"
#include "NativeImport/Geometri.hpp"
#include "NativeImport/Registre.hpp"
#include "NativeImport/Ressurslogg.hpp"
#include "NativeImport/Sha256.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"

#include "ArchicadHost/Errors.hpp"
#include "ArchicadHost/Library.hpp"
#include "ArchicadHost/LibraryParts.hpp"

#include <windows.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr GSFlags kTeksturStatus = 0x1000;
constexpr Int32 kEmbeddedSpesialmappe = 13;
// The tree part shares the folder and outlives a rolled-back import.
constexpr wchar_t kTredelFil[] = L"Skarvlin Tre.gsm";

std::string Kode(GSErrCode kode) {
    return std::to_string(static_cast<long long>(kode));
}

// Whether something lies at the location; none when the host cannot tell.
std::optional<bool> Finnes(const IO::Location& sted) {
    bool finnes = false;
    if (IO::FileSystemContains(sted, &finnes) != NoError) {
        return std::nullopt;
    }
    return finnes;
}

// The embedded library's folder, through the library manager or else the
// host's special folder; the host's code when neither answers.
GSErrCode FinnBibliotek(IO::Location& bibliotek) {
    if (ACAPI_LibraryManagement_GetEmbeddedLibraryLocation(&bibliotek) == NoError && !bibliotek.IsEmpty()) {
        return NoError;
    }
    return ACAPI_ProjectSettings_GetSpecFolder(kEmbeddedSpesialmappe, &bibliotek);
}

// A copy of the source under `navn` next to it, for a library name that an
// older image holds: the host's copy keeps a file's own name. Empty on failure.
std::wstring KopiMedNavn(const std::wstring& kilde, const std::wstring& navn) {
    std::error_code feil;
    const fs::path mappe = fs::path(kilde).parent_path() / L"skarvlin-tekstur";
    fs::create_directories(mappe, feil);
    const fs::path kopi = mappe / navn;
    if (!CopyFileW(kilde.c_str(), kopi.c_str(), FALSE)) {
        return {};
    }
    return kopi.wstring();
}

} // namespace

std::string KartteksturFlatenavn(const std::string& bilde, double bredde, double dybde, double rotasjon,
                                 int del) {
    std::string navn = "Skarvlin Karttekstur " + bilde + " " + FormaterTall(bredde) + "x" + FormaterTall(dybde) +
                       "r" + FormaterTall(rotasjon);
    if (del != 0) {
        navn += " \xC2\xB7 del " + std::to_string(del + 1);
    }
    return navn;
}

void SikreKarttekstur(Kontekst& k, const rapidjson::Value& attr) {
    Teksturtilstand& t = k.tekstur;
    const std::string navn = HentStreng(attr, "tekstur_navn");
    const std::string fil = HentStreng(attr, "tekstur_fil");
    const double bredde = HentTall(attr, "tekstur_x", 0.0);
    const double dybde = HentTall(attr, "tekstur_y", 0.0);
    if (navn.empty() || fil.empty() || !(bredde > 0.0) || !(dybde > 0.0)) {
        return;
    }
    t.klar = true;
    t.navn = navn;
    t.forventetSha256 = HentStreng(attr, "tekstur_sha256");
    t.bredde = bredde;
    t.dybde = dybde;
    t.sti.clear();
    t.flater.clear();

    // The copy is made from the path the validation resolved inside the
    // build data's folder, never from the member's own text.
    std::wstring kilde;
    if (!LosTeksturfil(k.byggedataMappe, fil, kilde)) {
        t.klar = false;
        return;
    }

    IO::Location bibliotek;
    if (const GSErrCode feil = FinnBibliotek(bibliotek); feil != NoError) {
        LoggLinje("NATIV TEKSTUR: fant ikke embedded library (err=" + Kode(feil) + ")");
        t.klar = false;
        return;
    }

    IO::Location mappe = bibliotek;
    mappe.AppendToLocal(kBiblioteksmappe);
    const std::optional<bool> mappeFantes = Finnes(mappe);
    if (!mappeFantes) {
        t.klar = false;
        return;
    }
    const GSErrCode mappeResultat = ACAPI_LibraryManagement_CreateFolderInLibrary(mappe);
    if (!*mappeFantes) {
        if (mappeResultat != NoError) {
            t.klar = false;
            return;
        }
        // Newest first, the image and surfaces are gone when this runs; the
        // tree part, which a rolled-back import keeps, keeps the folder too.
        k.logg.Registrer("texture folder", Angring::Biblioteksmappe(mappe, kTredelFil), false);
    }

    // The renamed copy beside the build data is only the source of the
    // library copy: it goes on every way out (a QA import's folder is the
    // user's, and nothing else removes it).
    std::wstring omdoptKopi;
    struct FjernKopi {
        std::wstring& fil;
        ~FjernKopi() {
            if (!fil.empty()) {
                std::error_code feil;
                const fs::path sti(fil);
                fs::remove(sti, feil);
                fs::remove(sti.parent_path(), feil); // only when empty
            }
        }
    } fjernKopi{omdoptKopi};

    // The image keeps its own kind in the library: "<tekstur_navn>" with the
    // source's extension.
    const std::wstring endelse = fs::path(kilde).extension().wstring();
    std::wstring bildenavn = Utf8TilBred(navn) + endelse;
    IO::Location maal = mappe;
    maal.AppendToLocal(bildenavn);
    std::optional<bool> maalFantes = Finnes(maal);
    if (!maalFantes) {
        t.klar = false;
        return;
    }
    if (*maalFantes && Sha256AvFil(maal) != t.forventetSha256) {
        // A newer image under an older image's name: it gets a name of its
        // own from its digest, and the older file and its surfaces stay.
        t.navn = navn + "-" + t.forventetSha256.substr(0, 12);
        bildenavn = Utf8TilBred(t.navn) + endelse;
        maal = mappe;
        maal.AppendToLocal(bildenavn);
        maalFantes = Finnes(maal);
        if (!maalFantes) {
            t.klar = false;
            return;
        }
        if (!*maalFantes) {
            kilde = KopiMedNavn(kilde, bildenavn);
            if (kilde.empty()) {
                t.klar = false;
                return;
            }
            omdoptKopi = kilde;
        }
    }
    if (!*maalFantes) {
        // The host's copy keeps the source's own file name: that is the file
        // the copy makes, whatever the library name should have been.
        IO::Location kopi = mappe;
        kopi.AppendToLocal(fs::path(kilde).filename().wstring());
        const std::optional<bool> kopiFantes = Finnes(kopi);
        if (!kopiFantes) {
            t.klar = false;
            return;
        }
        if (!*kopiFantes) {
            k.logg.Registrer("embedded texture", Angring::Biblioteksfil(kopi), false);
        }
    }

    const GSErrCode kopiResultat = ACAPI_LibraryManagement_CopyFilesIntoLibrary(mappe, {IO::Location(kilde)}, false);
    const std::optional<bool> paaPlass = Finnes(maal);
    if (!paaPlass || !*paaPlass) {
        t.klar = false;
        return;
    }
    LoggLinje("NATIV TEKSTUR: bibliotekkopi mappe=" + Kode(mappeResultat) + " kopi=" + Kode(kopiResultat) +
              " fil paa plass=ja");

    API_LibPart bilde;
    bilde.typeID = APILib_PictureID;
    bilde.location = maal;
    const GSErrCode registrering = ACAPI_LibraryPart_Register(&bilde);
    t.sti = BredTilUtf8Strikt(maal.Path());

    const bool stemmer = !t.sti.empty() && Sha256AvFil(maal) == t.forventetSha256;
    if (!stemmer) {
        t.klar = false;
    }
    LoggLinje(std::string("NATIV TEKSTUR: embedded SHA256 ") + (stemmer ? "verified" : "FAILED"));
    const char* utfall = registrering == NoError                     ? " (ny)"
                         : registrering == APIERR_LIBPART_REGISTERED ? " (fantes fra for)"
                                                                     : " (FEIL)";
    LoggLinje("NATIV TEKSTUR: registrering av " + t.navn + " ga err=" + Kode(registrering) + utfall +
              " sti=" + t.sti);
}

std::optional<API_AttributeIndex> SikreKartteksturFlate(Kontekst& k, int del, double rotasjon) {
    Teksturtilstand& t = k.tekstur;
    if (!t.klar) {
        return std::nullopt;
    }
    if (const auto funnet = t.flater.find(del); funnet != t.flater.end()) {
        return funnet->second;
    }
    const std::string navn = KartteksturFlatenavn(t.navn, t.bredde, t.dybde, rotasjon, del);
    GS::UniString uniNavn = GS::UniString::FromUtf8(navn);

    API_Attribute flate{};
    flate.header.typeID = API_MaterialID;
    flate.header.uniStringNamePtr = &uniNavn;
    if (ACAPI_Attribute_Search(&flate.header) == NoError) {
        t.flater[del] = flate.header.index;
        return flate.header.index;
    }

    flate = API_Attribute{};
    flate.header.typeID = API_MaterialID;
    flate.header.uniStringNamePtr = &uniNavn;
    flate.material.ambientPc = 90;
    flate.material.diffusePc = 90;
    flate.material.specularPc = 0;
    flate.material.transpPc = 0;
    flate.material.shine = 0;
    flate.material.surfaceRGB = API_RGBColor{1.0, 1.0, 1.0};
    flate.material.texture.status = kTeksturStatus;
    flate.material.texture.xSize = t.bredde;
    flate.material.texture.ySize = t.dybde;
    flate.material.texture.rotAng = rotasjon;
    flate.material.texture.texName = GS::UniString::FromUtf8(t.navn);
    flate.material.texture.fileLoc = IO::Location(Utf8TilBred(t.sti));
    if (const GSErrCode feil = ACAPI_Attribute_Create(&flate, nullptr); feil != NoError) {
        LoggLinje("NATIV TEKSTUR: surface feilet (err=" + Kode(feil) + ")");
        return std::nullopt;
    }
    const API_AttributeIndex indeks = flate.header.index;
    const API_Attribute laget = flate;
    k.logg.Registrer("texture surface", [laget] { return SlettAttributt(laget); }, false);

    API_Attribute lest{};
    lest.header.typeID = API_MaterialID;
    lest.header.index = indeks;
    if (ACAPI_Attribute_Get(&lest) != NoError) {
        return std::nullopt;
    }
    const API_Texture& tx = lest.material.texture;
    LoggLinje(std::string("NATIV TEKSTUR: AC leste tilbake bilde=") + (tx.missingPicture ? "MANGLER" : "funnet") +
              " fileLoc=" + (tx.fileLoc.IsEmpty() ? "tom" : "satt") + " xSize=" + FormaterTall(tx.xSize) +
              " ySize=" + FormaterTall(tx.ySize));
    if (tx.missingPicture) {
        return std::nullopt;
    }
    LoggLinje("NATIV TEKSTUR: surface opprettet -> " + navn + " rotasjon=" + FormaterTall(rotasjon));
    t.flater[del] = indeks;
    return indeks;
}
