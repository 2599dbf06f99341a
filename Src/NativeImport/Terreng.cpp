// Terrain parts: the geometries of one terrain instruction gathered into
// parts by their part number and role, one mesh per part.
#include "NativeImport/Byggere.hpp"

#include "NativeImport/Byggedata.hpp"
#include "Shared/Json.hpp"
#include "NativeImport/Oppslag.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "NativeImport/Tekstur.hpp"
#include "Shared/Logg.hpp"

#include <cmath>
#include <map>
#include <optional>

namespace {

std::string Desimal(long long tall) {
    return std::to_string(tall);
}

// One terrain part as gathered.
struct Terrengdel {
    std::vector<Koordinat> omriss;
    std::vector<std::vector<Koordinat>> nivaalinjer; // level lines and spot heights
    // Their coordinates in the document ("koord", and whether it is a single
    // spot height), in order; read into `nivaalinjer` only when the part is
    // built, so that the parts of a large terrain hold no copies meanwhile.
    std::vector<std::pair<const rapidjson::Value*, bool>> linjer;
    std::vector<std::vector<Koordinat>> hull;
    double rotasjon = 0.0;
    std::int32_t utenHoyde = 0; // level-line points left out for want of a height
};

// The drawing settings of the whole instruction, each from the first geometry that gives one.
struct Tegneoppsett {
    std::int16_t penn = 0;
    API_AttributeIndex linjetype = APIInvalidAttributeIndex;
    API_AttributeIndex overflate = APIInvalidAttributeIndex;
    std::int16_t fyllPenn = 0;
    API_AttributeIndex fylltype = APIInvalidAttributeIndex;
    std::string lag;
};

// A number truncated to 32 bits; `standard` when absent or out of range.
std::int32_t Heltall(const rapidjson::Value& attr, const char* navn, std::int32_t standard) {
    const double tall = HentTall(attr, navn, standard);
    if (!std::isfinite(tall) || tall <= -2147483649.0 || tall >= 2147483648.0) {
        return standard;
    }
    return static_cast<std::int32_t>(std::trunc(tall));
}

// A pen from the low 16 bits of a truncated number; 0 when absent.
std::int16_t Penn(const rapidjson::Value& attr, const char* navn) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(Heltall(attr, navn, 0)) & 0xFFFFu);
}

void LesOppsett(const rapidjson::Value& attr, Tegneoppsett& o) {
    if (o.penn == 0) {
        o.penn = Penn(attr, "penn");
    }
    if (o.fyllPenn == 0) {
        o.fyllPenn = Penn(attr, "fyll_penn");
    }
    if (o.linjetype == APIInvalidAttributeIndex) {
        o.linjetype = FinnAttributt(API_LinetypeID, HentStreng(attr, "linjetype"));
    }
    if (o.overflate == APIInvalidAttributeIndex) {
        o.overflate = FinnAttributt(API_MaterialID, HentStreng(attr, "overflate"));
    }
    if (o.fylltype == APIInvalidAttributeIndex) {
        o.fylltype = FinnAttributt(API_FilltypeID, HentStreng(attr, "fylltype"));
    }
    if (std::string lag = HentStreng(attr, "cad_lag"); !lag.empty()) {
        o.lag = std::move(lag);
    }
}

// Adds the points of a level line to the part: a point without a height is
// left out (it would pull the part down to height 0), and the line goes on
// as a new line after it, so no stretch joins points the data did not join.
void LeggTilNivaalinje(Terrengdel& del, const std::vector<Koordinat>& punkter) {
    std::vector<Koordinat> bit;
    for (const Koordinat& p : punkter) {
        if (p.harZ && std::isfinite(p.z)) {
            bit.push_back(p);
            continue;
        }
        ++del.utenHoyde;
        if (!bit.empty()) {
            del.nivaalinjer.push_back(std::move(bit));
            bit.clear();
        }
    }
    if (!bit.empty()) {
        del.nivaalinjer.push_back(std::move(bit));
    }
}

// The lowest height of the part's level-line points and of its outline points
// that carry one; 0 when there is none.
double LavesteHoyde(const Terrengdel& del) {
    double lavest = 1000000000.0;
    for (const auto& linje : del.nivaalinjer) {
        for (const Koordinat& p : linje) {
            lavest = std::min(lavest, p.z);
        }
    }
    for (const Koordinat& p : del.omriss) {
        if (p.harZ) {
            lavest = std::min(lavest, p.z);
        }
    }
    return lavest > 100000000.0 ? 0.0 : lavest;
}

} // namespace

