// Building morphs: the polygons of one building become the faces of one
// morph body, with shared corners, shared edges and holes.
#include "NativeImport/Byggere.hpp"

#include "NativeImport/Byggedata.hpp"
#include "NativeImport/Kartmerke.hpp"
#include "NativeImport/Oppslag.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"

#include "ArchicadHost/Body.hpp"
#include "ArchicadHost/Elements.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace {

// One building of an instruction, collected before anything is built.
struct Bygning {
    std::vector<const rapidjson::Value*> geomer;
    std::string lag;
    std::int32_t forstePosisjon = 0;
    const rapidjson::Value* attr = nullptr;
    std::optional<API_AttributeIndex> flate;
};

using Punktnokkel = std::tuple<double, double, double>;

// The corners of one body: a point (compared exactly) to its vertex, and the
// first host failure, after which nothing more is asked of the host.
struct Hjornekontekst {
    GSErrCode feil = NoError;
    std::map<Punktnokkel, UInt32> hjorner;
    API_BodyHandle kropp = nullptr;
};

// The body's vertex for a point, added when the point is new.
UInt32 LeggTilHjorne(Hjornekontekst& h, const Koordinat& punkt) {
    if (h.feil != NoError) {
        return 0;
    }
    const Punktnokkel nokkel{punkt.x, punkt.y, punkt.z};
    if (auto kjent = h.hjorner.find(nokkel); kjent != h.hjorner.end()) {
        return kjent->second;
    }
    UInt32 indeks = 0;
    h.feil = ACAPI_Body_AddVertex(h.kropp, API_Coord3D{punkt.x, punkt.y, punkt.harZ ? punkt.z : 0.0}, indeks);
    h.hjorner.emplace(nokkel, indeks);
    return indeks;
}

struct Kantpost {
    Int32 kant;
    int retning; // +1, -1, or 0 once a face has used it the other way
};

// The sides of one ring (its closing point dropped) into the face's edge list.
void LeggTilSider(Hjornekontekst& h, std::map<std::pair<UInt32, UInt32>, std::vector<Kantpost>>& kanter,
                  const std::vector<Koordinat>& ring, GS::Array<Int32>& kantliste) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const UInt32 a = LeggTilHjorne(h, ring[i]);
        const UInt32 b = LeggTilHjorne(h, ring[(i + 1) % n]);
        if (h.feil != NoError) {
            kantliste.push_back(0);
            continue;
        }
        const int retning = a < b ? 1 : -1;
        auto& poster = kanter[{std::min(a, b), std::max(a, b)}];
        Int32 kant = 0;
        bool gjenbrukt = false;
        for (Kantpost& post : poster) {
            if (post.retning == -retning) {
                post.retning = 0;
                kant = post.kant;
                gjenbrukt = true;
                break;
            }
        }
        if (!gjenbrukt) {
            h.feil = ACAPI_Body_AddEdge(h.kropp, std::min(a, b), std::max(a, b), kant);
            if (h.feil == NoError && kant == 0) {
                // The sign of an edge index carries its direction and 0 ends a
                // boundary: an edge numbered 0 cannot be named in a face.
                h.feil = APIERR_GENERAL;
            }
            if (h.feil != NoError) {
                kantliste.push_back(0);
                continue;
            }
            poster.push_back(Kantpost{kant, retning});
        }
        kantliste.push_back(retning * kant);
    }
}

// A ring read from the build data without repeated corners (in space: a
// wall's corners share their plan position), its closing point dropped.
std::vector<Koordinat> Ring(const rapidjson::Value& verdi) {
    std::vector<Koordinat> ring = UtenGjentakelser(LesKoordinater(verdi), true, true);
    if (!ring.empty()) {
        ring.pop_back();
    }
    return ring;
}

