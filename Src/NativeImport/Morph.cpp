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

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

namespace {

// One building of an instruction, collected before anything is built.
struct Bygning {
    std::vector<const rapidjson::Value*> geomer;
    std::string lag;
    std::int32_t forstePosisjon = 0;
    const rapidjson::Value* attr = nullptr;
    std::optional<API_AttributeIndex> flate;
};

// A polygon of an instruction under its building: the building number (a
// string of the document), or without one its count among the unnumbered,
// whose key is "#" and the count.
struct Bygningsdel {
    const rapidjson::Value* nummer;
    std::int32_t posisjon;
    std::uint32_t unummerert;
};

using Nokkeltekst = char[16];

std::string_view Nokkel(const Bygningsdel& del, Nokkeltekst& tekst) {
    if (del.nummer != nullptr) {
        return {del.nummer->GetString(), del.nummer->GetStringLength()};
    }
    tekst[0] = '#';
    const auto slutt = std::to_chars(tekst + 1, tekst + sizeof(Nokkeltekst), del.unummerert).ptr;
    return {tekst, static_cast<std::size_t>(slutt - tekst)};
}

// The corners and edges of one body, and the lists a face is read into. One
// set serves every building of an instruction: it is emptied per body but
// keeps its memory, so that a building costs the host calls and no
// allocations of its own once the lists have grown.
struct Hjornekontekst {
    struct Hjorne {
        double x, y, z; // the point as the build data gave it (z 0 without a height)
        UInt32 indeks;
    };
    struct Kantpost {
        UInt32 a, b; // vertex indices, a < b
        Int32 kant;
        int retning;       // +1, -1, or 0 once a face has used it the other way
        std::int32_t neste; // the next post between the same two corners, or -1
    };

    // The first host failure, after which nothing more is asked of the host.
    GSErrCode feil = NoError;
    API_BodyHandle kropp = nullptr;
    std::vector<Hjorne> hjorner;
    std::vector<Kantpost> kanter;
    // Open addressing over the two lists: a post's position, or -1.
    std::vector<std::int32_t> hjorneplass;
    std::vector<std::int32_t> kantplass;
    // A face's rings as read and as cleaned, and its edge list.
    std::vector<Koordinat> lest;
    std::vector<Koordinat> ring;
    GS::Array<Int32> kantliste;

