/*
 * Decides whether a parsed build-data document may be built, and reads single members out of it
 * for the builders. ValiderByggedata goes from the root members through the georeferencing to the
 * instructions and their geometries, and stops at the first rule that fails, leaving one message
 * in `feil`. Texture entries also reach the file system: LosTeksturfil compares the normalised
 * path with the import folder, then repeats the comparison on the names the file system reports.
 * The order of the checks matters, since later ones dereference members that earlier ones have
 * found.
 */
#include "NativeImport/Byggedata.hpp"

#include "NativeImport/Geometri.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"

#include <windows.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Answers nullptr both for an absent member and for a value that is no object, so callers can
// chain lookups without testing the type first. The pointer refers into the document and lives no
// longer than it does.
const rapidjson::Value* Medlem(const rapidjson::Value& objekt, const char* navn) {
    if (!objekt.IsObject()) {
        return nullptr;
    }
    const auto funnet = objekt.FindMember(navn);
    return funnet == objekt.MemberEnd() ? nullptr : &funnet->value;
}

// RapidJSON reports an integer above the signed 64-bit range as Uint64 alone, hence both
// questions. A number written as 1.0 is a double and does not count as an integer.
bool ErHeltall(const rapidjson::Value* v) {
    return v != nullptr && (v->IsInt64() || v->IsUint64());
}

bool ErTall(const rapidjson::Value* v) {
    return v != nullptr && v->IsNumber();
}

bool ErIkkeTomStreng(const rapidjson::Value* v) {
    return v != nullptr && v->IsString() && v->GetStringLength() > 0;
}

// Whether an integer member fits [lav, hoy] without conversion.
bool HeltallInnenfor(const rapidjson::Value& v, std::int64_t lav, std::int64_t hoy) {
    if (v.IsInt64()) {
        return v.GetInt64() >= lav && v.GetInt64() <= hoy;
    }
    // Reached by integers above the signed 64-bit maximum, which are larger than any `lav`, so the
    // upper bound is enough. `hoy` is tested for its sign first because the cast would turn a
    // negative bound into a huge one.
    return v.IsUint64() && hoy >= 0 && v.GetUint64() <= static_cast<std::uint64_t>(hoy);
}

// Whether a number that the builders truncate towards zero lands in
// [lav, hoy]; the comparison stays in doubles, where it is exact for these
// bounds, so nothing out of range is ever converted.
bool TrunkertInnenfor(const rapidjson::Value& v, std::int64_t lav, std::int64_t hoy) {
    if (v.IsInt64() || v.IsUint64()) {
        return HeltallInnenfor(v, lav, hoy);
    }
    const double tall = v.GetDouble();
    // The limits are widened by one and exclusive because truncation drops the fraction: for 16
    // bits 32767.9 passes and becomes 32767, while 32768.0 is refused; at the other end -32768.9
    // passes and -32769.0 does not.
    return std::isfinite(tall) && tall > static_cast<double>(lav) - 1.0 &&
           tall < static_cast<double>(hoy) + 1.0;
}

constexpr std::int64_t kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

constexpr const char* kUtenforOmraade = "Number out of range";

// "attr" members that must be numbers when present, in the order reported.
constexpr const char* kTallfelt[] = {"tekstur_x",        "tekstur_y", "objekt_hoyde", "hoyde",
                                     "ground_z",         "penn",      "del",          "fyll_penn",
                                     "tekstur_rotasjon", "base_z"};

// Both bounds are inclusive. A row takes effect only when its name also stands in kTallfelt, since
// the range test is made after a match in that list.
struct Heltallsfelt {
    const char* navn;
    std::int64_t lav;
    std::int64_t hoy;
};
// "attr" numbers that a builder truncates to an integer of a given width:
// pens and fill pens are 16-bit, part numbers 32-bit.
constexpr Heltallsfelt kHeltallsfelt[] = {
    {"penn", kInt16Min, kInt16Max}, {"del", kInt32Min, kInt32Max}, {"fyll_penn", kInt16Min, kInt16Max}};

