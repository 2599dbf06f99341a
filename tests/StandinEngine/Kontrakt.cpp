/*
 * Checks the lines an engine writes against a contract kept as a JSON file, and reports each
 * deviation as readable text instead of stopping at the first. The contract is loaded once and
 * shared; when it cannot be read, request lookups give null and the checks return a message. One
 * check covers a successful exchange and another a failing one, and both insist on exactly one
 * final line, a reply or an error. Both pass parsed lines to the same recursive member check,
 * which compares an object with a table of names and type words.
 */
#include "Kontrakt.hpp"

#include "support/StandinFixture.hpp"

#include <filesystem>
#include <set>

namespace StandinEngineTest {
namespace {

// Gives the type word used in the contract. A number is an integer when it was parsed as one that
// fits 64 bits, signed or unsigned; 1.0 is parsed as a double and gives "number".
std::string JsonType(const rapidjson::Value& v) {
    if (v.IsNull()) {
        return "null";
    }
    if (v.IsBool()) {
        return "boolean";
    }
    if (v.IsString()) {
        return "string";
    }
    if (v.IsArray()) {
        return "array";
    }
    if (v.IsObject()) {
        return "object";
    }
    return v.IsInt64() || v.IsUint64() ? "integer" : "number";
}

// Whether a value of this JSON type fits the type words ("string|null"); an
// integer is also a number.
bool Passer(const std::string& ord, const std::string& type) {
    std::size_t start = 0;
    // For "string|null" the first round takes "string" and moves start to 7. The second finds no
    // bar, uses the length 11 as the end, takes "null" and moves start to 12, which ends the loop.
    // An empty word list fits no type.
    while (start <= ord.size()) {
        const std::size_t slutt = std::min(ord.find('|', start), ord.size());
        const std::string en = ord.substr(start, slutt - start);
        if (en == type || (en == "number" && type == "integer")) {
            return true;
        }
        start = slutt + 1;
    }
    return false;
}

// Does not report a parse error itself. The document then stays null, so Type gives "" and the
// line is judged as one without a type.
rapidjson::Document Json(const std::string& tekst) {
    rapidjson::Document d;
    d.Parse(tekst.c_str(), tekst.size());
    return d;
}

// Gives "" for anything that is not an object with a text "type", so callers can pass any parsed
// line.
std::string Type(const rapidjson::Value& v) {
    return v.IsObject() && v.HasMember("type") && v["type"].IsString() ? v["type"].GetString() : "";
}

// A value that is not a list contains nothing, and list entries that are not strings are passed
// over.
bool Inneholder(const rapidjson::Value& liste, const std::string& tekst) {
    if (!liste.IsArray()) {
        return false;
    }
    for (const auto& e : liste.GetArray()) {
        if (e.IsString() && tekst == e.GetString()) {
            return true;
        }
    }
    return false;
}

} // namespace

const Kontrakt& Kontrakt::Les() {
    // A local static is initialised once, on the first call, and C++ makes that step thread-safe.
    // The references and pointers handed out later point into this one object.
    static const Kontrakt kontrakt = [] {
        Kontrakt k;
        // The macro's path gets a drive letter in front, so /x/y is opened as Z:/x/y.
        const std::wstring sti = L"Z:" + std::filesystem::path(SKARVLIN_MOTORKONTRAKT).wstring();
        const std::string tekst = TestSupport::LesFil(sti);
        k.dokument_.Parse(tekst.c_str(), tekst.size());
        // The later lookups index "foresporsler" directly, which RapidJSON allows only on an
        // object that has the member. An empty table counts as unread, since it could check
        // nothing.
        k.lest = !k.dokument_.HasParseError() && k.dokument_.IsObject() && k.dokument_.HasMember("foresporsler") &&
                 k.dokument_["foresporsler"].IsObject() && k.dokument_["foresporsler"].MemberCount() > 0;
        return k;
    }();
    return kontrakt;
}

// Null means either an unread contract or an unknown name; SjekkSvar looks at lest to tell them
// apart. The pointer belongs to the contract's document.
const rapidjson::Value* Kontrakt::Foresporsel(const std::string& navn) const {
    if (!lest) {
        return nullptr;
    }
    const auto& alle = dokument_["foresporsler"];
    const auto m = alle.FindMember(navn.c_str());
    return m == alle.MemberEnd() ? nullptr : &m->value;
}

// Walks the table first, to find missing and wrongly typed members, then the object, to find
// unknown ones. The text in hvor grows with the nesting and so tells where a fault lies.
std::vector<std::string> Kontrakt::SjekkMedlemmer(const rapidjson::Value& objekt, const rapidjson::Value& tabell,
                                                  const std::string& hvor) const {
    std::vector<std::string> feil;
    if (!objekt.IsObject()) {
        return {hvor + ": not an object"};
    }
    // These three may appear in an object without being named in its table.
    std::set<std::string> kjente = {"type", "fid", "request_id"};
    for (auto m = tabell.MemberBegin(); m != tabell.MemberEnd(); ++m) {
        std::string navn = m->name.GetString();
        // A question mark at the end marks an optional member: "x?" is looked up as "x" and may be
        // absent. When it is present, its type is checked like the others.
        const bool valgfri = !navn.empty() && navn.back() == '?';
        if (valgfri) {
            navn.pop_back();
        }
        kjente.insert(navn);
        const auto v = objekt.FindMember(navn.c_str());
        if (v == objekt.MemberEnd()) {
            if (!valgfri) {
                feil.push_back(hvor + ": member \"" + navn + "\" is missing");
            }
            continue;
        }
        const std::string type = JsonType(v->value);
        // A table entry is either type words, a "liste" with the table for its elements, or an
        // "objekt" with the table for one nested object.
        if (m->value.IsString()) {
            if (!Passer(m->value.GetString(), type)) {
                feil.push_back(hvor + ": \"" + navn + "\" is " + type + ", the contract says " + m->value.GetString());
            }
        } else if (m->value.IsObject() && m->value.HasMember("liste")) {
            if (!v->value.IsArray()) {
                feil.push_back(hvor + ": \"" + navn + "\" is " + type + ", the contract says a list");
                continue;
            }
            int i = 0;
            for (const auto& e : v->value.GetArray()) {
                // Adds the member and the index to the place, for example "x reply.y[0]" for the
                // first element of y.
                const auto under = SjekkMedlemmer(e, m->value["liste"], hvor + "." + navn + "[" + std::to_string(i++) + "]");
                feil.insert(feil.end(), under.begin(), under.end());
            }
        } else if (m->value.IsObject() && m->value.HasMember("objekt")) {
            const auto under = SjekkMedlemmer(v->value, m->value["objekt"], hvor + "." + navn);
            feil.insert(feil.end(), under.begin(), under.end());
        }
    }
    for (auto m = objekt.MemberBegin(); m != objekt.MemberEnd(); ++m) {
        // Unknown members are reported at the top level only. Each nested call puts a dot in hvor,
        // so a place with a dot skips this test.
        if (kjente.count(m->name.GetString()) == 0 && hvor.find('.') == std::string::npos) {
            feil.push_back(hvor + ": member \"" + std::string(m->name.GetString()) + "\" is not in the contract");
        }
    }
    return feil;
}

// Takes all the lines of one request. Each line must be the reply, an event the contract lists for
// the request, or the token line of a login.
std::vector<std::string> Kontrakt::SjekkSvar(const std::string& navn, const std::vector<std::string>& linjer) const {
    const rapidjson::Value* f = Foresporsel(navn);
    if (f == nullptr) {
        return {"the contract has no request " + navn + (lest ? "" : " (the contract file could not be read)")};
    }
    const std::string svar = (*f)["svar"].GetString();
    // A reply "som" another request has that request's members.
    const rapidjson::Value* tabell = f->HasMember("medlemmer") ? &(*f)["medlemmer"] : nullptr;
    // The link is followed one step. If the other request has no members either, the table stays
    // null and the reply's members are not checked.
    if (tabell == nullptr && f->HasMember("som")) {
        const rapidjson::Value* annen = Foresporsel((*f)["som"].GetString());
        tabell = annen != nullptr && annen->HasMember("medlemmer") ? &(*annen)["medlemmer"] : nullptr;
    }
    std::vector<std::string> feil;
    int antall = 0;
    for (const auto& linje : linjer) {
        const auto d = Json(linje);
        const std::string type = Type(d);
        if (type == svar) {
            ++antall;
            if (tabell != nullptr) {
                const auto m = SjekkMedlemmer(d, *tabell, navn + " reply");
                feil.insert(feil.end(), m.begin(), m.end());
            }
            // A member with listed values ("verdier") takes one of them.
            if (f->HasMember("verdier") && (*f)["verdier"].IsObject()) {
                for (const auto& v : (*f)["verdier"].GetObject()) {
                    const auto m = d.FindMember(v.name);
                    // A missing member is passed over here, since the member check above decides
                    // whether it may be absent. A value that is not text fails without being
                    // compared.
                    if (m != d.MemberEnd() && (!m->value.IsString() || !Inneholder(v.value, m->value.GetString()))) {
                        feil.push_back(navn + " reply: \"" + std::string(v.name.GetString()) +
                                       "\" takes a value the contract does not list: " + linje.substr(0, 200));
                    }
                }
            }
        } else if (type == "error") {
            // An error line is a fault here even if its code is allowed; expected errors are
            // checked by SjekkFeil.
            feil.push_back(navn + ": error line " + linje);
        } else if (type == "token" && navn == "login") {
            // the add-on's own: stored, never passed to the page
        } else if (!f->HasMember("hendelser") || !Inneholder((*f)["hendelser"], type)) {
            feil.push_back(navn + ": line of type \"" + type + "\" is not in the contract: " + linje.substr(0, 200));
        } else if (f->HasMember("hendelsesmedlemmer") && (*f)["hendelsesmedlemmer"].HasMember(type.c_str())) {
            const auto m = SjekkMedlemmer(d, (*f)["hendelsesmedlemmer"][type.c_str()], navn + " " + type);
            feil.insert(feil.end(), m.begin(), m.end());
        }
    }
    // Events do not count. No reply and two replies are both faults.
    if (antall != 1) {
        feil.push_back(navn + ": " + std::to_string(antall) + " replies of type \"" + svar + "\"");
    }
    return feil;
}

std::vector<std::string> Kontrakt::SjekkFeil(const std::string& navn, const std::vector<std::string>& linjer,
                                             const std::string& kode) const {
    // The import is described beside the request table, not in it, so it is fetched from the top
    // level and needs its own test of lest.
    const rapidjson::Value* f = navn == "import" ? (lest ? &dokument_["import"] : nullptr) : Foresporsel(navn);
    if (f == nullptr) {
        return {"the contract has no request " + navn};
    }
    std::vector<std::string> feil;
    // A code may be in the request's own list or among the keys of the table shared by all
    // requests.
    const bool tillatt = Inneholder((*f)["feilkoder"], kode) ||
                         dokument_["felles_feilkoder"].HasMember(kode.c_str());
    if (!tillatt) {
        feil.push_back(navn + ": the contract does not allow the code \"" + kode + "\"");
    }
    int antall = 0;
    for (const auto& linje : linjer) {
        const auto d = Json(linje);
        // Lines before the error, such as events, are ignored here; only error lines are checked
        // and counted.
        if (Type(d) != "error") {
            continue;
        }
        ++antall;
        const auto m = SjekkMedlemmer(d, dokument_["feil"]["medlemmer"], navn + " error");
        feil.insert(feil.end(), m.begin(), m.end());
        // The code must be present, be text and equal the expected one. This is separate from the
        // test above, which asks whether the contract permits that code at all.
        if (!d.HasMember("kode") || !d["kode"].IsString() || kode != d["kode"].GetString()) {
            feil.push_back(navn + ": error line with another code than \"" + kode + "\": " + linje);
        }
    }
    if (antall != 1) {
        feil.push_back(navn + ": " + std::to_string(antall) + " error lines");
    }
    return feil;
}

} // namespace StandinEngineTest
