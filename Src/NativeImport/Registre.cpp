// The per-run layer and surface registers and the standard surfaces.
#include "NativeImport/Registre.hpp"

#include "NativeImport/Kontekst.hpp"
#include "Shared/Logg.hpp"

#include "ArchicadHost/Errors.hpp"

namespace {

struct Standardflatedata {
    const char* navn;
    double rod, gronn, bla;
    std::int16_t transparens;
};

// In the order of the slots (Kontekst.hpp).
constexpr Standardflatedata kStandardflater[kAntallStandardflater] = {
    {"Skarvlin - Hvit", 0.93, 0.93, 0.91, 0},          {"Skarvlin - Takflate", 0.34, 0.32, 0.31, 0},
    {"Skarvlin - Bark", 0.40, 0.31, 0.23, 0},          {"Skarvlin - L\xC3\xB8v", 0.33, 0.49, 0.27, 25},
    {"Skarvlin - L\xC3\xB8v 2", 0.28, 0.43, 0.24, 25}, {"Skarvlin - L\xC3\xB8v 3", 0.37, 0.53, 0.30, 25},
    {"Skarvlin - Terreng", 0.52, 0.63, 0.40, 0},       {"Skarvlin - Jord", 0.36, 0.29, 0.23, 0},
    {"Skarvlin - Asfalt", 0.44, 0.44, 0.46, 0},        {"Skarvlin - Asfalt lys", 0.60, 0.60, 0.62, 0},
    {"Skarvlin - Vann", 0.42, 0.58, 0.72, 40},
};

// Finds the attribute of `type` by its UTF-8 name; the invalid index when none has it.
API_AttributeIndex Sok(API_AttrTypeID type, const std::string& navn) {
    API_Attr_Head hode;
    hode.typeID = type;
    GS::UniString unicode = GS::UniString::FromUtf8(navn);
    hode.uniStringNamePtr = &unicode;
    return ACAPI_Attribute_Search(&hode) == NoError ? hode.index : APIInvalidAttributeIndex;
}

std::function<bool()> Slettehandling(API_AttrTypeID type, API_AttributeIndex indeks) {
    return [type, indeks] {
        API_Attribute attributt;
        attributt.header.typeID = type;
        attributt.header.index = indeks;
        return SlettAttributt(attributt);
    };
}

} // namespace

bool LagRegister::Aapne(API_AttributeIndex indeks) {
    if (aapnet.count(indeks) != 0) {
        return true;
    }
    API_Attribute attributt;
    attributt.header.typeID = API_LayerID;
    attributt.header.index = indeks;
    GS::UniString unicode;
    attributt.header.uniStringNamePtr = &unicode;
    if (const GSErrCode feil = ACAPI_Attribute_Get(&attributt); feil != NoError) {
        LoggLinje("NATIV LAG: laget " + std::to_string(indeks) + " kunne ikke leses err=" + std::to_string(feil));
        return false;
    }
    const GSFlags flagg = attributt.header.flags;
    if ((flagg & (APILay_Hidden | APILay_Locked)) != 0) {
        const std::string navn = unicode.ToUtf8();
        // Registered first, so that the flags come back even when the
        // modify below fails halfway.
        if (logg != nullptr) {
            logg->Registrer("layer flags", Angring::Lagflagg(indeks, flagg, navn), true,
                            Angring::LagflaggGjelder(navn));
        }
        attributt.header.flags = flagg & ~(APILay_Hidden | APILay_Locked);
        if (const GSErrCode feil = ACAPI_Attribute_Modify(&attributt, nullptr); feil != NoError) {
            LoggLinje("NATIV LAG: laget \"" + navn + "\" kunne ikke aapnes err=" + std::to_string(feil));
            return false;
        }
    }
    aapnet.insert(indeks);
    return true;
}

