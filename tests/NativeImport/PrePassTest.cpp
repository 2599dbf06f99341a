#include "NativeImport/Forhandssjekk.hpp"

#include "NativeImport/Byggedata.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Nestet(int lag) {
    return std::string(lag, '[') + std::string(lag, ']');
}

std::string StrengAv(std::size_t lengde) {
    return "{\"s\": \"" + std::string(lengde, 'x') + "\"}";
}

// Three 48-deep branches side by side in one array.
std::string Soesken() {
    std::string tekst = "[";
    tekst += Nestet(47);
    tekst += ',';
    tekst += Nestet(47);
    tekst += ",{\"a\":";
    tekst += Nestet(46);
    tekst += "}]";
    return tekst;
}

struct Tilfelle {
    std::string tekst;
    bool godtatt;
    const char* hva;
};

std::vector<Tilfelle> Tilfeller() {
    return {
        {Nestet(48), true, "depth 48"},
        {Nestet(49), false, "depth 49"},
        {"{\"a\":" + Nestet(47) + "}", true, "object and arrays 48 deep"},
        {"{\"a\":" + Nestet(48) + "}", false, "object and arrays 49 deep"},
        // Each end gives its level back: siblings never add up.
        {Soesken(), true, "siblings 48 deep"},
        {StrengAv(1048575), true, "string of 1,048,575 bytes"},
        {StrengAv(1048576), false, "string of 1,048,576 bytes"},
        {"{\"" + std::string(1048576, 'k') + "\": 1}", false, "member name of 1,048,576 bytes"},
        // An escape decodes to one byte: the decoded length counts.
        {"{\"s\": \"" + std::string(1048574, 'x') + "\\n\"}", true, "decoded length under the limit"},
        {"[1e400]", false, "1e400"},
        {"[-1e400]", false, "-1e400"},
        {"[1.7976931348623157e308, -5, 18446744073709551615]", true, "large finite numbers"},
        {"3", true, "a number as root"},
        {"\"x\"", true, "a string as root"},
        {" \r\n\t{}\n ", true, "white space around the root"},
        {"\xEF\xBB\xBF{}", false, "byte-order mark"},
        {"", false, "empty text"},
        {"   ", false, "only white space"},
        {"{} {}", false, "two roots"},
        {std::string("{}\0{", 4), false, "content after a zero byte"},
        {"{\"a\": 1,}", false, "trailing comma"},
        {"[NaN]", false, "NaN"},
        {"{\"a\": [true, false, null]}", true, "literals"},
    };
}

TEST(Forhandssjekk, GrenserOgSyntaks) {
    for (const auto& t : Tilfeller()) {
        EXPECT_EQ(ForhandssjekkJson(t.tekst), t.godtatt) << t.hva;
    }
}

// A source that hands out `tekst` at most `bit` bytes at a time, and nothing
// after its first `avbrudd` bytes.
Tekstkilde Kilde(const std::string& tekst, std::size_t bit, std::size_t avbrudd = std::string::npos) {
    auto lest = std::make_shared<std::size_t>(0);
    return [&tekst, bit, avbrudd, lest](char* ut, std::size_t plass) {
        const std::size_t ende = std::min(tekst.size(), avbrudd);
        const std::size_t n = std::min({plass, bit, ende - std::min(*lest, ende)});
        std::memcpy(ut, tekst.data() + *lest, n);
        *lest += n;
        return n;
    };
}