GSErrCode ByggTerrengdeler(Kontekst& k, const rapidjson::Value& geometrier, const std::string& lag) {
    std::map<std::int32_t, Terrengdel> deler;
    Tegneoppsett oppsett;
    oppsett.lag = lag;
    std::int32_t utenRolle = 0;
    if (geometrier.IsArray()) {
        for (const auto& post : geometrier.GetArray()) {
            static const rapidjson::Value kTomt(rapidjson::kObjectType);
            const rapidjson::Value* attrVerdi = FinnMedlem(post, "attr");
            const rapidjson::Value& attr = attrVerdi != nullptr && attrVerdi->IsObject() ? *attrVerdi : kTomt;
            const rapidjson::Value* geomVerdi = FinnMedlem(post, "geom");
            const rapidjson::Value& geom = geomVerdi != nullptr ? *geomVerdi : kTomt;
            const std::string rolle = HentStreng(attr, "terreng_del");
            const std::string type = HentStreng(geom, "type");
            LesOppsett(attr, oppsett);
            const std::int32_t nummer = Heltall(attr, "del", 0);
            const rapidjson::Value* ytre = FinnMedlem(geom, "ytre");
            const rapidjson::Value* koord = FinnMedlem(geom, "koord");
            if (rolle == "omriss" && type == "polygon" && ytre != nullptr) {
                Terrengdel& del = deler[nummer];
                del.omriss = LesKoordinater(*ytre);
                del.rotasjon = HentTall(attr, "tekstur_rotasjon", 0.0);
            } else if (rolle == "hull" && type == "polygon" && ytre != nullptr) {
                deler[nummer].hull.push_back(LesKoordinater(*ytre));
            } else if (rolle == "subline" && type == "linje" && koord != nullptr) {
                deler[nummer].linjer.emplace_back(koord, false);
            } else if (rolle == "punkt" && type == "punkt" && koord != nullptr) {
                deler[nummer].linjer.emplace_back(koord, true);
            } else {
                // Geometry that fits no terrain role would be missing from the
                // terrain while the import reported success.
                ++utenRolle;
            }
        }
    }
    if (utenRolle > 0) {
        k.antallHoppetOver += utenRolle;
        LoggLinje("NATIV TERRENG: " + Desimal(utenRolle) + " geometri(er) uten terrengrolle hoppet over; tema=" +
                  k.gjeldendeTema);
    }

    for (auto& [nummer, del] : deler) {
        for (const auto& [koord, punkt] : del.linjer) {
            LeggTilNivaalinje(del, punkt ? std::vector<Koordinat>{LesKoordinat(*koord)} : LesKoordinater(*koord));
        }
        std::vector<std::pair<const rapidjson::Value*, bool>>().swap(del.linjer);
        const std::string navn = "NATIV TERRENG del " + Desimal(nummer);
        if (del.utenHoyde > 0) {
            LoggLinje(navn + ": " + Desimal(del.utenHoyde) + " nivaapunkt(er) uten hoyde utelatt");
        }
        if (del.omriss.empty()) {
            ++k.antallHoppetOver;
            LoggLinje(navn + ": HOPPET - mangler omriss (nivaalinjer=" +
                      Desimal(static_cast<long long>(del.nivaalinjer.size())) + ")");
            continue;
        }
        const double lavest = LavesteHoyde(del);
        std::size_t punkter = 0;
        for (const auto& linje : del.nivaalinjer) {
            punkter += linje.size();
        }
        LoggLinje(navn + ": omriss=" + Desimal(static_cast<long long>(del.omriss.size())) +
                  " nivaalinjer=" + Desimal(static_cast<long long>(del.nivaalinjer.size())) +
                  " pkt=" + Desimal(static_cast<long long>(punkter)) + " zMin=" + FormaterTall(lavest));

        Meshinndata inn;
        if (oppsett.overflate != APIInvalidAttributeIndex) {
            inn.toppflate = inn.sideflate = oppsett.overflate;
        } else {
            const std::optional<API_AttributeIndex> tekstur = SikreKartteksturFlate(k, nummer, del.rotasjon);
            if (tekstur) {
                inn.toppflate = *tekstur;
            } else if (k.tekstur.klar) {
                if (k.hendelse != nullptr) {
                    SendFeil(*k.hendelse, "ressurs",
                             "The terrain texture could not be verified in the project.");
                }
                return APIERR_GENERAL;
            } else {
                inn.toppflate = k.Standardflate(kFlateTerreng);
            }
            inn.sideflate = k.Standardflate(kFlateJord);
        }
        // The part is not read again: its lists move to the mesh.
        inn.ytre = std::move(del.omriss);
        inn.nivaalinjer = std::move(del.nivaalinjer);
        inn.hull = std::move(del.hull);
        inn.lag = oppsett.lag;
        inn.standardHoyde = lavest;
        inn.bunn = lavest - 1.0;
        inn.kropp = true;
        inn.penn = oppsett.penn;
        inn.linjetype = oppsett.linjetype;
        inn.fyllPenn = oppsett.fyllPenn;
        inn.fylltype = oppsett.fylltype;
        if (const GSErrCode feil = ByggMesh(k, inn); feil != NoError) {
            return feil;
        }
    }
    return NoError;
}