API_AttributeIndex LagRegister::Sikre(const std::string& navn) {
    if (auto kjent = lag.find(navn); kjent != lag.end()) {
        return kjent->second;
    }
    const API_AttributeIndex funnet = Sok(API_LayerID, navn);
    if (funnet != APIInvalidAttributeIndex) {
        if (!Aapne(funnet)) {
            return APIInvalidAttributeIndex;
        }
        lag.emplace(navn, funnet);
        return funnet;
    }
    API_Attribute ny;
    ny.header.typeID = API_LayerID;
    GS::UniString unicode = GS::UniString::FromUtf8(navn);
    ny.header.uniStringNamePtr = &unicode;
    if (ACAPI_Attribute_Create(&ny, nullptr) != NoError) {
        return APIInvalidAttributeIndex;
    }
    if (logg != nullptr) {
        logg->Registrer("new layer", Slettehandling(API_LayerID, ny.header.index), false);
    }
    aapnet.insert(ny.header.index);
    lag.emplace(navn, ny.header.index);
    return ny.header.index;
}

API_AttributeIndex MaterialRegister::Sikre(const char* navn, double rod, double gronn, double bla,
                                           std::int16_t transparens) {
    const std::string nokkel(navn);
    if (auto kjent = materialer.find(nokkel); kjent != materialer.end()) {
        return kjent->second;
    }
    const API_AttributeIndex funnet = Sok(API_MaterialID, nokkel);
    if (funnet != APIInvalidAttributeIndex) {
        materialer.emplace(nokkel, funnet);
        return funnet;
    }
    API_Attribute ny;
    ny.header.typeID = API_MaterialID;
    GS::UniString unicode = GS::UniString::FromUtf8(nokkel);
    ny.header.uniStringNamePtr = &unicode;
    API_MaterialType& m = ny.material;
    m.mtype = 0;
    m.ambientPc = 88;
    m.diffusePc = 88;
    m.specularPc = 10;
    m.transpPc = transparens;
    m.shine = 20;
    m.transpAtt = 0;
    m.emissionAtt = 0;
    m.surfaceRGB = API_RGBColor{rod, gronn, bla};
    m.specularRGB = API_RGBColor{1.0, 1.0, 1.0};
    m.emissionRGB = API_RGBColor{0.0, 0.0, 0.0};
    if (ACAPI_Attribute_Create(&ny, nullptr) != NoError) {
        materialer.emplace(nokkel, APIInvalidAttributeIndex);
        return APIInvalidAttributeIndex;
    }
    if (logg != nullptr) {
        logg->Registrer("new material", Slettehandling(API_MaterialID, ny.header.index), false);
    }
    materialer.emplace(nokkel, ny.header.index);
    return ny.header.index;
}

bool Kontekst::SikreStandardflater() {
    bool alle = true;
    for (int i = 0; i < kAntallStandardflater; ++i) {
        const Standardflatedata& f = kStandardflater[i];
        standardflater[static_cast<std::size_t>(i)] =
            materialer.Sikre(f.navn, f.rod, f.gronn, f.bla, f.transparens);
        alle = alle && standardflater[static_cast<std::size_t>(i)] != APIInvalidAttributeIndex;
    }
    tekstur = Teksturtilstand{};
    return alle;
}

bool SlettAttributt(const API_Attribute& attributt) {
    API_Attribute lest;
    lest.header.typeID = attributt.header.typeID;
    lest.header.index = attributt.header.index;
    GS::UniString navn;
    lest.header.uniStringNamePtr = &navn;
    // A surface's texture location comes back as a value of its own here;
    // nothing of the host's is held past this read.
    const GSErrCode lesing = ACAPI_Attribute_Get(&lest);
    if (lesing == APIERR_DELETED) {
        return true;
    }
    if (lesing != NoError) {
        return false;
    }
    const GSErrCode sletting = ACAPI_Attribute_Delete(lest.header);
    if (sletting == NoError) {
        return true;
    }
    LoggLinje("Resource deletion failed: type=" + std::to_string(static_cast<int>(attributt.header.typeID)) +
              " err=" + std::to_string(sletting));
    return false;
}
