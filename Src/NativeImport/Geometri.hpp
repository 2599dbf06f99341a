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
// The same into `ut`, whose memory is reused.
void LesKoordinater(const rapidjson::Value& verdi, std::vector<Koordinat>& ut);

class Kontekst;

// Points closer than this (in metres, in plan; in height too where heights
// are compared) are one point to the model.
inline constexpr double kModelltoleranse = 1e-5;

// The points without consecutive repeats (at the model's tolerance). For a
// closed ring (`lukket`) a last point that repeats the first is dropped as
// well and the ring is closed again with its first point. `medHoyde`: points
// are the same only when their heights agree too.
std::vector<Koordinat> UtenGjentakelser(const std::vector<Koordinat>& punkter, bool lukket,
                                        bool medHoyde = false);
// The same into `ut` (not `punkter`), whose memory is reused.
void UtenGjentakelser(const std::vector<Koordinat>& punkter, bool lukket, bool medHoyde,
                      std::vector<Koordinat>& ut);
// The distinct points of a ring closed by UtenGjentakelser.
std::size_t UlikePunkter(const std::vector<Koordinat>& ring);
// Whether a ring closed by UtenGjentakelser has the three distinct points
// that bound an area.
bool AvgrenserFlate(const std::vector<Koordinat>& ring);
// Whether a hole of `ulikePunkter` distinct points is kept: three or more. A
// hole that is not is logged as left out by the builder named `bygger`.
bool BeholdHull(Kontekst& kontekst, const char* bygger, std::size_t ulikePunkter);
// The hole without repeats, closed, added to `ringer` when BeholdHull keeps it.
void LeggTilHull(Kontekst& kontekst, const char* bygger, const std::vector<Koordinat>& hull,
                 std::vector<std::vector<Koordinat>>& ringer);

// Counts one geometry that failed to build (the run's skipped-geometry
// count) and logs the first failure of each label in the run, with the
// theme and geometry being built.
void LoggNativFeil(Kontekst& kontekst, const std::string& etikett, GSErrCode kode);

// Fixed notation with three decimals ("12.500", "-1.000"), whatever the
// process locale.
std::string FormaterTall(double tall);