GSErrCode ByggMorph(Kontekst& k, const Bygning& bygning) {
    if (bygning.geomer.empty()) {
        return NoError;
    }
    API_Element element;
    if (const GSErrCode feil = NyttElement(k, API_MorphID, bygning.lag, element, nullptr); feil != NoError) {
        return feil;
    }
    element.morph.tranmat = API_Tranmat{};
    element.morph.tranmat.tmx[11] = -k.etasjeNivaa;

    Hjornekontekst h;
    if (const GSErrCode feil = ACAPI_Body_Create(nullptr, nullptr, &h.kropp); feil != NoError) {
        return feil;
    }
    struct Frigi {
        API_BodyHandle& kropp;
        ~Frigi() {
            if (kropp != nullptr) {
                ACAPI_Body_Dispose(&kropp);
            }
        }
    } frigi{h.kropp};
    if (h.kropp == nullptr) {
        return APIERR_GENERAL;
    }
    std::map<std::pair<UInt32, UInt32>, std::vector<Kantpost>> kanter;

    for (const rapidjson::Value* geom : bygning.geomer) {
        if (k.Avbrutt()) {
            return APIERR_CANCEL;
        }
        const rapidjson::Value* ytreVerdi = FinnMedlem(*geom, "ytre");
        const std::vector<Koordinat> ytre =
            ytreVerdi != nullptr ? Ring(*ytreVerdi) : std::vector<Koordinat>{};
        if (ytre.size() < 3) {
            // A face that collapses to a line or a point has no area to add.
            LoggLinje("NATIV MORPH: flate med " + std::to_string(ytre.size()) +
                      " ulike punkt(er) utelatt; tema=" + k.gjeldendeTema +
                      " geometri=" + std::to_string(k.gjeldendeGeometri));
            continue;
        }
        // Newell's normal of the outer ring tells walls from roofs.
        double nx = 0.0, ny = 0.0, nz = 0.0;
        for (std::size_t i = 0; i < ytre.size(); ++i) {
            const Koordinat& p = ytre[i];
            const Koordinat& q = ytre[(i + 1) % ytre.size()];
            nx += (p.y - q.y) * (p.z + q.z);
            ny += (p.z - q.z) * (p.x + q.x);
            nz += (p.x - q.x) * (p.y + q.y);
        }
        const double lengde = std::sqrt(nx * nx + ny * ny + nz * nz);
        API_AttributeIndex flate = APIInvalidAttributeIndex;
        if (bygning.flate) {
            flate = *bygning.flate;
        } else if (lengde > 1e-12 && std::fabs(nz) / lengde < 0.35) {
            flate = k.Standardflate(kFlateHvit);
        } else {
            flate = k.Standardflate(kFlateTakflate);
        }

        GS::Array<Int32> kantliste;
        kantliste.reserve(ytre.size());
        LeggTilSider(h, kanter, ytre, kantliste);
        if (const rapidjson::Value* hull = FinnMedlem(*geom, "hull"); hull != nullptr && hull->IsArray()) {
            for (const auto& hullring : hull->GetArray()) {
                const std::vector<Koordinat> ring = Ring(hullring);
                if (ring.size() < 3) {
                    LoggUtelattHull(k, "MORPH", ring.size());
                    continue;
                }
                kantliste.push_back(0);
                LeggTilSider(h, kanter, ring, kantliste);
            }
        }
        if (h.feil != NoError) {
            return h.feil;
        }
        const API_OverriddenAttribute materiale = flate != APIInvalidAttributeIndex
                                                      ? API_OverriddenAttribute{true, flate}
                                                      : API_OverriddenAttribute{};
        UInt32 flateIndeks = 0;
        if (const GSErrCode feil = ACAPI_Body_AddPolygon(h.kropp, kantliste, 0, materiale, flateIndeks);
            feil != NoError) {
            return feil;
        }
    }

    GSErrCode feil = NoError;
    {
        Memoeier memo;
        feil = ACAPI_Body_Finish(h.kropp, &memo.memo);
        if (feil != NoError) {
            LoggLinje("NATIV MORPH: Body_Finish avvist err=" + std::to_string(feil));
        } else {
            feil = ACAPI_Element_Create(&element, &memo.memo);
        }
    }
    if (feil != NoError) {
        LoggNativFeil(k, "morph", feil);
        return feil;
    }
    if (const GSErrCode merket = MerkElement(element.header); merket != NoError) {
        return merket;
    }
    if (bygning.attr != nullptr) {
        k.egenskaper.SettKartegenskaper(element.header.guid, *bygning.attr);
    }
    ++k.antallOpprettet;
    return NoError;
}

} // namespace

GSErrCode ByggBygninger(Kontekst& k, const rapidjson::Value& geometrier, const std::string& lag) {
    if (!geometrier.IsArray()) {
        return NoError;
    }
    std::map<std::string, Bygning> bygninger;
    int unummerert = 0;
    std::int32_t posisjon = 0;
    for (const auto& post : geometrier.GetArray()) {
        const std::int32_t j = posisjon++;
        const rapidjson::Value* geom = FinnMedlem(post, "geom");
        if (geom == nullptr || HentStreng(*geom, "type") != "polygon") {
            continue;
        }
        const rapidjson::Value* attr = FinnMedlem(post, "attr");
        static const rapidjson::Value kTom(rapidjson::kObjectType);
        const rapidjson::Value& a = attr != nullptr ? *attr : kTom;
        std::string nokkel = HentStreng(a, "byggnr");
        if (nokkel.empty()) {
            nokkel.assign(1, '#');
            nokkel.append(std::to_string(unummerert++));
        }
        auto [it, ny] = bygninger.try_emplace(nokkel);
        Bygning& b = it->second;
        b.geomer.push_back(geom);
        const std::string eget = HentStreng(a, "cad_lag");
        b.lag = eget.empty() ? lag : eget;
        if (ny) {
            b.forstePosisjon = j;
            b.attr = attr;
        }
        const API_AttributeIndex flate = FinnAttributt(API_MaterialID, HentStreng(a, "overflate"));
        if (flate != APIInvalidAttributeIndex) {
            b.flate = flate;
        }
    }
    for (const auto& [nokkel, bygning] : bygninger) {
        k.gjeldendeGeometri = bygning.forstePosisjon;
        if (k.Avbrutt()) {
            return APIERR_CANCEL;
        }
        if (const GSErrCode feil = ByggMorph(k, bygning); feil != NoError) {
            return feil;
        }
    }
    return NoError;
}