// The numeric "attr" members, in one walk over the members (the first of
// each name counts, as for a lookup); the first failure in the order of the
// lists above is reported.
template <class Sti> bool SjekkTallfelt(const rapidjson::Value& attr, const Sti& geoSti, std::string& feil) {
    // The length of the longer list serves as "no failure" for both results: `ikkeTall` indexes
    // kTallfelt and `utenfor` indexes kHeltallsfelt, so neither can reach it as a real index.
    constexpr std::size_t kIngen = std::size(kTallfelt);
    std::size_t ikkeTall = kIngen;
    std::size_t utenfor = kIngen;
    // One bit per entry of kTallfelt, set when the name is first met. The list must not outgrow
    // the bits of an unsigned.
    unsigned sett = 0;
    for (auto m = attr.MemberBegin(); m != attr.MemberEnd(); ++m) {
        for (std::size_t i = 0; i < kIngen; ++i) {
            const char* navn = kTallfelt[i];
            // Lengths are compared before the bytes because a JSON name may hold a zero byte, at
            // which a plain string comparison would stop too early.
            if ((sett & (1u << i)) != 0 || m->name.GetStringLength() != std::strlen(navn) ||
                std::memcmp(m->name.GetString(), navn, m->name.GetStringLength()) != 0) {
                continue;
            }
            sett |= 1u << i;
            if (!m->value.IsNumber()) {
                // The lowest list index wins, whatever the order in the document: when "del"
                // (index 6) comes before "penn" (index 5) and both are strings, "penn" is
                // reported. An explicit null is no number either, so it fails here, while an
                // absent member passes.
                ikkeTall = std::min(ikkeTall, i);
                break;
            }
            for (std::size_t k = 0; k < std::size(kHeltallsfelt); ++k) {
                if (std::strcmp(kHeltallsfelt[k].navn, navn) == 0 &&
                    !TrunkertInnenfor(m->value, kHeltallsfelt[k].lav, kHeltallsfelt[k].hoy)) {
                    utenfor = std::min(utenfor, k);
                }
            }
            break;
        }
    }
    // A wrong type is reported ahead of a number out of range, even when the latter comes first in
    // the document.
    if (ikkeTall != kIngen) {
        return LeggTilValideringsfeil(feil, geoSti() + ".attr." + kTallfelt[ikkeTall],
                                      "Expected a finite number");
    }
    if (utenfor != kIngen) {
        return LeggTilValideringsfeil(feil, geoSti() + ".attr." + kHeltallsfelt[utenfor].navn,
                                      kUtenforOmraade);
    }
    return true;
}

bool SjekkGeoref(const rapidjson::Value& rot, std::string& feil) {
    const rapidjson::Value* georef = Medlem(rot, "georef");
    if (georef == nullptr || !georef->IsObject()) {
        return LeggTilValideringsfeil(feil, "", "Missing project georeferencing");
    }
    const rapidjson::Value* settes = Medlem(*georef, "skal_settes");
    if (settes == nullptr || !settes->IsBool()) {
        return LeggTilValideringsfeil(feil, "", "Invalid georeferencing decision");
    }
    // When nothing is to be set, the remaining georeferencing members are neither required nor
    // looked at.
    if (!settes->GetBool()) {
        return true;
    }
    const rapidjson::Value* plassering = Medlem(*georef, "project_location");
    const rapidjson::Value* punkt = Medlem(*georef, "survey_point");
    const rapidjson::Value* posisjon = Medlem(*georef, "survey_position");
    const rapidjson::Value* crs = Medlem(*georef, "crs");
    // Presence is all that is asked of the four groups here. One that is no object fails in the
    // loop below, where Medlem finds none of its fields, and so gets the message of its own group.
    if (plassering == nullptr || punkt == nullptr || posisjon == nullptr || crs == nullptr ||
        !ErHeltall(Medlem(*georef, "epsg"))) {
        return LeggTilValideringsfeil(feil, "", "Incomplete georeferencing");
    }
    // One row per group: the fields it must hold, whether they are text or numbers, and the
    // message shared by all its failures. A new required field is added to its row.
    struct Del {
        const rapidjson::Value* objekt;
        std::vector<const char*> felt;
        bool tekst;
        const char* melding;
    };
    const Del deler[] = {
        {plassering, {"latitude", "longitude", "altitude", "north"}, false, "Invalid project location"},
        {punkt, {"eastings", "northings", "elevation"}, false, "Invalid survey reference"},
        {posisjon, {"easting", "northing", "elevation"}, false, "Invalid survey position"},
        {crs,
         {"navn", "beskrivelse", "geodetisk_datum", "vertikalt_datum", "projeksjon", "sone"},
         true,
         "Invalid CRS metadata"},
    };
    for (const Del& del : deler) {
        for (const char* navn : del.felt) {
            const rapidjson::Value* v = Medlem(*del.objekt, navn);
            // Text fields may be empty but not null; a missing field and one of the wrong type are
            // treated alike.
            if (v == nullptr || (del.tekst ? !v->IsString() : !v->IsNumber())) {
                return LeggTilValideringsfeil(feil, "", del.melding);
            }
        }
    }
    return true;
}

