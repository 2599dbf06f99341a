// The generated tree object "Skarvlin Tre": a small parametric library part
// that the add-on writes into the embedded library's folder "Skarvlin" and
// reuses while its version mark "skVer" is current. It outlives the import
// that made it (it is not journalled).
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Tekstur.hpp"
#include "Shared/Logg.hpp"

#include "ArchicadHost/Library.hpp"
#include "ArchicadHost/LibraryParts.hpp"
#include "ArchicadHost/Memory.hpp"

#include <atomic>
#include <cwchar>
#include <iterator>
#include <optional>
#include <cstring>
#include <string>

namespace {

constexpr wchar_t kTredelNavn[] = L"Skarvlin Tre";
constexpr double kGjeldendeVersjon = 4.0;
constexpr Int32 kInnebygdTredel = 120;
constexpr char kNullGuid[] = "{00000000-0000-0000-0000-000000000000}";
constexpr const char* kLinjeslutt = "\r\n";

// The creation failure is logged once per add-on load.
std::atomic<bool> opprettingsfeilLogget{false};

struct Parameter {
    const char* navn;
    API_AddParID type;
    double standard;
    const wchar_t* beskrivelse;
};

constexpr Parameter kParametre[] = {
    {"skVer", APIParT_RealNum, 4.0, L"Skarvlin-versjon (intern)"},
    {"treH", APIParT_Length, 8.0, L"Trehoyde"},
    {"stammeH", APIParT_Length, 0.0, L"Stammehoyde (0 = auto)"},
    {"stammeD", APIParT_Length, 0.0, L"Stammetykkelse (0 = auto)"},
    {"kroneB", APIParT_Length, 0.0, L"Kronebredde (0 = auto)"},
    {"kroneH", APIParT_Length, 0.0, L"Kronehoyde (0 = auto)"},
    {"kroneForm", APIParT_Integer, 1.0, L"Kroneform (1 lovtre, 2 bartre)"},
    {"fyll2D", APIParT_Boolean, 1.0, L"Fylt 2D-symbol"},
    {"matBark", APIParT_Mater, 1.0, L"Stamme-materiale"},
    {"matLov", APIParT_Mater, 1.0, L"Krone-materiale"},
};
constexpr Int32 kAntallParametre = static_cast<Int32>(std::size(kParametre));

// Script lines; a leading '\t' is part of the line.
constexpr const char* kStorrelse3D[] = {
    "_sh = stammeH",
    "if _sh <= 0 then _sh = treH*0.35",
    "_sd = stammeD",
    "if _sd <= 0 then _sd = 0.05+treH*0.035",
    "_kb = kroneB",
    "if _kb <= 0 then _kb = treH*0.55",
    "_kh = kroneH",
    "if _kh <= 0 then _kh = treH-_sh*0.85",
};
constexpr const char* kKropp3D[] = {
    "material matBark",
    "resol 10",
    "addz -2.0",
    "cylind _sh+2.0, _sd/2",
    "del 1",
    "material matLov",
    "if kroneForm = 2 then",
    "\taddz _sh*0.6",
    "\tcone treH-_sh*0.6, _kb/2, 0.02, 90, 90",
    "\tdel 1",
    "else",
    "\taddz _sh*0.85+_kh/2",
    // A tree with no height has no crown width: the stretch never divides by 0.
    "\tmulz _kh/MAX(_kb, 0.01)",
    "\tsphere _kb/2",
    "\tdel 2",
    "endif",
};
constexpr const char* kSkript2D[] = {
    "_kb = kroneB",
    "if _kb <= 0 then _kb = treH*0.55",
    "_sd = stammeD",
    "if _sd <= 0 then _sd = 0.05+treH*0.035",
    "hotspot2 0, 0",
    "if fyll2D then",
    "\tpoly2_ 2, 7, 0, 0, 900, _kb/2, 360, 4001",
    "else",
    "\tcircle2 0, 0, _kb/2",
    "endif",
    "circle2 0, 0, _sd/2",
};

template <std::size_t N> std::string Linjer(const char* const (&linjer)[N]) {
    std::string tekst;
    for (const char* linje : linjer) {
        tekst += linje;
        tekst += kLinjeslutt;
    }
    return tekst;
}

// The value of "skVer" among the part's default parameters (the last of
// several; 0 without one); none when they cannot be read.
std::optional<double> Versjonsmerke(Int32 indeks) {
    double a = 0.0, b = 0.0;
    Int32 antall = 0;
    GSHandle parametre = nullptr;
    if (ACAPI_LibraryPart_GetParams(indeks, &a, &b, &antall, &parametre) != NoError || parametre == nullptr) {
        ACAPI_DisposeAddParHdl(&parametre);
        return std::nullopt;
    }
    double versjon = 0.0;
    const auto* poster = reinterpret_cast<const API_AddParType*>(*parametre);
    const std::size_t plass = static_cast<std::size_t>(BMGetHandleSize(parametre)) / sizeof(API_AddParType);
    for (std::size_t i = 0; i < plass && i < static_cast<std::size_t>(antall < 0 ? 0 : antall); ++i) {
        if (std::strncmp(poster[i].name, "skVer", sizeof poster[i].name) == 0) {
            versjon = poster[i].value;
        }
    }
    ACAPI_DisposeAddParHdl(&parametre);
    return versjon;
}

// One section written whole: 0, or the first code a call answered.
GSErrCode SkrivSeksjon(const char (&kode)[5], const std::string& tekst) {
    API_LibPartSection seksjon;
    seksjon.sectType = SectionCode(kode);
    GSErrCode feil = ACAPI_LibraryPart_NewSection(&seksjon);
    if (feil == NoError && !tekst.empty()) {
        feil = ACAPI_LibraryPart_WriteSection(static_cast<Int32>(tekst.size()), tekst.data());
    }
    const GSErrCode slutt = ACAPI_LibraryPart_EndSection();
    return feil != NoError ? feil : slutt;
}

GSErrCode Skriv3D() {
    API_LibPartSection seksjon;
    seksjon.sectType = SectionCode("CSD3");
    GSErrCode feil = ACAPI_LibraryPart_NewSection(&seksjon);
    for (const std::string& del : {Linjer(kStorrelse3D), Linjer(kKropp3D)}) {
        if (feil == NoError) {
            feil = ACAPI_LibraryPart_WriteSection(static_cast<Int32>(del.size()), del.data());
        }
    }
    const GSErrCode slutt = ACAPI_LibraryPart_EndSection();
    return feil != NoError ? feil : slutt;
}

// The parameter section from the ten parameter records.
GSErrCode SkrivParametre(const API_LibPart& del) {
    GSHandle poster = BMAllocateHandle(kAntallParametre * static_cast<GSSize>(sizeof(API_AddParType)), true);
    if (poster == nullptr) {
        return APIERR_GENERAL;
    }
    auto* p = reinterpret_cast<API_AddParType*>(*poster);
    for (Int32 i = 0; i < kAntallParametre; ++i) {
        p[i] = API_AddParType{};
        p[i].typeID = kParametre[i].type;
        std::strncpy(p[i].name, kParametre[i].navn, sizeof p[i].name - 1);
        std::wcsncpy(p[i].uDescname, kParametre[i].beskrivelse, std::size(p[i].uDescname) - 1);
        p[i].value = kParametre[i].standard;
    }
    GSHandle seksjonsdata = nullptr;
    GSErrCode feil = ACAPI_LibraryPart_SetUpSect_ParamDef(&del, kAntallParametre, 1.0, 1.0, poster, &seksjonsdata);
    if (feil == NoError) {
        const API_LibPartDetails detaljer{};
        feil = ACAPI_LibraryPart_SetDetails_ParamDef(&del, seksjonsdata, &detaljer);
    }
    if (feil == NoError) {
        API_LibPartSection seksjon;
        seksjon.sectType = SectionCode("DRAP");
        feil = ACAPI_LibraryPart_AddSection(&seksjon, seksjonsdata, nullptr);
    }
    BMKillHandle(&seksjonsdata);
    BMKillHandle(&poster);
    return feil;
}

// Writes the whole part; 0 when every section went in and the part was saved.
GSErrCode SkrivTredel(API_LibPart& del) {
    GSErrCode feil = ACAPI_LibraryPart_Create(&del);
    if (feil != NoError) {
        return feil;
    }
    // A section that did not go in whole leaves the part unsaved: a broken
    // part with a current version mark would be reused for ever.
    const std::string parameterskript = std::string("values \"kroneForm\" 1, 2") + kLinjeslutt;
    for (auto steg : {+[] { return SkrivSeksjon("TXTC", "Skarvlin Tre - generert av Skarvlin-pluginen"); },
                      +[] { return SkrivSeksjon("DRWK", "Skarvlin tre vegetasjon"); },
                      +[] { return SkrivSeksjon("CSD1", ""); }, +[] { return Skriv3D(); },
                      +[] { return SkrivSeksjon("CSD2", Linjer(kSkript2D)); }}) {
        if ((feil = steg()) != NoError) {
            return feil;
        }
    }
    if ((feil = SkrivSeksjon("CSLV", parameterskript)) != NoError) {
        return feil;
    }
    if ((feil = SkrivParametre(del)) != NoError) {
        return feil;
    }
    return ACAPI_LibraryPart_Save(&del);
}

} // namespace

