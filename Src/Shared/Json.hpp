// Reading one member out of a JSON text, and writing JSON. Readers answer a
// default instead of throwing.
#pragma once

#include <rapidjson/document.h>

#include <string>

// JSON's white space: space, tab, line feed and carriage return.
inline bool ErBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Parses UTF-8 text (a leading byte-order mark skipped); the root must be an
// object or an array and nothing but white space may follow it; texts nested
// deeper than 1000 levels are refused. False on error.
bool ParseJson(const std::string& tekst, rapidjson::Document& dokument);

// The value of the first member named `navn`; null when `verdi` is not an
// object or has no such member.
const rapidjson::Value* FinnMedlem(const rapidjson::Value& verdi, const char* navn);

std::string LesJsonStreng(const std::string& json, const char* navn);
std::string LesJsonTekst(const std::string& json, const std::string& navn);
bool LesJsonBool(const std::string& json, const std::string& navn, bool standard);
std::string LesJsonObjekt(const std::string& json, const std::string& navn);

// Compact JSON text of a value, at most 10 decimal places for floating-point numbers.
std::string JsonTilTekst(const rapidjson::Value& verdi);

// What an escape does with the bytes below 0x20.
enum class Kontrolltegn {
    Escape, // written as \t, \n, \r or \u00XX
    Dropp,  // left out
};

// The inside of a JSON string literal (no surrounding quotes): a backslash
// before each double quote and backslash, control bytes as chosen, every
// other byte (UTF-8 included) unchanged.
std::string JsonEscape(const std::string& tekst, Kontrolltegn kontroll = Kontrolltegn::Escape);

// A double as text that never depends on the process locale (shortest form
// that reads back to the same value).
std::string TallTilTekst(double tall);

// A double with exactly `desimaler` decimals and a point, whatever the
// process locale (as "%.Nf" would write it in the C locale). A value that is
// not finite is written as 0, so the text is always a JSON number.
std::string TallMedDesimaler(double tall, int desimaler);
