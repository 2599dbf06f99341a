// The project reference (the project's georeferencing and element count as
// one compact JSON text), the georeferencing decision of the build data, and
// the two writers of the JSON that the native import writes by hand. Host's
// UI thread (the import's thread) only; nothing is kept between calls.
#pragma once

#include "ArchicadHost/Types.hpp"

#include <rapidjson/document.h>

#include <string>

// The project reference; "" when any host query fails. The current database
// is the same after the call as before it.
std::string ProsjektreferanseJson();

// A georeferencing to write into the project (texts UTF-8).
struct Georeferanse {
    double lengdegrad = 0.0;
    double breddegrad = 0.0;
    double hoyde = 0.0;
    double nord = 0.0;
    double ost = 0.0;     // survey point eastings
    double nordlig = 0.0; // survey point northings
    double elevasjon = 0.0;
    std::string crsNavn;
    std::string beskrivelse;
    std::string geodetiskDatum;
    std::string vertikaltDatum;
    std::string projeksjon;
    std::string sone;
    bool harMaalepunkt = false; // survey position given
    double maalepunktX = 0.0;
    double maalepunktY = 0.0;
    double maalepunktZ = 0.0;
};

// Writes the build data's georeferencing decision ("georef") into the
// project when it says the project must be set. 0 when nothing had to be done
// or the write succeeded; 0x81060068 when the location objects are missing;
// 0x810600CF with `laast` true when the survey point is locked; else the
// host's code. Runs inside the import's undoable command.
GSErrCode LesOgSettGeoref(const rapidjson::Value& dokument, bool& laast);
GSErrCode SettGeoreferanse(const Georeferanse& georeferanse);
// Whether the project's survey point is locked (false when the host cannot say).
bool GeoreferanseLaast();

// A JSON string literal of UTF-8 bytes: tab, line feed, carriage return, the
// quote and the backslash escaped, other control bytes dropped, all else copied.
std::string JsonStreng(const std::string& tekst);
// A number with up to 17 significant digits, independent of the process locale.
std::string TallTilJson(double tall);
