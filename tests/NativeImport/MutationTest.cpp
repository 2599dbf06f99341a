// Build data made from the test fixtures by a fixed-seed mutator, each run
// through KjorFraFil: every run ends with exactly one final event, every line
// is valid UTF-8 JSON, an error leaves the project as it was, and every host
// allocation is given back. Prints how many runs ended how.
#include "ByggedataFixtur.hpp"
#include "ImportBodyFixtur.hpp"

#include "Shared/Json.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdint>
#include <map>
#include <random>

namespace {

using namespace ImportTest;
using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

constexpr int kRunder = 3000;
constexpr std::uint32_t kFroe = 20261219;
// Replaced by raw bytes after writing, so that the text carries invalid UTF-8.
const char* const kUgyldigMerke = "@@UGYLDIG@@";

std::vector<std::string> Frokorn() {
    return {
        Dokument("kart-1", {Instruksjon("mesh", "flate_2_5d", "vann", "Skarvlin Vann",
                                        {Geometri(R"({"vanntype":"innsjo","hoyde":5})", kKvadrat),
                                         Geometri(R"({"base_z":2,"hoyde":3,"penn":4})", kKvadrat)})}),
        Dokument(
            "kart-2",
            {Instruksjon("morph", "kropp_bygg", "bygg", "Skarvlin Bygg",
                         {Geometri(R"({"byggnr":"7","takgeometri":"saltak","byggeaar":"1962"})",
                                   "[[0,0,6],[10,0,6],[10,10,6],[0,10,6],[0,0,6]]"),
                          Geometri(R"({"byggnr":"7"})", "[[0,0,0],[10,0,0],[10,0,6],[0,0,6],[0,0,0]]")})},
            R"("rydd_forrige": true, "erstatt_ids": ["kart-1"], "lag_navn": ["Skarvlin Bygg"])", true),
        Dokument("kart-3", {Instruksjon("mesh", "flate_2_5d", "veg", "Skarvlin ANGSYKKEL",
                                        {Geometri("{}", "[[0,0,1],[10,0,2],[10,10],[0,10,3],[0,0,1]]",
                                                  "[[[2,2],[4,2],[4,4],[2,2]]]")})}),
        LesFixtur("byggedata-gyldig.json"),
    };
}

class Mutator {
public:
    explicit Mutator(std::uint32_t froe) : tall_(froe) {}

    std::string Lag(const std::string& froe) {
        switch (Under(6)) {
        case 0:
            return Bytter(froe);
        case 1:
            return Setter(froe);
        case 2:
            return Kutter(froe);
        default:
            return Verdier(froe);
        }
    }

private:
    std::uint32_t Under(std::uint32_t n) { return static_cast<std::uint32_t>(tall_() % n); }

    std::string Bytter(std::string t) {
        for (std::uint32_t i = 0, n = 1 + Under(4); i < n && !t.empty(); ++i) {
            t[Under(static_cast<std::uint32_t>(t.size()))] = static_cast<char>(Under(256));
        }
        return t;
    }
    std::string Setter(std::string t) {
        const char* biter[] = {"[",  "]",    "{",    "}",    ",", ":",  "\"",
                               "\\", "\xC3", "\xFF", "\x00", "-", "e9", "null"};
        const std::string bit = Under(2) == 0 ? std::string(1, static_cast<char>(Under(256)))
                                              : std::string(biter[Under(std::size(biter))]);
        t.insert(Under(static_cast<std::uint32_t>(t.size() + 1)), bit);
        return t;
    }
    std::string Kutter(std::string t) {
        if (t.empty()) {
            return t;
        }
        const std::uint32_t fra = Under(static_cast<std::uint32_t>(t.size()));
        t.erase(fra, 1 + Under(40));
        return t;
    }

