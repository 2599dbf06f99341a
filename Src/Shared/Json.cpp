#include "Shared/Json.hpp"

#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The reader, the writer and every walk over a document recurse once per
// level of nesting; a text of a few ten thousand brackets would overflow the
// thread's stack. Real texts nest a handful of levels.
constexpr int kMaksDybde = 1000;

// True when the brackets outside string literals nest no deeper than
// kMaksDybde. Only a bound: the parser still judges the text.
bool DybdeInnenforGrense(const char* tekst, std::size_t lengde) {
    int dybde = 0;
    bool iStreng = false;
    for (std::size_t i = 0; i < lengde; ++i) {
        const char c = tekst[i];
        if (iStreng) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                iStreng = false;
            }
        } else if (c == '"') {
            iStreng = true;
        } else if (c == '{' || c == '[') {
            if (++dybde > kMaksDybde) {
                return false;
            }
        } else if (c == '}' || c == ']') {
            --dybde;
        }
    }
    return true;
}

} // namespace

bool ParseJson(const std::string& tekst, rapidjson::Document& dokument) {
    std::size_t start = 0;
    if (tekst.size() >= 3 && static_cast<unsigned char>(tekst[0]) == 0xEF &&
        static_cast<unsigned char>(tekst[1]) == 0xBB && static_cast<unsigned char>(tekst[2]) == 0xBF) {
        start = 3;
    }
    std::size_t forste = start;
    while (forste < tekst.size() && ErBlank(tekst[forste])) {
        ++forste;
    }
    if (forste == tekst.size() || (tekst[forste] != '{' && tekst[forste] != '[')) {
        return false;
    }
    if (!DybdeInnenforGrense(tekst.data() + start, tekst.size() - start)) {
        return false;
    }
    // Straight from memory: the text's own length counts, and no second
    // byte-order mark is skipped behind the caller's back.
    rapidjson::MemoryStream strom(tekst.data() + start, tekst.size() - start);
    dokument.ParseStream<rapidjson::kParseDefaultFlags, rapidjson::UTF8<>>(strom);
    if (dokument.HasParseError()) {
        return false;
    }
    // The reader takes a zero byte for the end of the text; anything after
    // one is still trailing content.
    if (strom.Tell() != tekst.size() - start) {
        return false;
    }
    return dokument.IsObject() || dokument.IsArray();
}

const rapidjson::Value* FinnMedlem(const rapidjson::Value& verdi, const char* navn) {
    if (!verdi.IsObject() || navn == nullptr) {
        return nullptr;
    }
    const rapidjson::SizeType lengde = static_cast<rapidjson::SizeType>(std::strlen(navn));
    for (auto m = verdi.MemberBegin(); m != verdi.MemberEnd(); ++m) {
        if (m->name.GetStringLength() == lengde && std::memcmp(m->name.GetString(), navn, lengde) == 0) {
            return &m->value;
        }
    }
    return nullptr;
}

std::string LesJsonStreng(const std::string& json, const char* navn) {
    rapidjson::Document dokument;
    if (!ParseJson(json, dokument)) {
        return {};
    }
    const rapidjson::Value* verdi = FinnMedlem(dokument, navn);
    if (verdi == nullptr || !verdi->IsString()) {
        return {};
    }
    return std::string(verdi->GetString(), verdi->GetStringLength());
}

std::string LesJsonTekst(const std::string& json, const std::string& navn) {
    return LesJsonStreng(json, navn.c_str());
}

bool LesJsonBool(const std::string& json, const std::string& navn, bool standard) {
    rapidjson::Document dokument;
    if (!ParseJson(json, dokument)) {
        return standard;
    }
    const rapidjson::Value* verdi = FinnMedlem(dokument, navn.c_str());
    if (verdi == nullptr || !verdi->IsBool()) {
        return standard;
    }
    return verdi->GetBool();
}

std::string LesJsonObjekt(const std::string& json, const std::string& navn) {
    rapidjson::Document dokument;
    if (!ParseJson(json, dokument)) {
        return {};
    }
    const rapidjson::Value* verdi = FinnMedlem(dokument, navn.c_str());
    if (verdi == nullptr || !verdi->IsObject()) {
        return {};
    }
    return JsonTilTekst(*verdi);
}

std::string JsonTilTekst(const rapidjson::Value& verdi) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> skriver(buffer);
    skriver.SetMaxDecimalPlaces(10);
    // The writer stops at a value JSON cannot hold (NaN, infinity) and leaves
    // a cut-off text behind; that text must not pass for JSON.
    if (!verdi.Accept(skriver)) {
        return {};
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JsonEscape(const std::string& tekst, Kontrolltegn kontroll) {
    static const char kHeks[] = "0123456789abcdef";
    std::string ut;
    ut.reserve(tekst.size() + 8);
    for (const char tegn : tekst) {
        const unsigned char c = static_cast<unsigned char>(tegn);
        if (c < 0x20 && kontroll == Kontrolltegn::Dropp) {
            continue;
        }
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
            if (c < 0x20) {
                ut += "\\u00";
                ut += kHeks[c >> 4];
                ut += kHeks[c & 0x0F];
            } else {
                ut += tegn;
            }
        }
    }
    return ut;
}

std::string TallMedDesimaler(double tall, int desimaler) {
    char buffer[400];
    const double verdi = std::isfinite(tall) ? tall : 0.0;
    const auto resultat = std::to_chars(buffer, buffer + sizeof buffer, verdi, std::chars_format::fixed, desimaler);
    if (resultat.ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, resultat.ptr);
}

std::string TallTilTekst(double tall) {
    char buffer[64];
    const auto resultat = std::to_chars(buffer, buffer + sizeof buffer, tall);
    if (resultat.ec != std::errc()) {
        return {};
    }
    return std::string(buffer, resultat.ptr);
}