// `attrSti` ends with a dot, so a member name can be appended directly. The loop over the three
// strings must come first, since the later lines dereference those members without testing them
// again.
bool SjekkTeksturressurs(const rapidjson::Value& attr, const std::string& attrSti, const std::wstring& mappe,
                         std::string& feil) {
    for (const char* navn : {"tekstur_fil", "tekstur_navn", "tekstur_sha256"}) {
        if (!ErIkkeTomStreng(Medlem(attr, navn))) {
            return LeggTilValideringsfeil(feil, attrSti + navn, "Missing texture resource");
        }
    }
    // Only the length is tested: 64 characters, as a SHA-256 digest has in hexadecimal.
    if (Medlem(attr, "tekstur_sha256")->GetStringLength() != 64) {
        return LeggTilValideringsfeil(feil, attrSti + "tekstur_sha256", "Invalid texture identity");
    }
    for (const char* navn : {"tekstur_x", "tekstur_y"}) {
        const rapidjson::Value* v = Medlem(attr, navn);
        // Written as "not greater than zero" so that a NaN would be refused together with zero and
        // negative sizes.
        if (!ErTall(v) || !(v->GetDouble() > 0.0)) {
            return LeggTilValideringsfeil(feil, attrSti + navn, "Invalid texture dimensions");
        }
    }
    // The file is read and later copied into the project's library, and the
    // name becomes part of a library path that a failed import deletes.
    const rapidjson::Value* fil = Medlem(attr, "tekstur_fil");
    std::wstring sti;
    // Just the answer matters here; the resolved path is dropped. The string is built with its
    // stated length, so a zero byte inside the name reaches the control-character test instead of
    // cutting the name short.
    if (!LosTeksturfil(mappe, std::string(fil->GetString(), fil->GetStringLength()), sti)) {
        return LeggTilValideringsfeil(feil, attrSti + "tekstur_fil",
                                      "Texture file outside the import folder");
    }
    const rapidjson::Value* navn = Medlem(attr, "tekstur_navn");
    if (!ErEnkeltFilnavn(std::string(navn->GetString(), navn->GetStringLength()))) {
        return LeggTilValideringsfeil(feil, attrSti + "tekstur_navn", "Invalid texture name");
    }
    return true;
}

bool SjekkInstruksjon(const rapidjson::Value& post, const std::string& sti, const std::wstring& mappe,
                      std::string& feil) {
    const rapidjson::Value* instr = Medlem(post, "instr");
    const rapidjson::Value* geometrier = Medlem(post, "geometrier");
    // `instr` is only asked to exist. If it is no object, the lookup of "cad_lag" below finds
    // nothing and reports that member.
    if (instr == nullptr || geometrier == nullptr || !geometrier->IsArray()) {
        return LeggTilValideringsfeil(feil, "", "Invalid instruction");
    }
    const std::string instrSti = sti + ".instr.";
    const rapidjson::Value* lag = Medlem(*instr, "cad_lag");
    // The layer name may be empty, unlike the three values checked after it.
    if (lag == nullptr || !lag->IsString()) {
        return LeggTilValideringsfeil(feil, instrSti + "cad_lag", "Expected a layer name");
    }
    for (const char* navn : {"native", "rolle", "tema"}) {
        if (!ErIkkeTomStreng(Medlem(*instr, navn))) {
            return LeggTilValideringsfeil(feil, instrSti + navn, "Missing required value");
        }
    }
    const rapidjson::Value* penn = Medlem(*instr, "penn");
    // The member must be present, but null is accepted and skips the range check below.
    if (penn == nullptr || !(penn->IsNull() || ErHeltall(penn))) {
        return LeggTilValideringsfeil(feil, "", "Invalid pen");
    }
    if (!penn->IsNull() && !HeltallInnenfor(*penn, kInt16Min, kInt16Max)) {
        return LeggTilValideringsfeil(feil, instrSti + "penn", kUtenforOmraade);
    }
    const std::string art = HentStreng(*instr, "native");
    const auto rolle = NativForRolle().find(HentStreng(*instr, "rolle"));
    // The role decides the element kind and "native" must agree with it: role "sone" with native
    // "mesh" is refused. An unknown role gets the same message as a mismatch.
    if (rolle == NativForRolle().end() || rolle->second != art) {
        return LeggTilValideringsfeil(feil, instrSti + "native", "Unsupported representation for role");
    }
    const std::string ugyldig = "Invalid geometry for " + art;
    for (rapidjson::SizeType j = 0; j < geometrier->Size(); ++j) {
        const rapidjson::Value& geometri = (*geometrier)[j];
        // Paths are only spelt out for a failure: most documents have none.
        const auto geoSti = [&sti, j] { return sti + ".geometrier[" + std::to_string(j) + "]"; };
        const rapidjson::Value* attr = Medlem(geometri, "attr");
        const rapidjson::Value* geom = Medlem(geometri, "geom");
        // The attributes must be an object before the checks below run, because SjekkTallfelt
        // iterates over its members without asking for the type.
        if (attr == nullptr || !attr->IsObject() || geom == nullptr || !GyldigGeometri(*geom, art)) {
            return LeggTilValideringsfeil(feil, geoSti(), ugyldig.c_str());
        }
        // Runs before the general number check, so a texture with a non-numeric "tekstur_x" is
        // reported as having invalid dimensions, whereas the same value on another kind gives
        // "Expected a finite number".
        if (art == "tekstur" && !SjekkTeksturressurs(*attr, geoSti() + ".attr.", mappe, feil)) {
            return false;
        }
        if (!SjekkTallfelt(*attr, geoSti, feil)) {
            return false;
        }
    }
    return true;
}

