// The build data "byggedata.json" as the native import reads it: the
// validator that accepts or refuses a parsed document before the model is
// touched, the role table, and the member readers of the builders.
#pragma once

#include <rapidjson/document.h>

#include <filesystem>
#include <map>
#include <string>

// Limits of one document.
inline constexpr unsigned kMaksJsonDybde = 48;
inline constexpr std::size_t kMaksStrengLengde = 1048576; // strings must be shorter
// A package id ("pakke_id", each "erstatt_ids" entry): at most this many bytes.
inline constexpr std::size_t kMaksKartIdLengde = 256;

// Role ("rolle") to native element kind ("native"); built on first use,
// never changed.
const std::map<std::string, std::string>& NativForRolle();

// Nesting, finite numbers and string lengths of `verdi` and everything in it.
bool SjekkJsonGrenser(const rapidjson::Value& verdi, unsigned dybde);

// Sets `feil` to "felt: melding" (the message alone when `felt` is empty) and
// answers false, so a rule can end with it.
bool LeggTilValideringsfeil(std::string& feil, const std::string& felt, const char* melding);

// True when the document may be built; otherwise false with the first
// failure in `feil`. `byggedataMappe` is the folder of the build-data file:
// texture files must lie inside it. Reads only. `grenserSjekket`: the
// document was parsed with the checks of ParseMedGrenser, which hold
// everything SjekkJsonGrenser asks and more, so the walk over the whole
// document is not made again.
bool ValiderByggedata(const rapidjson::Value& rot, std::string& feil, const std::wstring& byggedataMappe,
                      bool grenserSjekket = false);

// What a handle really names, links and short names resolved, as the file
// system writes it (with its "\\?\" prefix); empty when the object cannot be
// opened.
std::wstring EndeligSti(const std::filesystem::path& sti);

// The texture file named by "tekstur_fil" (UTF-8, absolute or relative to the
// build-data folder) as an absolute path; false when it does not resolve to a
// file name inside `byggedataMappe` (links followed when the file exists).
bool LosTeksturfil(const std::wstring& byggedataMappe, const std::string& teksturFil, std::wstring& sti);

// A plain file name: not empty, no path separators, no "..", no ":", no
// control characters, not ".".
bool ErEnkeltFilnavn(const std::string& navn);

// The member's text when it exists and is a string, else "".
std::string HentStreng(const rapidjson::Value& objekt, const char* navn);
// The member as a double when it exists and is a number, else `standard`.
double HentTall(const rapidjson::Value& objekt, const char* navn, double standard);