std::int32_t Kontekst::SikreTremodell() {
    if (treDelIndeks != 0) {
        return treDelIndeks;
    }
    treDelIndeks = -1;

    API_LibPart funnet;
    funnet.typeID = APILib_ObjectID;
    funnet.docuName = GS::UniString(kTredelNavn);
    if (ACAPI_LibraryPart_Search(&funnet, false, true) == NoError && funnet.index >= 1) {
        const std::optional<double> versjon = Versjonsmerke(funnet.index);
        if (versjon && *versjon >= kGjeldendeVersjon) {
            treDelIndeks = funnet.index;
            return treDelIndeks;
        }
    }

    GS::Array<API_LibraryInfo> biblioteker;
    Int32 embedded = -1;
    if (ACAPI_LibraryManagement_GetLibraries(&biblioteker, &embedded) != NoError || embedded < 0 ||
        static_cast<std::size_t>(embedded) >= biblioteker.size()) {
        return -1;
    }
    IO::Location mappe = biblioteker[static_cast<std::size_t>(embedded)].location;
    mappe.AppendToLocal(kBiblioteksmappe);
    IO::FileSystemCreateFolder(mappe); // an existing folder is fine

    API_LibPart del;
    del.typeID = APILib_ObjectID;
    del.docuName = GS::UniString(kTredelNavn);
    del.location = mappe;
    const std::string forelder = BuiltInLibraryPartMainGuid(kInnebygdTredel);
    del.parentUnID = forelder + "-" + kNullGuid;
    del.isPlaceable = true;
    del.isTemplate = false;

    // Without its built-in parent the part would be saved with a broken
    // parent id and then reused for ever: that is a failed creation.
    GSErrCode feil = APIERR_GENERAL;
    if (!forelder.empty()) {
        ACAPI_LibraryManagement_OverwriteLibPart(true);
        feil = SkrivTredel(del);
        ACAPI_LibraryManagement_OverwriteLibPart(false);
    }
    if (feil == NoError && del.index >= 1) {
        treDelIndeks = del.index;
        return treDelIndeks;
    }
    if (!opprettingsfeilLogget.exchange(true)) {
        LoggLinje("NATIV TRE: .gsm-oppretting feilet (err=" + std::to_string(static_cast<long long>(feil)) +
                  ") - faller tilbake til kolonner");
    }
    return -1;
}

void NullstillTremodellLogg() {
    opprettingsfeilLogget = false;
}