// Parsed in pieces with the checks in the same pass, every text is taken or
// refused as the pre-pass does, and a taken text gives the document a plain
// parse gives.
TEST(Forhandssjekk, ParseIStykkerMedGrenserSomForhandssjekken) {
    std::vector<Tilfelle> tilfeller = Tilfeller();
    tilfeller.push_back({"{\"byggedata\": [{\"instr\": {\"tema\": \"bygg\xC3\xA6\"}, \"geometrier\": "
                         "[[1.5, -2, 3e2], {\"k\": \"\\u00e6\\n\"}]}], \"versjon\": 1}",
                         true, "a build-data-like object"});
    for (const auto& t : tilfeller) {
        for (const std::size_t bit : {std::size_t{1}, std::size_t{3}, std::size_t{70000}}) {
            if (bit == 1 && t.tekst.size() > 100000) {
                continue; // the long texts a byte at a time take long and show nothing more
            }
            rapidjson::Document dokument;
            EXPECT_EQ(ParseMedGrenser(Kilde(t.tekst, bit), t.tekst.size(), dokument), t.godtatt)
                << t.hva << " in pieces of " << bit;
            if (t.godtatt) {
                rapidjson::Document forventet;
                forventet.Parse(t.tekst.data(), t.tekst.size());
                EXPECT_TRUE(dokument == forventet) << t.hva;
                // The import's validation leaves out its own walk of the
                // limits after these checks: they must hold it.
                EXPECT_TRUE(SjekkJsonGrenser(dokument, 0)) << t.hva;
            }
        }
    }
    const std::string tekst = "{\"a\": [1, 2, 3]}";
    rapidjson::Document dokument;
    EXPECT_FALSE(ParseMedGrenser(Kilde(tekst, 4, 8), tekst.size(), dokument)) << "a source that ends early";
    EXPECT_FALSE(ParseMedGrenser(Kilde(tekst, 4), tekst.size() - 1, dokument)) << "beyond the size";
    EXPECT_TRUE(ParseMedGrenser(Kilde(tekst, 4), tekst.size(), dokument, 6));
    EXPECT_FALSE(ParseMedGrenser(Kilde(tekst, 4), tekst.size(), dokument, 5)) << "the budget counts";
    bool utf8 = false;
    const std::string ugyldig = "{\"tema\": \"bygg\xFF\"}";
    EXPECT_FALSE(ParseMedGrenser(Kilde(ugyldig, 2), ugyldig.size(), dokument, kJsonBudsjett, &utf8));
    EXPECT_TRUE(utf8) << "invalid UTF-8 has its own reason";
}

// One array of `antall` - 1 numbers: `antall` items in all.
std::string Elementer(std::size_t antall) {
    // "[0,0,...,0]": a zero at every odd position, commas between.
    std::string tekst(2 * (antall - 1) + 1, ',');
    for (std::size_t i = 1; i < tekst.size(); i += 2) {
        tekst[i] = '0';
    }
    tekst.front() = '[';
    tekst.back() = ']';
    return tekst;
}

TEST(Forhandssjekk, UgyldigUtf8IStrengerAvvisesMedEgenGrunn) {
    struct Sak {
        std::string tekst;
        bool godtatt;
        bool utf8Grunn;
        const char* hva;
    };
    const Sak saker[] = {
        {"{\"tema\": \"bygg\xC3\xA6\"}", true, false, "two-byte UTF-8"},
        {"{\"tema\": \"\xF0\x9F\x8F\xA0\"}", true, false, "four-byte UTF-8"},
        {"{\"tema\": \"bygg\xFF\"}", false, true, "a byte that is never UTF-8"},
        {"{\"tema\": \"\xC3\"}", false, true, "a cut sequence"},
        {"{\"tema\": \"\xC0\xAF\"}", false, true, "an overlong form"},
        {"{\"\xE2\x82\": 1}", false, true, "a member name"},
        {"{\"tema\": \"\xED\xA0\x80\"}", false, true, "a surrogate"},
        {"{\"tema\": 1e400}", false, false, "another reason"},
    };
    for (const auto& sak : saker) {
        bool utf8 = !sak.utf8Grunn;
        EXPECT_EQ(ForhandssjekkJson(sak.tekst, kJsonBudsjett, &utf8), sak.godtatt) << sak.hva;
        EXPECT_EQ(utf8, sak.utf8Grunn) << sak.hva;
    }
}

TEST(Forhandssjekk, SekstenMillionerElementer) {
    EXPECT_TRUE(ForhandssjekkJson(Elementer(16000000)));
    EXPECT_FALSE(ForhandssjekkJson(Elementer(16000001)));
}

TEST(Forhandssjekk, BudsjettetTellerHvertElementOgNavn) {
    // {"a":[1,"x",null]} holds 6 items: the object, the name, the array and three values.
    const std::string tekst = "{\"a\":[1,\"x\",null]}";
    EXPECT_TRUE(ForhandssjekkJson(tekst, 6));
    EXPECT_FALSE(ForhandssjekkJson(tekst, 5));
    EXPECT_TRUE(ForhandssjekkJson("[]", 1));
    EXPECT_FALSE(ForhandssjekkJson("[]", 0));
    EXPECT_FALSE(ForhandssjekkJson("true", 0));
}

} // namespace