    // One value somewhere in the document swapped for something extreme.
    std::string Verdier(const std::string& t) {
        rapidjson::Document dok;
        dok.Parse(t.c_str(), t.size());
        if (dok.HasParseError()) {
            return Bytter(t);
        }
        std::vector<rapidjson::Value*> alle;
        Samle(dok, alle);
        rapidjson::Value& mal = *alle[Under(static_cast<std::uint32_t>(alle.size()))];
        auto& a = dok.GetAllocator();
        bool ugyldig = false;
        switch (Under(12)) {
        case 0:
            mal.SetDouble(1e308);
            break;
        case 1:
            mal.SetDouble(-1e308);
            break;
        case 2:
            mal.SetInt64(INT64_MIN);
            break;
        case 3:
            mal.SetUint64(UINT64_MAX);
            break;
        case 4:
            mal.SetDouble(4.9e-324);
            break;
        case 5:
            mal.SetArray();
            break;
        case 6:
            mal.SetObject();
            break;
        case 7:
            mal.SetString(std::string("a\0b\n\"\\\x01\xC3\xA6", 10).c_str(), 10, a);
            break;
        case 8:
            mal.SetString(kUgyldigMerke, a);
            ugyldig = true;
            break;
        case 9: {
            rapidjson::Value dypt(rapidjson::kArrayType);
            rapidjson::Value* inn = &dypt;
            for (int i = 0; i < 50; ++i) {
                inn->PushBack(rapidjson::Value(rapidjson::kArrayType), a);
                inn = &(*inn)[0];
            }
            mal = dypt;
            break;
        }
        case 10:
            mal.SetNull();
            break;
        default:
            mal.SetString(std::string(300, 'x').c_str(), 300, a);
            break;
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        dok.Accept(w);
        std::string ut = buffer.GetString();
        if (ugyldig) {
            ut.replace(ut.find(kUgyldigMerke), std::strlen(kUgyldigMerke), "\xFF\xC3(\xED\xA0\x80");
        }
        return ut;
    }

    static void Samle(rapidjson::Value& v, std::vector<rapidjson::Value*>& alle) {
        alle.push_back(&v);
        if (v.IsObject()) {
            for (auto& m : v.GetObject()) {
                Samle(m.value, alle);
            }
        } else if (v.IsArray()) {
            for (auto& e : v.GetArray()) {
                Samle(e, alle);
            }
        }
    }

    std::mt19937 tall_;
};

bool GyldigUtf8Json(const std::string& linje) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(linje.c_str(), linje.size());
    return !d.HasParseError() && d.IsObject();
}

TEST_F(Byggeimport, MuterteByggedataEnderAlltidMedEnEndeligHendelse) {
    const std::vector<std::string> frokorn = Frokorn();
    Mutator mutator(kFroe);
    std::map<std::string, int> utfall;
    int feil = 0;
    for (int runde = 0; runde < kRunder && feil < 5; ++runde) {
        const std::string tekst = mutator.Lag(frokorn[static_cast<std::size_t>(runde) % frokorn.size()]);
        const auto foer = ProsjektNaa();
        const bool ok = Kjor(tekst);
        const std::string siste = Siste();
        const std::string type = LesJsonStreng(siste, "type");
        bool riktig = Endelige() == 1 && (type == "done" || type == "error") && ok == (type == "done");
        for (const auto& linje : Linjer()) {
            riktig = riktig && GyldigUtf8Json(linje);
        }
        if (!ok) {
            riktig = riktig && SammeProsjekt(foer, ProsjektNaa());
        }
        riktig = riktig && host().OutstandingAllocations() == 0 && !ImportKjorer();
        if (!riktig) {
            ++feil;
            ADD_FAILURE() << "run " << runde << " ended badly; last line: " << siste << "\ninput: " << tekst;
        }
        ++utfall[type == "done" ? "done" : "error " + LesJsonStreng(siste, "kode")];
        if (ok) {
            // A fresh project, so that every run starts from the same one.
            host().Reset();
            FyllTabell();
        }
    }
    std::printf("mutation runs: %d (seed %u)\n", kRunder, kFroe);
    for (const auto& [hvordan, antall] : utfall) {
        std::printf("  %-22s %5d\n", hvordan.c_str(), antall);
    }
    EXPECT_GT(utfall["done"], 0) << "some mutations still build";
    EXPECT_GT(utfall["error kontrakt"], 0);
}

} // namespace
