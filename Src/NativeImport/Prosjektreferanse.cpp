#include "NativeImport/Prosjektreferanse.hpp"

#include "NativeImport/Byggedata.hpp"

#include "ArchicadHost/Database.hpp"
#include "ArchicadHost/Elements.hpp"
#include "ArchicadHost/Georeferencing.hpp"
#include "ArchicadHost/Requests.hpp"

#include "Shared/Json.hpp"

#include <locale>
#include <sstream>

namespace {

constexpr GSErrCode kManglerPlassering = static_cast<GSErrCode>(0x81060068u);
constexpr GSErrCode kMaalepunktLaast = static_cast<GSErrCode>(0x810600CFu);

// Camera sets and element groups are not model content.
bool TellesSomElement(API_ElemTypeID type) {
    return type != API_CamSetID && type != API_GroupID;
}

std::string Utf8(const GS::UniString& tekst) {
    return tekst.ToUtf8();
}

void Medlem(std::string& ut, const char* navn, double verdi) {
    ut += '"';
    ut += navn;
    ut += "\":";
    ut += TallTilJson(verdi);
}

void Medlem(std::string& ut, const char* navn, const GS::UniString& verdi) {
    ut += '"';
    ut += navn;
    ut += "\":";
    ut += JsonStreng(Utf8(verdi));
}

// Counts the floor plan's elements; false when a listing or header read fails.
bool TellElementer(unsigned long long& antall) {
    GS::Array<API_Guid> elementer;
    if (ACAPI_Element_GetElemList(API_ZombieElemID, &elementer) != NoError) {
        return false;
    }
    antall = 0;
    for (const auto& guid : elementer) {
        API_Elem_Head hode;
        hode.guid = guid;
        if (ACAPI_Element_GetHeader(&hode) != NoError) {
            return false;
        }
        if (TellesSomElement(hode.typeID)) {
            ++antall;
        }
    }
    return true;
}

const rapidjson::Value* Objekt(const rapidjson::Value& forelder, const char* navn) {
    const rapidjson::Value* verdi = FinnMedlem(forelder, navn);
    return verdi != nullptr && verdi->IsObject() ? verdi : nullptr;
}

} // namespace

std::string JsonStreng(const std::string& tekst) {
    std::string ut;
    ut.reserve(tekst.size() + 2);
    ut += '"';
    for (const char c : tekst) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '\t':
            ut += "\\t";
            break;
        case '\n':
            ut += "\\n";
            break;
        case '\r':
            ut += "\\r";
            break;
        case '"':
            ut += "\\\"";
            break;
        case '\\':
            ut += "\\\\";
            break;
        default:
            if (b >= 0x20) {
                ut += c;
            }
        }
    }
    ut += '"';
    return ut;
}

std::string TallTilJson(double tall) {
    // The classic locale on the stream itself: neither the global C++ locale
    // nor the C library's locale may put a comma or grouping into the text.
    std::ostringstream ut;
    ut.imbue(std::locale::classic());
    ut.precision(17);
    ut << tall;
    return ut.str();
}

std::string ProsjektreferanseJson() {
    API_GeoLocation geo;
    if (ACAPI_GeoLocation_GetGeoLocation(&geo) != NoError) {
        return "";
    }
    API_DatabaseInfo lagret;
    if (ACAPI_Database_GetCurrentDatabase(&lagret) != NoError) {
        return "";
    }
    API_DatabaseInfo plan;
    plan.typeID = APIWind_FloorPlanID;
    if (ACAPI_Database_ChangeCurrentDatabase(&plan) != NoError) {
        return "";
    }
    unsigned long long antall = 0;
    const bool talt = TellElementer(antall);
    API_Coord forskyvning;
    const bool harForskyvning = ACAPI_Database_GetOffset(&forskyvning) == NoError;
    API_Tranmat transformasjon;
    const bool harTransformasjon = ACAPI_SurveyPoint_GetSurveyPointTransformation(&transformasjon) == NoError;
    const bool tilbake = ACAPI_Database_ChangeCurrentDatabase(&lagret) == NoError;
    if (!talt || !harForskyvning || !harTransformasjon || !tilbake) {
        return "";
    }

    std::string ut = "{\"nativeReferenceVersion\":2,\"modelElementCount\":";
    ut += std::to_string(antall);
    ut += ",\"virtualOffset\":{";
    Medlem(ut, "x", forskyvning.x);
    ut += ',';
    Medlem(ut, "y", forskyvning.y);
    ut += "},\"projectToSurvey\":[";
    for (int i = 0; i < 12; ++i) {
        if (i > 0) {
            ut += ',';
        }
        ut += TallTilJson(transformasjon.tmx[i]);
    }
    ut += "],\"surveyPosition\":{";
    Medlem(ut, "x", geo.surveyPosition.x);
    ut += ',';
    Medlem(ut, "y", geo.surveyPosition.y);
    ut += ',';
    Medlem(ut, "z", geo.surveyPosition.z);
    ut += "},\"mapAxes\":{";
    Medlem(ut, "x", geo.mapAxes.x);
    ut += ',';
    Medlem(ut, "y", geo.mapAxes.y);
    ut += ',';
    Medlem(ut, "scale", geo.mapAxes.scale);
    ut += "},\"projectLocation\":{";
    Medlem(ut, "longitude", geo.projectLocation.longitude);
    ut += ',';
    Medlem(ut, "latitude", geo.projectLocation.latitude);
    ut += ',';
    Medlem(ut, "altitude", geo.projectLocation.altitude);
    ut += ',';
    Medlem(ut, "north", geo.projectLocation.north);
    ut += "},\"surveyPoint\":{\"position\":{";
    Medlem(ut, "eastings", geo.surveyPoint.position.eastings);
    ut += ',';
    Medlem(ut, "northings", geo.surveyPoint.position.northings);
    ut += ',';
    Medlem(ut, "elevation", geo.surveyPoint.position.elevation);
    ut += "},\"geoReferencingParameters\":{";
    const auto& p = geo.surveyPoint.geoReferencingParameters;
    Medlem(ut, "crsName", p.crsName);
    ut += ',';
    Medlem(ut, "description", p.description);
    ut += ',';
    Medlem(ut, "geodeticDatum", p.geodeticDatum);
    ut += ',';
    Medlem(ut, "verticalDatum", p.verticalDatum);
    ut += ',';
    Medlem(ut, "mapProjection", p.mapProjection);
    ut += ',';
    Medlem(ut, "mapZone", p.mapZone);
    ut += "}}}";
    return ut;
}

