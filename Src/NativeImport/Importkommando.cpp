// The body of the import's undoable command and its dispatch by element kind.
#include "NativeImport/Byggere.hpp"

#include "NativeImport/Byggedata.hpp"
#include "NativeImport/Kartmerke.hpp"
#include "NativeImport/Oppslag.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "NativeImport/Tekstur.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"

#include "ArchicadHost/Attributes.hpp"

#include <cmath>
#include <optional>
#include <set>

namespace {

std::string Desimal(long long tall) {
    return std::to_string(tall);
}

const rapidjson::Value& TomtObjekt() {
    static const rapidjson::Value tomt(rapidjson::kObjectType);
    return tomt;
}

// A phase timer that ends on every way out of its scope.
struct Fase {
    FaseTidtaker tid;
    Fase(Kontekst& k, std::string navn) : tid(k.fasetider, std::move(navn)) {}
    ~Fase() { tid.Avslutt(); }
};

// The instruction's pen: an integral number within 32 bits, its low 16 bits; else 0.
std::int16_t Instruksjonspenn(const rapidjson::Value& instr) {
    const rapidjson::Value* penn = FinnMedlem(instr, "penn");
    if (penn == nullptr || !penn->IsNumber()) {
        return 0;
    }
    const double tall = penn->GetDouble();
    if (!std::isfinite(tall) || std::trunc(tall) != tall || tall < -2147483648.0 || tall > 2147483647.0) {
        return 0;
    }
    return static_cast<std::int16_t>(static_cast<std::int32_t>(tall) & 0xFFFF);
}

// An "attr" number truncated to a pen; 0 when absent or beyond a pen's range.
std::int16_t AttrPenn(const rapidjson::Value& attr, const char* navn) {
    const double tall = HentTall(attr, navn, 0.0);
    if (!std::isfinite(tall) || tall <= -32768.0 || tall >= 32768.0) {
        return 0;
    }
    return static_cast<std::int16_t>(std::trunc(tall));
}

void Fremdrift(const LinjeMottaker& hendelse, std::int32_t antall, std::int32_t behandlet, bool ferdig) {
    SendHendelse(hendelse, "progress",
                 "\"antall\": " + Desimal(antall) + ", \"behandlet\": " + Desimal(behandlet) +
                     ", \"ferdig\": " + (ferdig ? "true" : "false"));
}

// The mesh of a "volum" or "mesh" polygon: water, volume or flat surface.
GSErrCode MeshFraPolygon(Kontekst& k, const rapidjson::Value& geom, const rapidjson::Value& attr,
                         const std::string& lag) {
    Meshinndata inn;
    // The outline's list is the context's, lent for this mesh and given back.
    inn.ytre = std::move(k.meshYtre);
    inn.ytre.clear();
    struct Tilbake {
        Kontekst& k;
        Meshinndata& inn;
        ~Tilbake() { k.meshYtre = std::move(inn.ytre); }
    } tilbake{k, inn};
    if (const rapidjson::Value* ytre = FinnMedlem(geom, "ytre")) {
        LesKoordinater(*ytre, inn.ytre);
    }
    if (const rapidjson::Value* hull = FinnMedlem(geom, "hull"); hull != nullptr && hull->IsArray()) {
        for (const auto& ring : hull->GetArray()) {
            inn.hull.push_back(LesKoordinater(ring));
        }
    }
    inn.lag = lag;
    const std::string vanntype = HentStreng(attr, "vanntype");
    if (!vanntype.empty()) {
        inn.standardHoyde = HentTall(attr, "hoyde", 0.0) + 0.1;
        inn.bunn = vanntype == "sjo" ? -1.0 : inn.standardHoyde - 0.4;
        inn.kropp = true;
        inn.toppflate = inn.sideflate = k.Standardflate(kFlateVann);
    } else if (FinnMedlem(attr, "base_z") != nullptr) {
        const double base = HentTall(attr, "base_z", 0.0);
        inn.standardHoyde = base + HentTall(attr, "hoyde", 0.0);
        inn.bunn = base - 1.0;
        inn.kropp = true;
        inn.toppflate = k.Standardflate(kFlateTakflate);
        inn.sideflate = k.Standardflate(kFlateHvit);
    } else {
        double lavest = 1000000000.0;
        bool harHoyde = false;
        for (const Koordinat& p : inn.ytre) {
            if (p.harZ) {
                harHoyde = true;
                lavest = std::min(lavest, p.z);
            }
        }
        inn.standardHoyde = !harHoyde || lavest >= 100000000.0 ? 0.0 : lavest;
        inn.bunn = inn.standardHoyde;
        inn.kropp = false;
        const bool lys = lag.find("ANGSYKKEL") != std::string::npos || lag.find("ORTAU") != std::string::npos;
        inn.toppflate = inn.sideflate = k.Standardflate(lys ? kFlateAsfaltLys : kFlateAsfalt);
    }
    const API_AttributeIndex overflate = FinnAttributt(API_MaterialID, HentStreng(attr, "overflate"));
    if (overflate != APIInvalidAttributeIndex) {
        inn.toppflate = inn.sideflate = overflate;
    }
    inn.penn = AttrPenn(attr, "penn");
    inn.linjetype = FinnAttributt(API_LinetypeID, HentStreng(attr, "linjetype"));
    inn.fyllPenn = AttrPenn(attr, "fyll_penn");
    inn.fylltype = FinnAttributt(API_FilltypeID, HentStreng(attr, "fylltype"));
    inn.attr = &attr;
    return ByggMesh(k, inn);
}

// Whether one geometry of the instruction is a terrain part.
bool HarTerrengdel(const rapidjson::Value& geometrier) {
    for (const auto& post : geometrier.GetArray()) {
        const rapidjson::Value* attr = FinnMedlem(post, "attr");
        if (attr != nullptr && !HentStreng(*attr, "terreng_del").empty()) {
            return true;
        }
    }
    return false;
}

GSErrCode ByggEnGeometri(Kontekst& k, const std::string& art,
                         const rapidjson::Value& geom, const rapidjson::Value& attr, const std::string& lag,
                         std::int16_t penn) {
    if (art == "tekstur") {
        return NoError;
    }
    if (art == "polylinje") {
        return ByggPolylinjer(k, geom, attr, lag, penn);
    }
    if (art == "tekst") {
        return ByggTekst(k, geom, attr, lag);
    }
    if (art == "objekt") {
        return ByggTre(k, geom, attr, lag);
    }
    if (art == "sone") {
        return ByggSone(k, geom, attr, lag);
    }
    if ((art == "volum" || art == "mesh") && HentStreng(geom, "type") == "polygon") {
        return MeshFraPolygon(k, geom, attr, lag);
    }
    ++k.antallHoppetOver;
    return NoError;
}

// One instruction, in the order of its geometries.
GSErrCode ByggInstruksjon(Kontekst& k, const rapidjson::Value& post,
                          const LinjeMottaker& hendelse) {
    const rapidjson::Value* instrVerdi = FinnMedlem(post, "instr");
    const rapidjson::Value& instr = instrVerdi != nullptr ? *instrVerdi : TomtObjekt();
    const rapidjson::Value* geomVerdi = FinnMedlem(post, "geometrier");
    static const rapidjson::Value kIngen(rapidjson::kArrayType);
    const rapidjson::Value& geometrier = geomVerdi != nullptr && geomVerdi->IsArray() ? *geomVerdi : kIngen;
    const std::string art = HentStreng(instr, "native");
    const std::string tema = HentStreng(instr, "tema");
    const std::string instrLag = HentStreng(instr, "cad_lag");
    const std::int16_t penn = Instruksjonspenn(instr);
    k.gjeldendeTema = tema;
    k.gjeldendeGeometri = -1;
    const std::int32_t start = k.antallOpprettet;
    Fase fase(k, "bygg." + tema);
    const auto antall = static_cast<std::int32_t>(geometrier.Size());
    SendHendelse(hendelse, "task",
                 "\"status\": \"start\", \"tema\": " + JsonStreng(tema) + ", \"native\": " + JsonStreng(art) +
                     ", \"total\": " + Desimal(antall));

    if (art == "morph" || (antall > 0 && HarTerrengdel(geometrier))) {
        const GSErrCode feil =
            art == "morph" ? ByggBygninger(k, geometrier, instrLag) : ByggTerrengdeler(k, geometrier, instrLag);
        if (feil != NoError) {
            return feil;
        }
        Fremdrift(hendelse, k.antallOpprettet - start, antall, true);
        return NoError;
    }

    std::int32_t sidenAntall = k.antallOpprettet;
    std::int32_t sidenBehandlet = 0;
    for (std::int32_t g = 0; g < antall; ++g) {
        if (g % 200 == 0 && k.Avbrutt()) {
            return APIERR_CANCEL;
        }
        k.gjeldendeGeometri = g;
        const rapidjson::Value& post2 = geometrier[static_cast<rapidjson::SizeType>(g)];
        const rapidjson::Value* geom = FinnMedlem(post2, "geom");
        const rapidjson::Value* attr = FinnMedlem(post2, "attr");
        const rapidjson::Value& a = attr != nullptr ? *attr : TomtObjekt();
        const std::string eget = HentStreng(a, "cad_lag");
        const std::string& lag = eget.empty() ? instrLag : eget;
        const std::int32_t foer = k.antallOpprettet;
        if (const GSErrCode feil =
                ByggEnGeometri(k, art, geom != nullptr ? *geom : TomtObjekt(), a, lag, penn);
            feil != NoError) {
            return feil;
        }
        if (art != "tekstur" && k.antallOpprettet == foer) {
            SendFeil(hendelse, "geometri",
                     "A required geometry produced no element. Element changes were cancelled.");
            return APIERR_GENERAL;
        }
        ++sidenBehandlet;
        const std::int32_t n = g + 1;
        if (sidenBehandlet >= 100 || n == antall) {
            Fremdrift(hendelse, k.antallOpprettet - sidenAntall, sidenBehandlet, n == antall);
            sidenAntall = k.antallOpprettet;
            sidenBehandlet = 0;
        }
    }
    if (antall == 0) {
        Fremdrift(hendelse, 0, 0, true);
    }
    return NoError;
}

} // namespace

