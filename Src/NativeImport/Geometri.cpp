#include "NativeImport/Geometri.hpp"

#include "NativeImport/Kontekst.hpp"
#include "Shared/Logg.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The member `navn` of an object, or null.
const rapidjson::Value* Medlem(const rapidjson::Value& objekt, const char* navn) {
    if (!objekt.IsObject()) {
        return nullptr;
    }
    const auto funnet = objekt.FindMember(navn);
    return funnet == objekt.MemberEnd() ? nullptr : &funnet->value;
}

// Integers of either sign and width become the nearest double; reals stay.
double SomDouble(const rapidjson::Value& tall) {
    return tall.GetDouble();
}

// Same count of members and equal numbers position by position.
bool SammeKoordinat(const rapidjson::Value& a, const rapidjson::Value& b) {
    if (a.Size() != b.Size()) {
        return false;
    }
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i) {
        if (SomDouble(a[i]) != SomDouble(b[i])) {
            return false;
        }
    }
    return true;
}

bool ErType(const rapidjson::Value& geometri, const char* type) {
    const rapidjson::Value* verdi = Medlem(geometri, "type");
    return verdi != nullptr && verdi->IsString() && std::strcmp(verdi->GetString(), type) == 0 &&
           verdi->GetStringLength() == std::strlen(type);
}

// "koord" present and a single coordinate.
bool HarPunkt(const rapidjson::Value& geometri) {
    const rapidjson::Value* koord = Medlem(geometri, "koord");
    return koord != nullptr && ErKoordinat(*koord);
}

} // namespace

bool ErKoordinat(const rapidjson::Value& verdi) {
    if (!verdi.IsArray() || verdi.Size() < 2 || verdi.Size() > 3) {
        return false;
    }
    for (const auto& del : verdi.GetArray()) {
        if (!del.IsNumber()) {
            return false;
        }
    }
    return true;
}

bool ErKoordinatliste(const rapidjson::Value* verdi, rapidjson::SizeType minimum) {
    if (verdi == nullptr || !verdi->IsArray() || verdi->Size() < minimum) {
        return false;
    }
    for (const auto& koordinat : verdi->GetArray()) {
        if (!ErKoordinat(koordinat)) {
            return false;
        }
    }
    return true;
}

bool ErLukketRing(const rapidjson::Value* verdi) {
    if (!ErKoordinatliste(verdi, 4)) {
        return false;
    }
    return SammeKoordinat((*verdi)[0], (*verdi)[verdi->Size() - 1]);
}

