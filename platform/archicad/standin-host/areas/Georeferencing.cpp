// The geolocation record, the survey-point transformation and story settings.
#include "StandinHost.hpp"

#include "ArchicadHost/Errors.hpp"

#include <cmath>

namespace Standin {
namespace {

Project& P() {
    return Host::Instance().project;
}

GSErrCode GetGeoLocation(API_GeoLocation* geoLocation) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_GeoLocation_GetGeoLocation")) {
        return *failed;
    }
    if (geoLocation == nullptr) {
        return APIERR_BADPARS;
    }
    *geoLocation = P().georef.geoLocation;
    return NoError;
}

GSErrCode SetGeoLocation(const API_GeoLocation& geoLocation) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_GeoLocation_SetGeoLocation")) {
        return *failed;
    }
    if (!P().InCommand()) {
        return APIERR_NEEDSUNDOSCOPE;
    }
    if (P().georef.surveyPointLocked) {
        return APIERR_SURVEYPOINTLOCKED;
    }
    P().georef.geoLocation = geoLocation;
    return NoError;
}

// Project coordinates to survey coordinates: rotate by the map axes, scale,
// then move the survey position onto the survey point.
GSErrCode GetSurveyPointTransformation(API_Tranmat* transformation) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_SurveyPoint_GetSurveyPointTransformation")) {
        return *failed;
    }
    if (transformation == nullptr) {
        return APIERR_BADPARS;
    }
    const API_GeoLocation& geo = P().georef.geoLocation;
    const double length = std::hypot(geo.mapAxes.x, geo.mapAxes.y);
    const double c = length > 0.0 ? geo.mapAxes.x / length : 1.0;
    const double s = length > 0.0 ? geo.mapAxes.y / length : 0.0;
    const double k = geo.mapAxes.scale;
    const API_Coord3D& p = geo.surveyPosition;
    const API_SurveyPointPosition& q = geo.surveyPoint.position;
    API_Tranmat t;
    const double m[12] = {c * k, 0.0 - s * k, 0.0, q.eastings - (c * k * p.x - s * k * p.y),
                          s * k, c * k,       0.0, q.northings - (s * k * p.x + c * k * p.y),
                          0.0,   0.0,         1.0, q.elevation - p.z};
    for (int i = 0; i < 12; ++i) {
        t.tmx[i] = m[i];
    }
    *transformation = t;
    return NoError;
}

GSErrCode GetStorySettings(API_StoryInfo* info) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_ProjectSetting_GetStorySettings")) {
        return *failed;
    }
    if (info == nullptr) {
        return APIERR_BADPARS;
    }
    *info = P().stories;
    return NoError;
}

} // namespace

namespace Areas {
void FillGeoreferencing(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::GeoLocation_GetGeoLocation, &GetGeoLocation);
    Put(table, Slot::GeoLocation_SetGeoLocation, &SetGeoLocation);
    Put(table, Slot::SurveyPoint_GetSurveyPointTransformation, &GetSurveyPointTransformation);
    Put(table, Slot::ProjectSetting_GetStorySettings, &GetStorySettings);
}
} // namespace Areas

} // namespace Standin