GSErrCode Importkommando(const rapidjson::Document& byggedata, bool& georefFeilet,
                         const LinjeMottaker& hendelse, bool ryddForrige, Kontekst& k) {
    bool laast = false;
    if (const GSErrCode feil = LesOgSettGeoref(byggedata, laast); feil != NoError) {
        georefFeilet = true;
        LoggLinje("georef-skriving feilet (ACAPI " + Desimal(feil) +
                  (laast ? ", survey-punktet er laast)" : ")"));
        SendFeil(hendelse, laast ? "georef_laast" : "georef",
                 "georef kunne ikke settes (ACAPI " + Desimal(feil) + ")");
        return APIERR_GENERAL;
    }

    {
        Fase fase(k, "attributter");
        if (const rapidjson::Value* lagNavn = FinnMedlem(byggedata, "lag_navn");
            lagNavn != nullptr && lagNavn->IsArray()) {
            for (const auto& navn : lagNavn->GetArray()) {
                // No layer can be named "": an empty entry names no layer.
                if (!navn.IsString() || navn.GetStringLength() == 0) {
                    continue;
                }
                const std::string lag(navn.GetString(), navn.GetStringLength());
                if (k.lag.Sikre(lag) == APIInvalidAttributeIndex) {
                    return LagIkkeTilgjengelig(k, lag);
                }
            }
        }
    }

    // After the layer step: the map's layers are usable now, so that its old
    // elements on layers the user hid or locked can be deleted.
    if (ryddForrige) {
        Fase fase(k, "rydding");
        std::set<std::string> ider;
        if (const rapidjson::Value* erstatt = FinnMedlem(byggedata, "erstatt_ids");
            erstatt != nullptr && erstatt->IsArray()) {
            for (const auto& id : erstatt->GetArray()) {
                if (id.IsString()) {
                    ider.emplace(id.GetString(), id.GetStringLength());
                }
            }
        }
        if (RyddForrigeImport(ider, hendelse, &k.lag) < 0) {
            SendFeil(hendelse, "native",
                     "The earlier import of this map could not be cleared from the project. Element changes "
                     "were cancelled.");
            return APIERR_GENERAL;
        }
    }

    {
        Fase fase(k, "attributter");
        if (!k.SikreStandardflater()) {
            SendFeil(hendelse, "ressurs", "Required map surfaces could not be created.");
            return APIERR_GENERAL;
        }
        const rapidjson::Value* instruksjoner = FinnMedlem(byggedata, "byggedata");
        if (instruksjoner != nullptr && instruksjoner->IsArray()) {
            for (const auto& post : instruksjoner->GetArray()) {
                const rapidjson::Value* instr = FinnMedlem(post, "instr");
                const rapidjson::Value* geometrier = FinnMedlem(post, "geometrier");
                if (instr == nullptr || HentStreng(*instr, "native") != "tekstur" || geometrier == nullptr ||
                    !geometrier->IsArray() || geometrier->Empty()) {
                    continue;
                }
                const rapidjson::Value* attr = FinnMedlem((*geometrier)[0], "attr");
                SikreKarttekstur(k, attr != nullptr ? *attr : TomtObjekt());
                if (!k.tekstur.klar) {
                    SendFeil(hendelse, "ressurs", "The map texture could not be embedded in the project.");
                    return APIERR_GENERAL;
                }
                break;
            }
        }
    }

    if (const rapidjson::Value* instruksjoner = FinnMedlem(byggedata, "byggedata");
        instruksjoner != nullptr && instruksjoner->IsArray()) {
        for (const auto& post : instruksjoner->GetArray()) {
            if (k.Avbrutt()) {
                return APIERR_CANCEL;
            }
            if (const GSErrCode feil = ByggInstruksjon(k, post, hendelse); feil != NoError) {
                return feil;
            }
        }
    }

    if (k.egenskaper.feilet || k.egenskaper.antallFeilet != 0) {
        SendFeil(hendelse, "egenskaper",
                 "Map properties could not be assigned. Element changes were cancelled.");
        return APIERR_GENERAL;
    }
    if (k.antallHoppetOver > 0) {
        SendFeil(hendelse, "geometri", "Some geometry could not be built. Element changes were cancelled.");
        return APIERR_GENERAL;
    }
    return NoError;
}