    void NyKropp() {
        feil = NoError;
        kropp = nullptr;
        hjorner.clear();
        kanter.clear();
        std::fill(hjorneplass.begin(), hjorneplass.end(), -1);
        std::fill(kantplass.begin(), kantplass.end(), -1);
    }
};

std::size_t Blandet(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

// Equal points hash alike: -0 and 0 are the same corner.
std::size_t Hash(double x, double y, double z) {
    std::uint64_t h = 0;
    for (double v : {x, y, z}) {
        v += 0.0;
        std::uint64_t biter;
        std::memcpy(&biter, &v, sizeof biter);
        h = (h ^ biter) * 0x100000001b3ULL;
    }
    return Blandet(h);
}

std::size_t Hash(UInt32 a, UInt32 b) {
    return Blandet((static_cast<std::uint64_t>(a) << 32 | b) * 0x9e3779b97f4a7c15ULL);
}

// The slot for a post, given its hash and a test of a stored post; grows
// the table (by `hashAv` of each stored post) when it is half full.
template <class Poster, class Lik, class HashAv>
std::int32_t& Plass(std::vector<std::int32_t>& tabell, const Poster& poster, std::size_t hash, Lik lik,
                    HashAv hashAv) {
    if (tabell.size() < 2 * (poster.size() + 1)) {
        std::size_t storrelse = tabell.empty() ? 64 : tabell.size() * 2;
        while (storrelse < 2 * (poster.size() + 1)) {
            storrelse *= 2;
        }
        tabell.assign(storrelse, -1);
        for (std::size_t i = 0; i < poster.size(); ++i) {
            for (std::size_t j = hashAv(poster[i]);; ++j) {
                std::int32_t& plass = tabell[j & (storrelse - 1)];
                if (plass < 0) {
                    plass = static_cast<std::int32_t>(i);
                    break;
                }
            }
        }
    }
    const std::size_t maske = tabell.size() - 1;
    for (std::size_t j = hash;; ++j) {
        std::int32_t& plass = tabell[j & maske];
        if (plass < 0 || lik(poster[static_cast<std::size_t>(plass)])) {
            return plass;
        }
    }
}

// The body's vertex for a point, added when the point is new (points are
// compared exactly).
UInt32 LeggTilHjorne(Hjornekontekst& h, const Koordinat& punkt) {
    if (h.feil != NoError) {
        return 0;
    }
    using Hjorne = Hjornekontekst::Hjorne;
    std::int32_t& plass = Plass(
        h.hjorneplass, h.hjorner, Hash(punkt.x, punkt.y, punkt.z),
        [&](const Hjorne& p) { return p.x == punkt.x && p.y == punkt.y && p.z == punkt.z; },
        [](const Hjorne& p) { return Hash(p.x, p.y, p.z); });
    if (plass >= 0) {
        return h.hjorner[static_cast<std::size_t>(plass)].indeks;
    }
    UInt32 indeks = 0;
    h.feil = ACAPI_Body_AddVertex(h.kropp, API_Coord3D{punkt.x, punkt.y, punkt.harZ ? punkt.z : 0.0}, indeks);
    plass = static_cast<std::int32_t>(h.hjorner.size());
    h.hjorner.push_back(Hjorne{punkt.x, punkt.y, punkt.z, indeks});
    return indeks;
}

// The sides of one ring (its closing point dropped) into the face's edge list.
void LeggTilSider(Hjornekontekst& h, const std::vector<Koordinat>& ring, GS::Array<Int32>& kantliste) {
    using Kantpost = Hjornekontekst::Kantpost;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const UInt32 a = LeggTilHjorne(h, ring[i]);
        const UInt32 b = LeggTilHjorne(h, ring[(i + 1) % n]);
        if (h.feil != NoError) {
            kantliste.push_back(0);
            continue;
        }
        const int retning = a < b ? 1 : -1;
        const UInt32 lav = std::min(a, b), hoy = std::max(a, b);
        std::int32_t& forste = Plass(
            h.kantplass, h.kanter, Hash(lav, hoy), [&](const Kantpost& p) { return p.a == lav && p.b == hoy; },
            [](const Kantpost& p) { return Hash(p.a, p.b); });
        // The posts between these two corners, oldest first.
        std::int32_t siste = -1;
        Int32 kant = 0;
        bool gjenbrukt = false;
        for (std::int32_t p = forste; p >= 0; p = h.kanter[static_cast<std::size_t>(p)].neste) {
            Kantpost& post = h.kanter[static_cast<std::size_t>(p)];
            if (post.retning == -retning) {
                post.retning = 0;
                kant = post.kant;
                gjenbrukt = true;
                break;
            }
            siste = p;
        }
        if (!gjenbrukt) {
            h.feil = ACAPI_Body_AddEdge(h.kropp, lav, hoy, kant);
            if (h.feil == NoError && kant == 0) {
                // The sign of an edge index carries its direction and 0 ends a
                // boundary: an edge numbered 0 cannot be named in a face.
                h.feil = APIERR_GENERAL;
            }
            if (h.feil != NoError) {
                kantliste.push_back(0);
                continue;
            }
            const auto ny = static_cast<std::int32_t>(h.kanter.size());
            if (siste >= 0) {
                h.kanter[static_cast<std::size_t>(siste)].neste = ny;
            } else {
                forste = ny;
            }
            h.kanter.push_back(Kantpost{lav, hoy, kant, retning, -1});
        }
        kantliste.push_back(retning * kant);
    }
}

// A ring read from the build data without repeated corners (in space: a
// wall's corners share their plan position), its closing point dropped;
// into h.ring.
void LesRing(Hjornekontekst& h, const rapidjson::Value& verdi) {
    LesKoordinater(verdi, h.lest);
    UtenGjentakelser(h.lest, true, true, h.ring);
    if (!h.ring.empty()) {
        h.ring.pop_back();
    }
}

GSErrCode ByggMorph(Kontekst& k, const Bygning& bygning, Hjornekontekst& h) {
    if (bygning.geomer.empty()) {
        return NoError;
    }
    API_Element element;
    if (const GSErrCode feil = NyttElement(k, API_MorphID, bygning.lag, element, nullptr); feil != NoError) {
        return feil;
    }
    element.morph.tranmat = API_Tranmat{};
    element.morph.tranmat.tmx[11] = -k.etasjeNivaa;

    h.NyKropp();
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
    for (const rapidjson::Value* geom : bygning.geomer) {
        if (k.Avbrutt()) {
            return APIERR_CANCEL;
        }
        const rapidjson::Value* ytreVerdi = FinnMedlem(*geom, "ytre");
        if (ytreVerdi != nullptr) {
            LesRing(h, *ytreVerdi);
        } else {
            h.ring.clear();
        }
        const std::vector<Koordinat>& ytre = h.ring;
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

        GS::Array<Int32>& kantliste = h.kantliste;
        kantliste.clear();
        LeggTilSider(h, ytre, kantliste);
        if (const rapidjson::Value* hull = FinnMedlem(*geom, "hull"); hull != nullptr && hull->IsArray()) {
            for (const auto& hullring : hull->GetArray()) {
                LesRing(h, hullring);
                const std::vector<Koordinat>& ring = h.ring;
                if (!BeholdHull(k, "MORPH", ring.size())) {
                    continue;
                }
                kantliste.push_back(0);
                LeggTilSider(h, ring, kantliste);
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
    return MerkOgTell(k, element.header, bygning.attr);
}

} // namespace

GSErrCode ByggBygninger(Kontekst& k, const rapidjson::Value& geometrier, const std::string& lag) {
    if (!geometrier.IsArray()) {
        return NoError;
    }
    // Read in place of a polygon's missing "attr".
    static const rapidjson::Value kTom(rapidjson::kObjectType);
    // The polygons first, each under its building's key; sorted by key (as
    // text) and then by position, each run of one key is a building. A flat
    // list instead of a tree of buildings: an instruction holds tens of
    // thousands of them.
    std::vector<Bygningsdel> deler;
    deler.reserve(geometrier.Size());
    // The surfaces found ("overflate"), by position; few polygons name one.
    std::vector<std::pair<std::int32_t, API_AttributeIndex>> flater;
    std::uint32_t unummerert = 0;
    std::int32_t posisjon = 0;
    for (const auto& post : geometrier.GetArray()) {
        const std::int32_t j = posisjon++;
        const rapidjson::Value* geom = FinnMedlem(post, "geom");
        if (geom == nullptr || HentStreng(*geom, "type") != "polygon") {
            continue;
        }
        const rapidjson::Value* attr = FinnMedlem(post, "attr");
        const rapidjson::Value* nummer = attr != nullptr ? FinnMedlem(*attr, "byggnr") : nullptr;
        Bygningsdel del{nummer, j, 0};
        if (nummer == nullptr || !nummer->IsString() || nummer->GetStringLength() == 0) {
            del.nummer = nullptr;
            del.unummerert = unummerert++;
        }
        const API_AttributeIndex flate =
            FinnAttributt(API_MaterialID, HentStreng(attr != nullptr ? *attr : kTom, "overflate"));
        if (flate != APIInvalidAttributeIndex) {
            flater.emplace_back(j, flate);
        }
        deler.push_back(del);
    }
    std::sort(deler.begin(), deler.end(), [](const Bygningsdel& a, const Bygningsdel& b) {
        Nokkeltekst ta, tb;
        const int forskjell = Nokkel(a, ta).compare(Nokkel(b, tb));
        return forskjell != 0 ? forskjell < 0 : a.posisjon < b.posisjon;
    });

    Hjornekontekst h;
    Bygning bygning;
    for (std::size_t fra = 0; fra < deler.size();) {
        Nokkeltekst forsteTekst, tekst;
        const std::string_view nokkel = Nokkel(deler[fra], forsteTekst);
        std::size_t til = fra + 1;
        while (til < deler.size() && Nokkel(deler[til], tekst) == nokkel) {
            ++til;
        }
        // The first polygon names the building's place and facts; the last
        // its layer; the last surface found holds.
        const rapidjson::Value& forste = geometrier[static_cast<rapidjson::SizeType>(deler[fra].posisjon)];
        bygning.forstePosisjon = deler[fra].posisjon;
        bygning.attr = FinnMedlem(forste, "attr");
        bygning.flate.reset();
        bygning.geomer.clear();
        for (std::size_t i = fra; i < til; ++i) {
            const rapidjson::Value& post = geometrier[static_cast<rapidjson::SizeType>(deler[i].posisjon)];
            bygning.geomer.push_back(FinnMedlem(post, "geom"));
            if (!flater.empty()) {
                const auto funnet = std::lower_bound(
                    flater.begin(), flater.end(), deler[i].posisjon,
                    [](const std::pair<std::int32_t, API_AttributeIndex>& f, std::int32_t p) { return f.first < p; });
                if (funnet != flater.end() && funnet->first == deler[i].posisjon) {
                    bygning.flate = funnet->second;
                }
            }
        }
        const rapidjson::Value* sisteAttr =
            FinnMedlem(geometrier[static_cast<rapidjson::SizeType>(deler[til - 1].posisjon)], "attr");
        const std::string eget = HentStreng(sisteAttr != nullptr ? *sisteAttr : kTom, "cad_lag");
        bygning.lag = eget.empty() ? lag : eget;
        fra = til;

        k.gjeldendeGeometri = bygning.forstePosisjon;
        if (k.Avbrutt()) {
            return APIERR_CANCEL;
        }
        if (const GSErrCode feil = ByggMorph(k, bygning, h); feil != NoError) {
            return feil;
        }
    }
    return NoError;
}