// Path components compared as Windows compares file names.
bool SammeKomponent(const fs::path& a, const fs::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    // An ordinal comparison that ignores case does not depend on the user's language settings. The
    // lengths are passed explicitly, so the whole of both components is compared.
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                                TRUE) == CSTR_EQUAL;
}

// `sti` names something strictly below `mappe` (both absolute and normal).
// Whether a file name names a device in every folder ("CON", "nul.txt",
// "COM1", ...): the part before the first dot, any case, trailing blanks
// and dots not counted.
bool ErEnhetsnavn(const std::string& navn) {
    // Without a dot, find answers npos and the whole name is kept. "con .txt" gives "con ", which
    // the loop trims and the upper-casing turns into "CON".
    std::string stamme = navn.substr(0, navn.find('.'));
    while (!stamme.empty() && (stamme.back() == ' ' || stamme.back() == '.')) {
        stamme.pop_back();
    }
    for (char& c : stamme) {
        // The cast to unsigned char is required: toupper is undefined for negative values, which
        // the bytes of non-ASCII UTF-8 characters have where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (stamme == "CON" || stamme == "PRN" || stamme == "AUX" || stamme == "NUL" || stamme == "CONIN$" ||
        stamme == "CONOUT$") {
        return true;
    }
    if (stamme.rfind("COM", 0) != 0 && stamme.rfind("LPT", 0) != 0) {
        return false;
    }
    // Windows reserves the ports numbered with the superscript digits too:
    // "COM\xC2\xB9" (U+00B9), "\xC2\xB2" and "\xC2\xB3" in UTF-8.
    const std::string nummer = stamme.substr(3);
    // Exactly one digit from 1 to 9 counts, so "COM1" is a device name while "COM0", "COM10" and
    // "COMPASS" are ordinary names.
    return (nummer.size() == 1 && nummer[0] >= '1' && nummer[0] <= '9') || nummer == "\xC2\xB9" ||
           nummer == "\xC2\xB2" || nummer == "\xC2\xB3";
}

// Whether the path opens as a file on disk (not a device, pipe or folder).
bool ErVanligFil(const fs::path& sti) {
    // Zero access rights are enough to query the object without reading it, and full sharing
    // avoids blocking other users of the file. The backup flag lets a folder open too, so it is
    // told apart by its attribute below.
    HANDLE h = CreateFileW(sti.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool vanlig = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(h);
    return vanlig;
}

// Walks both paths component by component, so "C:\kart2\a.png" does not count as lying under
// "C:\kart", which a comparison of leading characters would accept. Both paths must already be
// normalised, since ".." is compared as an ordinary component.
bool LiggerUnder(const fs::path& sti, const fs::path& mappe) {
    auto s = sti.begin();
    for (auto m = mappe.begin(); m != mappe.end(); ++m) {
        if (m->empty()) {
            continue; // the trailing separator of "C:\dir\": no component of the file is used up
        }
        if (s == sti.end() || !SammeKomponent(*s, *m)) {
            return false;
        }
        ++s;
    }
    // At least one non-empty component must remain after the folder's own. The folder itself, with
    // or without a trailing separator, is therefore not under itself.
    for (; s != sti.end(); ++s) {
        if (!s->empty()) {
            return true;
        }
    }
    return false;
}

} // namespace

