#include "NativeImport/Importfasit.hpp"

#include "NativeImport/Kartmerke.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Modellsnapshot.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "Shared/Logg.hpp"

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Elements.hpp"

#include <algorithm>
#include <map>

namespace {

// The checked kinds in scan order, with their names in the file.
struct Kind {
    API_ElemTypeID type;
    const char* navn;
};
constexpr Kind kKinder[] = {{API_MeshID, "mesh"},    {API_PolyLineID, "polylinje"}, {API_TextID, "tekst"},
                            {API_ColumnID, "soyle"}, {API_ObjectID, "objekt"},      {API_SlabID, "dekke"},
                            {API_MorphID, "morph"},  {API_ZoneID, "sone"}};

constexpr double kRelieff = 0.001;

struct Telling {
    bool ok = true;
    std::int32_t totalt = 0;
    std::int32_t medRelieff = 0;
    std::int32_t med3D = 0;
    std::int32_t uten3D = 0;
    std::map<std::string, std::int32_t> perType;
    std::map<std::string, std::int32_t> perLag;
};

// A mesh's 3D faces and relief.
void SjekkMesh(const API_Guid& guid, Telling& t) {
    API_Element element;
    element.header.guid = guid;
    if (ACAPI_Element_Get(&element) != NoError || element.mesh.poly.nCoords < 1) {
        t.ok = false;
        return;
    }
    const Tredjetelling tre = Tell3DFlater(guid);
    if (Har3DFlater(tre)) {
        ++t.med3D;
    } else {
        ++t.uten3D;
        t.ok = false;
        LoggLinje("NATIV MESH: missing 3D faces; error=" + std::to_string(tre.feil) + " guid=" + guid.ToText());
    }
    const std::size_t n = static_cast<std::size_t>(element.mesh.poly.nCoords);
    Memoeier vakt;
    if (ACAPI_Element_GetMemo(guid, &vakt.memo) != NoError || vakt.memo.meshPolyZ.size() < n + 1) {
        t.ok = false;
        return;
    }
    const auto forste = vakt.memo.meshPolyZ.begin() + 1;
    const auto [lavest, hoyest] = std::minmax_element(forste, forste + static_cast<std::ptrdiff_t>(n));
    if (*hoyest - *lavest > kRelieff) {
        ++t.medRelieff;
    }
}

Telling Tell(const std::string& pakkeId) {
    Telling t;
    for (const Kind& kind : kKinder) {
        GS::Array<API_Guid> liste;
        if (ACAPI_Element_GetElemList(kind.type, &liste) != NoError) {
            t.ok = false;
            continue;
        }
        for (const API_Guid& guid : liste) {
            if (opprettedeElementer.count(guid) == 0) {
                continue;
            }
            API_Elem_Head hode;
            hode.guid = guid;
            std::string id;
            if (ACAPI_Element_GetHeader(&hode) != NoError || !LesKartmerke(hode, &id) || id != pakkeId) {
                t.ok = false;
                continue;
            }
            ++t.perType[kind.navn];
            ++t.totalt;
            API_Attribute lag;
            lag.header.typeID = API_LayerID;
            lag.header.index = hode.layer;
            GS::UniString navn;
            lag.header.uniStringNamePtr = &navn;
            if (ACAPI_Attribute_Get(&lag) != NoError) {
                t.ok = false;
            } else {
                ++t.perLag[navn.ToUtf8()];
            }
            if (kind.type == API_MeshID) {
                SjekkMesh(guid, t);
            }
        }
    }
    return t;
}

std::int32_t KontraktTotal(const rapidjson::Document& byggedata) {
    if (!byggedata.IsObject()) {
        return -1;
    }
    const auto funnet = byggedata.FindMember("total_geometrier");
    return funnet != byggedata.MemberEnd() && funnet->value.IsInt() ? funnet->value.GetInt() : -1;
}

std::string Linje(int innrykk, const std::string& navn, const std::string& verdi, bool sist) {
    return std::string(static_cast<std::size_t>(innrykk), ' ') + JsonStreng(navn) + ": " + verdi +
           (sist ? "\n" : ",\n");
}

std::string Kart(const std::string& navn, const std::map<std::string, std::int32_t>& kart, bool sist) {
    std::string ut = "  " + JsonStreng(navn) + ": {\n";
    std::size_t i = 0;
    for (const auto& [nokkel, antall] : kart) {
        ut += Linje(4, nokkel, std::to_string(antall), ++i == kart.size());
    }
    return ut + (sist ? "  }\n" : "  },\n");
}

} // namespace

bool SkrivImportfasit(const std::string& pakkeId, const rapidjson::Document& byggedata,
                      std::int32_t forventetAntall) {
    const Telling t = Tell(pakkeId);
    const bool ok = t.ok && t.totalt == forventetAntall;
    std::string tekst = "{\n";
    tekst += Linje(2, "kontroll_ok", ok ? "true" : "false", false);
    tekst += Linje(2, "pakke_id", JsonStreng(pakkeId), false);
    tekst += Linje(2, "kontrakt_total", std::to_string(KontraktTotal(byggedata)), false);
    tekst += Linje(2, "fasit_versjon", "2", false);
    tekst += Linje(2, "omfang", JsonStreng("import"), false);
    tekst += Linje(2, "native_forventet", std::to_string(forventetAntall), false);
    tekst += Linje(2, "elementer_totalt", std::to_string(t.totalt), false);
    tekst += Linje(2, "mesh_med_relieff", std::to_string(t.medRelieff), false);
    tekst += Linje(2, "mesh_med_3d", std::to_string(t.med3D), false);
    tekst += Linje(2, "mesh_uten_3d", std::to_string(t.uten3D), false);
    tekst += Kart("per_type", t.perType, false);
    tekst += Kart("per_lag", t.perLag, true);
    tekst += "}\n";

    const bool skrevet = SkrivAtomisk(LokalDataMappe() + L"\\siste-import-fasit.json", tekst);
    LoggLinje(std::string("fasit: ") + (skrevet && ok ? "verified " : "incomplete ") + std::to_string(t.totalt) +
              " elements");
    return skrevet && ok;
}