bool GeoreferanseLaast() {
    unsigned char svar[32] = {};
    if (ACAPI_HostRequest(FourCC("ISPL"), svar, nullptr) != NoError) {
        return false;
    }
    return svar[0] != 0;
}

GSErrCode LesOgSettGeoref(const rapidjson::Value& dokument, bool& laast) {
    laast = false;
    const rapidjson::Value* georef = Objekt(dokument, "georef");
    if (georef == nullptr) {
        return NoError;
    }
    const rapidjson::Value* skalSettes = FinnMedlem(*georef, "skal_settes");
    if (skalSettes == nullptr || !skalSettes->IsTrue()) {
        return NoError;
    }
    const rapidjson::Value* plassering = Objekt(*georef, "project_location");
    const rapidjson::Value* punkt = Objekt(*georef, "survey_point");
    if (plassering == nullptr || punkt == nullptr) {
        return kManglerPlassering;
    }
    if (GeoreferanseLaast()) {
        laast = true;
        return kMaalepunktLaast;
    }

    Georeferanse ny;
    ny.lengdegrad = HentTall(*plassering, "longitude", 0.0);
    ny.breddegrad = HentTall(*plassering, "latitude", 0.0);
    ny.hoyde = HentTall(*plassering, "altitude", 0.0);
    ny.nord = HentTall(*plassering, "north", 0.0);
    ny.ost = HentTall(*punkt, "eastings", 0.0);
    ny.nordlig = HentTall(*punkt, "northings", 0.0);
    ny.elevasjon = HentTall(*punkt, "elevation", 0.0);
    const rapidjson::Value* epsg = FinnMedlem(*georef, "epsg");
    if (epsg != nullptr && epsg->IsInt64()) {
        ny.crsNavn = "EPSG:" + std::to_string(epsg->GetInt64());
    } else if (epsg != nullptr && epsg->IsUint64()) {
        ny.crsNavn = "EPSG:" + std::to_string(epsg->GetUint64());
    }
    if (const rapidjson::Value* crs = Objekt(*georef, "crs")) {
        const std::string navn = HentStreng(*crs, "navn");
        if (!navn.empty()) {
            ny.crsNavn = navn;
        }
        ny.beskrivelse = HentStreng(*crs, "beskrivelse");
        ny.geodetiskDatum = HentStreng(*crs, "geodetisk_datum");
        ny.vertikaltDatum = HentStreng(*crs, "vertikalt_datum");
        ny.projeksjon = HentStreng(*crs, "projeksjon");
        ny.sone = HentStreng(*crs, "sone");
    }
    if (const rapidjson::Value* posisjon = Objekt(*georef, "survey_position")) {
        ny.harMaalepunkt = true;
        ny.maalepunktX = HentTall(*posisjon, "easting", 0.0);
        ny.maalepunktY = HentTall(*posisjon, "northing", 0.0);
        ny.maalepunktZ = HentTall(*posisjon, "elevation", 0.0);
    }
    return SettGeoreferanse(ny);
}

GSErrCode SettGeoreferanse(const Georeferanse& ny) {
    API_GeoLocation geo;
    if (const GSErrCode feil = ACAPI_GeoLocation_GetGeoLocation(&geo); feil != NoError) {
        return feil;
    }
    geo.projectLocation = API_ProjectLocation{ny.lengdegrad, ny.breddegrad, ny.hoyde, ny.nord};
    geo.surveyPoint.position = API_SurveyPointPosition{ny.ost, ny.nordlig, ny.elevasjon};
    geo.mapAxes = API_MapAxes{1.0, 0.0, 1.0};
    auto& p = geo.surveyPoint.geoReferencingParameters;
    p.crsName = GS::UniString::FromUtf8(ny.crsNavn);
    // An empty text keeps what the project has.
    const std::pair<const std::string*, GS::UniString*> tekster[] = {{&ny.beskrivelse, &p.description},
                                                                     {&ny.geodetiskDatum, &p.geodeticDatum},
                                                                     {&ny.vertikaltDatum, &p.verticalDatum},
                                                                     {&ny.projeksjon, &p.mapProjection},
                                                                     {&ny.sone, &p.mapZone}};
    for (const auto& [kilde, maal] : tekster) {
        if (!kilde->empty()) {
            *maal = GS::UniString::FromUtf8(*kilde);
        }
    }
    if (ny.harMaalepunkt) {
        geo.surveyPosition = API_Coord3D{ny.maalepunktX, ny.maalepunktY, ny.maalepunktZ};
    }
    return ACAPI_GeoLocation_SetGeoLocation(geo);
}