std::wstring EndeligSti(const fs::path& sti) {
    // The backup flag is needed because LosTeksturfil asks for the final name of the import folder
    // as well as of the file.
    HANDLE h = CreateFileW(sti.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::wstring ut(1024, L'\0');
    DWORD lengde =
        GetFinalPathNameByHandleW(h, ut.data(), static_cast<DWORD>(ut.size()), FILE_NAME_NORMALIZED);
    // On success the call answers the length without the terminating zero; when the buffer is too
    // small it answers the size needed, which is at least the buffer's size. The second attempt
    // uses that size.
    if (lengde >= ut.size()) {
        ut.resize(lengde + 1);
        lengde = GetFinalPathNameByHandleW(h, ut.data(), static_cast<DWORD>(ut.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    // Covers a failed call, which answers zero, and a path that has grown between the two calls.
    // Either way the caller gets an empty string rather than a cut path.
    if (lengde == 0 || lengde >= ut.size()) {
        return {};
    }
    ut.resize(lengde);
    return ut;
}

const std::map<std::string, std::string>& NativForRolle() {
    // Several roles share one kind, such as "flate_2_5d" and "terreng_mesh" for "mesh", so the
    // table cannot be read backwards from kind to role.
    static const std::map<std::string, std::string> tabell = {
        {"flate_2_5d", "mesh"},         {"flate_2d", "polylinje"}, {"kropp_bygg", "morph"},
        {"linje_2d", "polylinje"},      {"linje_3d", "polylinje"}, {"punkt_objekt", "objekt"},
        {"raster_underlag", "tekstur"}, {"sone", "sone"},          {"tekst_2d", "tekst"},
        {"terreng_mesh", "mesh"},       {"volum_bygg", "volum"},
    };
    return tabell;
}

bool SjekkJsonGrenser(const rapidjson::Value& verdi, unsigned dybde) {
    // The root is checked at depth 0, so a value 48 levels below it still passes and one at 49 is
    // refused. Testing before descending also bounds the recursion, and with it the stack used.
    if (dybde > kMaksJsonDybde) {
        return false;
    }
    if (verdi.IsNumber()) {
        return std::isfinite(verdi.GetDouble());
    }
    if (verdi.IsString()) {
        return verdi.GetStringLength() < kMaksStrengLengde;
    }
    if (verdi.IsArray()) {
        for (const auto& del : verdi.GetArray()) {
            if (!SjekkJsonGrenser(del, dybde + 1)) {
                return false;
            }
        }
    } else if (verdi.IsObject()) {
        for (auto medlem = verdi.MemberBegin(); medlem != verdi.MemberEnd(); ++medlem) {
            if (!SjekkJsonGrenser(medlem->value, dybde + 1)) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// A map identity as the tag can carry it: at most 256 bytes, no control
// characters (the id is copied into every element's user data).
bool GyldigKartId(const rapidjson::Value& id) {
    // The value must already be known to be a string; both callers ask ErIkkeTomStreng first. The
    // limit counts UTF-8 bytes, so a letter such as "ø" uses two of the 256.
    if (id.GetStringLength() > kMaksKartIdLengde) {
        return false;
    }
    for (rapidjson::SizeType i = 0; i < id.GetStringLength(); ++i) {
        const auto c = static_cast<unsigned char>(id.GetString()[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

bool LeggTilValideringsfeil(std::string& feil, const std::string& felt, const char* melding) {
    // Replaces the text instead of adding to it, which suits rules that stop at their first
    // failure.
    feil = felt.empty() ? std::string(melding) : felt + ": " + melding;
    return false;
}

bool ValiderByggedata(const rapidjson::Value& rot, std::string& feil, const std::wstring& byggedataMappe,
                      bool grenserSjekket) {
    // The object test applies even when the caller has already had the limits checked;
    // `grenserSjekket` skips nothing but the walk through the whole document.
    if (!rot.IsObject() || (!grenserSjekket && !SjekkJsonGrenser(rot, 0))) {
        return LeggTilValideringsfeil(feil, "", "Invalid JSON values or nesting");
    }
    const rapidjson::Value* versjon = Medlem(rot, "versjon");
    // The version must be the integer 1; a document that writes 1.0 is refused because RapidJSON
    // reads it as a double.
    if (!ErHeltall(versjon) || !versjon->IsInt64() || versjon->GetInt64() != 1) {
        return LeggTilValideringsfeil(feil, "", "Unsupported build-data version");
    }
    if (!ErIkkeTomStreng(Medlem(rot, "pakke_id"))) {
        return LeggTilValideringsfeil(feil, "", "Missing map identity");
    }
    if (!GyldigKartId(*Medlem(rot, "pakke_id"))) {
        return LeggTilValideringsfeil(feil, "", "Invalid map identity");
    }
    const rapidjson::Value* rydd = Medlem(rot, "rydd_forrige");
    if (rydd == nullptr || !rydd->IsBool()) {
        return LeggTilValideringsfeil(feil, "", "Invalid replacement choice");
    }
    const rapidjson::Value* erstatt = Medlem(rot, "erstatt_ids");
    if (erstatt == nullptr || !erstatt->IsArray()) {
        return LeggTilValideringsfeil(feil, "", "Missing replacement identities");
    }
    for (const auto& id : erstatt->GetArray()) {
        if (!ErIkkeTomStreng(&id) || !GyldigKartId(id)) {
            return LeggTilValideringsfeil(feil, "", "Invalid replacement identity");
        }
    }
    // Replacing earlier maps requires at least one identity. The opposite case, identities listed
    // while the choice is false, is accepted.
    if (rydd->GetBool() && erstatt->Empty()) {
        return LeggTilValideringsfeil(feil, "", "Replacement must identify its maps");
    }
    const rapidjson::Value* lag = Medlem(rot, "lag_navn");
    if (lag == nullptr || !lag->IsArray()) {
        return LeggTilValideringsfeil(feil, "", "Missing layers");
    }
    for (const auto& navn : lag->GetArray()) {
        if (!navn.IsString()) {
            return LeggTilValideringsfeil(feil, "", "Invalid layer");
        }
    }
    const rapidjson::Value* linjetype = Medlem(rot, "linjetype_solid");
    // Null is a valid choice but the member has to be there, in contrast to "etasje" below, which
    // may also be left out.
    if (linjetype == nullptr || !(linjetype->IsNull() || ErHeltall(linjetype))) {
        return LeggTilValideringsfeil(feil, "", "Invalid line type");
    }
    // Attribute indices are 32-bit.
    if (!linjetype->IsNull() && !HeltallInnenfor(*linjetype, kInt32Min, kInt32Max)) {
        return LeggTilValideringsfeil(feil, "linjetype_solid", kUtenforOmraade);
    }
    const rapidjson::Value* etasje = Medlem(rot, "etasje");
    if (etasje != nullptr && !etasje->IsNull()) {
        if (!etasje->IsObject() || !ErHeltall(Medlem(*etasje, "indeks")) ||
            !ErTall(Medlem(*etasje, "nivaa"))) {
            return LeggTilValideringsfeil(feil, "", "Invalid floor");
        }
        // Storey indices are 16-bit.
        if (!HeltallInnenfor(*Medlem(*etasje, "indeks"), kInt16Min, kInt16Max)) {
            return LeggTilValideringsfeil(feil, "etasje.indeks", kUtenforOmraade);
        }
    }
    // SjekkGeoref has already put its message in `feil`, so the refusal is passed on as it is.
    if (!SjekkGeoref(rot, feil)) {
        return false;
    }
    const rapidjson::Value* byggedata = Medlem(rot, "byggedata");
    if (byggedata == nullptr || !byggedata->IsArray()) {
        return LeggTilValideringsfeil(feil, "", "Missing build instructions");
    }
    // Indices in the reported paths start at zero, as in "byggedata[0].instr.penn". An empty array
    // passes, since there is nothing in it to refuse.
    for (rapidjson::SizeType i = 0; i < byggedata->Size(); ++i) {
        if (!SjekkInstruksjon((*byggedata)[i], "byggedata[" + std::to_string(i) + "]", byggedataMappe,
                              feil)) {
            return false;
        }
    }
    return true;
}

bool ErEnkeltFilnavn(const std::string& navn) {
    if (navn.empty() || navn == "." || navn == ".." || ErEnhetsnavn(navn)) {
        return false;
    }
    for (const char c : navn) {
        // Bytes from 0x80 upwards pass, so names with letters such as "æ" are accepted. Testing
        // byte by byte works because UTF-8 never uses ASCII values inside a longer character.
        const auto b = static_cast<unsigned char>(c);
        // Besides the separators, the characters no Windows file name holds.
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '<' ||
            c == '>' || c == '|' || c == '"') {
            return false;
        }
    }
    return true;
}

bool LosTeksturfil(const std::wstring& byggedataMappe, const std::string& teksturFil, std::wstring& sti) {
    // Cleared before the first test, so a refusal does not leave the caller with a path from an
    // earlier call.
    sti.clear();
    if (byggedataMappe.empty() || teksturFil.empty()) {
        return false;
    }
    for (const char c : teksturFil) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    // A path that ends in a separator names a folder, never the image.
    if (teksturFil.back() == '/' || teksturFil.back() == '\\') {
        return false;
    }
    const std::wstring bred = Utf8TilBredStrikt(teksturFil);
    // The input is known not to be empty here, so an empty result is taken as a failed conversion
    // and refused.
    if (bred.empty()) {
        return false;
    }
    try {
        const fs::path oppgitt(bred);
        // "C:bilde.png" and "\bilde.png" depend on the process's current
        // drive and folder, and a colon past the drive names a data stream.
        if (oppgitt.has_root_name() != oppgitt.has_root_directory()) {
            return false;
        }
        // The relative part leaves out the drive, so the colon of "C:" is not counted.
        if (oppgitt.relative_path().native().find(L':') != std::wstring::npos) {
            return false;
        }
        const fs::path mappe =
            fs::path(LangSti(fs::absolute(fs::path(byggedataMappe)).wstring())).lexically_normal();
        // Normalising resolves ".." in the text before the folder test: with the folder "C:\data",
        // the name "sub\..\..\x.png" becomes "C:\x.png" and is refused below. File and folder both
        // go through LangSti so that they are compared in the same form.
        fs::path fil = (oppgitt.is_absolute() ? oppgitt : mappe / oppgitt).lexically_normal();
        fil = fs::path(LangSti(fil.wstring()));
        if (!LiggerUnder(fil, mappe)) {
            return false;
        }
        // An existing file is judged by what it really is, so a link inside
        // the folder cannot lead out of it.
        const std::wstring endeligFil = EndeligSti(fil);
        // An empty answer means the file could not be opened, for instance because it does not
        // exist. The path is then judged by its text alone and can still be accepted.
        if (!endeligFil.empty()) {
            // The folder is resolved as well, since it may itself be reached through a link or a
            // short name; comparing a resolved file with an unresolved folder would refuse valid
            // files.
            const std::wstring endeligMappe = EndeligSti(mappe);
            if (endeligMappe.empty() || !LiggerUnder(fs::path(endeligFil), fs::path(endeligMappe))) {
                return false;
            }
        }
        // Only a regular file: a device such as "NUL", "CON" or "COM1" would
        // block the UI thread when hashed or copied.
        if (ErEnhetsnavn(BredTilUtf8Strikt(fil.filename().wstring())) ||
            (!endeligFil.empty() && !ErVanligFil(fil))) {
            return false;
        }
        sti = fil.wstring();
        return true;
    } catch (const std::exception&) {
        // The path operations can throw, for instance when the absolute path cannot be formed.
        // That becomes an ordinary refusal, so the validator reports it like any other bad texture
        // path.
        return false;
    }
}

// A missing member, one that is no string and an empty string all give "", so a caller that must
// tell them apart has to look at the member itself.
std::string HentStreng(const rapidjson::Value& objekt, const char* navn) {
    const rapidjson::Value* v = Medlem(objekt, navn);
    if (v == nullptr || !v->IsString()) {
        return {};
    }
    return std::string(v->GetString(), v->GetStringLength());
}

double HentTall(const rapidjson::Value& objekt, const char* navn, double standard) {
    const rapidjson::Value* v = Medlem(objekt, navn);
    // Integers are converted to double as well; null and numbers written as text give `standard`.
    return v != nullptr && v->IsNumber() ? v->GetDouble() : standard;
}
