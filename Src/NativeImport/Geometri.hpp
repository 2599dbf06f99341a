// Geometry of the build data: the checks that decide whether a geometry can
// feed a builder, the coordinate readers the builders use, and the number
// format of the builders' log lines.
#pragma once

#include "ArchicadHost/Types.hpp"

#include <rapidjson/document.h>

#include <string>
#include <vector>

// One coordinate in metres of project coordinates.
struct Koordinat {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;    // 0 when the build data gave no height
    bool harZ = false; // the build data gave a third number
};

// Checks. A null pointer stands for a missing member and never passes.

// An array of exactly two or three numbers.
bool ErKoordinat(const rapidjson::Value& verdi);
// An array of at least `minimum` coordinates.
bool ErKoordinatliste(const rapidjson::Value* verdi, rapidjson::SizeType minimum);
// At least four coordinates, the last repeating the first member by member.
bool ErLukketRing(const rapidjson::Value* verdi);
// Whether `geometri` ("type" with "koord", "ytre", "hull") can feed the
// builder of the element kind `art` (the instruction's "native").
bool GyldigGeometri(const rapidjson::Value& geometri, const std::string& art);

// Readers. They never fail: what is not a coordinate reads as the zero record.

Koordinat LesKoordinat(const rapidjson::Value& verdi);
// One record per member of an array (the closing coordinate of a ring kept);
// empty when `verdi` is not an array.
std::vector<Koordinat> LesKoordinater(const rapidjson::Value& verdi);

class Kontekst;

// Counts one geometry that failed to build (the run's skipped-geometry
// count) and logs the first failure of each label in the run, with the
// theme and geometry being built.
void LoggNativFeil(Kontekst& kontekst, const std::string& etikett, GSErrCode kode);

// Fixed notation with three decimals ("12.500", "-1.000"), whatever the
// process locale.
std::string FormaterTall(double tall);