bool GyldigGeometri(const rapidjson::Value& geometri, const std::string& art) {
    const rapidjson::Value* type = Medlem(geometri, "type");
    if (type == nullptr || !type->IsString()) {
        return false;
    }
    const bool punkt = ErType(geometri, "punkt");
    if (art == "tekstur" && punkt) {
        return HarPunkt(geometri);
    }
    if (art == "tekst" || art == "objekt") {
        return punkt && HarPunkt(geometri);
    }
    if (punkt) {
        return art == "mesh" && HarPunkt(geometri);
    }
    if (ErType(geometri, "linje")) {
        return (art == "polylinje" || art == "mesh") && ErKoordinatliste(Medlem(geometri, "koord"), 2);
    }
    if (ErType(geometri, "polygon")) {
        if (!ErLukketRing(Medlem(geometri, "ytre"))) {
            return false;
        }
        const rapidjson::Value* hull = Medlem(geometri, "hull");
        if (hull == nullptr) {
            return true;
        }
        if (!hull->IsArray()) {
            return false;
        }
        for (const auto& ring : hull->GetArray()) {
            if (!ErLukketRing(&ring)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

Koordinat LesKoordinat(const rapidjson::Value& verdi) {
    Koordinat k;
    if (!verdi.IsArray() || verdi.Size() < 2 || !verdi[0].IsNumber() || !verdi[1].IsNumber()) {
        return k;
    }
    k.x = SomDouble(verdi[0]);
    k.y = SomDouble(verdi[1]);
    if (verdi.Size() >= 3 && verdi[2].IsNumber()) {
        k.z = SomDouble(verdi[2]);
        k.harZ = true;
    }
    return k;
}

std::vector<Koordinat> LesKoordinater(const rapidjson::Value& verdi) {
    std::vector<Koordinat> ut;
    LesKoordinater(verdi, ut);
    return ut;
}

void LesKoordinater(const rapidjson::Value& verdi, std::vector<Koordinat>& ut) {
    ut.clear();
    if (!verdi.IsArray()) {
        return;
    }
    ut.reserve(verdi.Size());
    for (const auto& koordinat : verdi.GetArray()) {
        ut.push_back(LesKoordinat(koordinat));
    }
}

std::string FormaterTall(double tall) {
    // to_chars ignores the locale, unlike printf's "%.3f".
    char tekst[400];
    const auto [slutt, feil] = std::to_chars(tekst, tekst + sizeof tekst, tall, std::chars_format::fixed, 3);
    if (feil != std::errc()) {
        return std::isnan(tall) ? "nan" : (tall < 0 ? "-inf" : "inf");
    }
    return std::string(tekst, slutt);
}

void LoggNativFeil(Kontekst& kontekst, const std::string& etikett, GSErrCode kode) {
    ++kontekst.antallHoppetOver;
    if (kontekst.loggetFeil.insert(etikett).second) {
        LoggLinje("NATIV FEIL: " + etikett + " err=" + std::to_string(kode) + " tema=" +
                  kontekst.gjeldendeTema + " geometri=" + std::to_string(kontekst.gjeldendeGeometri));
    }
}

namespace {

bool SammePunkt(const Koordinat& a, const Koordinat& b, bool medHoyde) {
    return std::fabs(a.x - b.x) < kModelltoleranse && std::fabs(a.y - b.y) < kModelltoleranse &&
           (!medHoyde || std::fabs(a.z - b.z) < kModelltoleranse);
}

} // namespace

std::vector<Koordinat> UtenGjentakelser(const std::vector<Koordinat>& punkter, bool lukket, bool medHoyde) {
    std::vector<Koordinat> ut;
    UtenGjentakelser(punkter, lukket, medHoyde, ut);
    return ut;
}

void UtenGjentakelser(const std::vector<Koordinat>& punkter, bool lukket, bool medHoyde,
                      std::vector<Koordinat>& ut) {
    ut.clear();
    ut.reserve(punkter.size());
    std::size_t slutt = punkter.size();
    if (lukket && slutt > 1 && SammePunkt(punkter.front(), punkter.back(), medHoyde)) {
        --slutt; // the closing point, put back below
    }
    for (std::size_t i = 0; i < slutt; ++i) {
        if (ut.empty() || !SammePunkt(ut.back(), punkter[i], medHoyde)) {
            ut.push_back(punkter[i]);
        }
    }
    if (lukket) {
        while (ut.size() > 1 && SammePunkt(ut.back(), ut.front(), medHoyde)) {
            ut.pop_back();
        }
        if (!ut.empty()) {
            ut.push_back(ut.front());
        }
    }
}

std::size_t UlikePunkter(const std::vector<Koordinat>& ring) {
    return ring.empty() ? 0 : ring.size() - 1;
}

bool AvgrenserFlate(const std::vector<Koordinat>& ring) {
    return UlikePunkter(ring) >= 3;
}

bool BeholdHull(Kontekst& kontekst, const char* bygger, std::size_t ulikePunkter) {
    if (ulikePunkter >= 3) {
        return true;
    }
    LoggLinje(std::string("NATIV ") + bygger + ": hull med " + std::to_string(ulikePunkter) +
              " ulike punkt(er) utelatt; tema=" + kontekst.gjeldendeTema +
              " geometri=" + std::to_string(kontekst.gjeldendeGeometri));
    return false;
}

void LeggTilHull(Kontekst& kontekst, const char* bygger, const std::vector<Koordinat>& hull,
                 std::vector<std::vector<Koordinat>>& ringer) {
    std::vector<Koordinat> renset = UtenGjentakelser(hull, true);
    if (BeholdHull(kontekst, bygger, UlikePunkter(renset))) {
        ringer.push_back(std::move(renset));
    }
}
