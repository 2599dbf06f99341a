// Reading members out of JSON texts, and writing JSON and numbers.
#include "Shared/Json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using namespace std::string_literals;

// The UTF-8 byte order mark. The readers skip exactly one of these at the start of a text; a
// second one is ordinary input that makes the text invalid.
const std::string kBom = "\xEF\xBB\xBF";

} // namespace

// Runs every row through both LesJsonStreng and LesJsonTekst, which must agree on it. An empty
// result covers a missing member, a member of another type, a root that is not an object and a
// text that does not parse, so the result alone does not tell a caller which of them happened.
TEST(JsonLesere, LesJsonStrengReadsOnlyAStringMemberOfAnObjectRoot) {
    struct Tilfelle {
        std::string json;
        const char* navn;
        std::string forventet;
    };
    // The whole text has to be valid before a member counts: the rows with something other than
    // blanks after the root give an empty string although "a" itself is well formed. With a
    // duplicate name the first member wins. Literals with an embedded NUL carry the s suffix,
    // since a plain literal would end at the NUL and the row would test a shorter text.
    const Tilfelle tilfeller[] = {
        {R"({"a":"en","b":"to"})", "b", "to"},
        {kBom + R"({"a":"bom"})", "a", "bom"},
        {" \r\n\t{\"a\":\"blank foran\"}\n ", "a", "blank foran"},
        {R"({"a":"null\u0000byte"})", "a", "null\0byte"s},
        {R"({"a":"\u00e6\ud83d\ude00\n"})", "a", "\xC3\xA6\xF0\x9F\x98\x80\n"},
        {R"({"a":"forste","a":"andre"})", "a", "forste"},
        {R"({"ab":"x"})", "a", ""},
        {R"({"a":1})", "a", ""},
        {R"({"a":null})", "a", ""},
        {R"({"a":["x"]})", "a", ""},
        {R"({"b":"x"})", "a", ""},
        {R"(["a","x"])", "a", ""},
        {R"("a")", "a", ""},
        {"42", "a", ""},
        {R"({"a":"x"} {"b":2})", "a", ""},
        {R"({"a":"x"},)", "a", ""},
        {"{\"a\":\"x\"}\0{}"s, "a", ""},
        {kBom + kBom + R"({"a":"x"})", "a", ""},
        {R"({"a":"x")", "a", ""},
        {R"({'a':'x'})", "a", ""},
        {"{\"a\":\"r\xC3\xA5\tkontroll\"}", "a", ""},
        {"", "a", ""},
        {kBom, "a", ""},
        {"   ", "a", ""},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(LesJsonStreng(t.json, t.navn), t.forventet) << t.json;
        EXPECT_EQ(LesJsonTekst(t.json, t.navn), t.forventet) << t.json;
    }
}

// The default comes back unless the member is a real true or false in a text that parses to its
// end. The rows with other types pick the default that a lenient conversion would contradict: the
// string "false" with default true must stay true, and 1 with default false must stay false.
TEST(JsonLesere, LesJsonBoolTakesOnlyTrueAndFalse) {
    struct Tilfelle {
        std::string json;
        bool standard;
        bool forventet;
    };
    const Tilfelle tilfeller[] = {
        {R"({"flag":false})", true, false},
        {R"({"flag":true})", false, true},
        {kBom + R"({"flag":true})", false, true},
        {R"({"flag":"false"})", true, true},
        {R"({"flag":"true"})", false, false},
        {R"({"flag":1})", false, false},
        {R"({"flag":0})", true, true},
        {R"({"flag":null})", true, true},
        {R"({"annet":false})", true, true},
        {R"([false])", true, true},
        {R"({"flag":false} x)", true, true},
        {"", true, true},
        {"", false, false},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(LesJsonBool(t.json, "flag", t.standard), t.forventet)
            << t.json << " default " << t.standard;
    }
}

TEST(JsonLesere, LesJsonObjektWritesTheMemberBackCompactInTextOrder) {
    struct Tilfelle {
        std::string json;
        std::string forventet;
    };
    const Tilfelle tilfeller[] = {
        {R"({"x":{"b":1.5,"a":[1,2]}})", R"({"b":1.5,"a":[1,2]})"},
        {"{ \"x\" : { \"z\" : \"\\u00e6\\\"\" ,\n \"y\" : { } } }", "{\"z\":\"\xC3\xA6\\\"\",\"y\":{}}"},
        {R"({"x":{}})", "{}"},
        {R"({"x":[1]})", ""},
        {R"({"x":"{}"})", ""},
        {R"({"y":{}})", ""},
        {R"({"x":{}} [])", ""},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(LesJsonObjekt(t.json, "x"), t.forventet) << t.json;
    }
}

TEST(JsonLesere, DeepNestingIsRefusedInsteadOfOverflowingTheStack) {
    // The outer object counts as one level, so the arrays supply dybde - 1. For 1000 that is 999
    // opening and 999 closing brackets inside the braces.
    auto nestet = [](int dybde) {
        return "{\"a\":\"x\",\"b\":" + std::string(static_cast<std::size_t>(dybde - 1), '[') +
               std::string(static_cast<std::size_t>(dybde - 1), ']') + "}";
    };
    // A depth of 1000 is the last one accepted. One level more refuses the whole text, even though
    // "a" stands before the nesting and could have been read by then.
    EXPECT_EQ(LesJsonStreng(nestet(1000), "a"), "x");
    EXPECT_EQ(LesJsonStreng(nestet(1001), "a"), "");
    EXPECT_EQ(LesJsonStreng(nestet(200000), "a"), "");
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(LesJsonStreng("{\"a\":\"x\",\"b\":\"" + std::string(5000, '[') + "\\\"\"}", "a"), "x");
}

TEST(JsonLesere, ParseJsonAndFinnMedlem) {
    rapidjson::Document dokument;
    ASSERT_TRUE(ParseJson(kBom + R"({"tall":2,"liste":[1,2]})", dokument));
    // FinnMedlem hands back a pointer, with null for "not found", so it is checked here before the
    // next line dereferences it. The name must match in full: "tal" does not find "tall".
    ASSERT_NE(FinnMedlem(dokument, "tall"), nullptr);
    EXPECT_EQ(FinnMedlem(dokument, "tall")->GetInt(), 2);
    EXPECT_EQ(FinnMedlem(dokument, "tal"), nullptr);
    // An array has no members, so asking it for "0" gives null and does not index it.
    EXPECT_EQ(FinnMedlem(*FinnMedlem(dokument, "liste"), "0"), nullptr);

    // The same document is parsed into again and takes the new root. ParseJson accepts an object
    // or an array as root; true and null are valid JSON but are refused.
    ASSERT_TRUE(ParseJson("[]", dokument));
    EXPECT_TRUE(dokument.IsArray());
    EXPECT_FALSE(ParseJson("true", dokument));
    EXPECT_FALSE(ParseJson("null", dokument));
}

// Doubles are written with ten decimals at the most, so 1e-12 shrinks to 0.0. A whole double keeps
// its ".0", which integers in the document below do not get.
TEST(JsonSkrivere, JsonTilTekstIsCompactWithAtMostTenDecimals) {
    struct Tilfelle {
        double tall;
        const char* forventet;
    };
    const Tilfelle tilfeller[] = {
        {0.1, "0.1"},   {1.0 / 3.0, "0.3333333333"},       {1e-12, "0.0"},
        {-2.5, "-2.5"}, {59.91234567891, "59.9123456789"}, {123456.0, "123456.0"},
    };
    for (const auto& t : tilfeller) {
        rapidjson::Value verdi(t.tall);
        EXPECT_EQ(JsonTilTekst(verdi), t.forventet) << t.tall;
    }

    rapidjson::Document dokument;
    // 18446744073709551615 is the largest unsigned 64-bit value. It would lose digits if it passed
    // through a double, so it shows that integers are kept as integers.
    ASSERT_TRUE(ParseJson(
        "{ \"n\" : [ 1 , -7 , 18446744073709551615 , true , null ] ,\n \"s\" : \"a\\u0001\\n\xC3\xA6\" }",
        dokument));
    EXPECT_EQ(JsonTilTekst(dokument),
              "{\"n\":[1,-7,18446744073709551615,true,null],\"s\":\"a\\u0001\\n\xC3\xA6\"}");
}

TEST(JsonSkrivere, JsonTilTekstRefusesValuesJsonCannotHold) {
    rapidjson::Document dokument(rapidjson::kObjectType);
    dokument.AddMember("a", 1, dokument.GetAllocator());
    // The NaN comes after a member that can be written, so the empty result shows that a failure
    // part way discards what was already produced.
    dokument.AddMember("b", std::numeric_limits<double>::quiet_NaN(), dokument.GetAllocator());
    EXPECT_EQ(JsonTilTekst(dokument), "");
    rapidjson::Value uendelig(std::numeric_limits<double>::infinity());
    EXPECT_EQ(JsonTilTekst(uendelig), "");
}

TEST(JsonSkrivere, JsonEscapeRules) {
    struct Tilfelle {
        std::string inn;
        std::string ut;
    };
    const Tilfelle tilfeller[] = {
        {"", ""},
        {"vanlig tekst", "vanlig tekst"},
        {"\t\n\r", "\\t\\n\\r"},
        {"\"sitat\" og \\", "\\\"sitat\\\" og \\\\"},
        {"\f", "\\u000c"},
        {"\x01\x1F\b", "\\u0001\\u001f\\u0008"},
        {"a\0b"s, "a\\u0000b"},
        {"/", "/"},
        {"\x7F", "\x7F"},
        {"\xC3\xA6\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA6\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFF\xC3", "\xFF\xC3"},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(JsonEscape(t.inn), t.ut) << t.inn;
    }
}

TEST(JsonSkrivere, JsonEscapeOfEveryByteParsesBackToTheSameBytes) {
    std::string alle;
    // In rising order the bytes from 0x80 up do not form valid UTF-8, so the round trip also
    // requires the reader to accept such bytes. NUL is added last.
    for (int b = 1; b < 256; ++b) {
        alle += static_cast<char>(b);
    }
    alle += '\0';
    const std::string json = "{\"s\":\"" + JsonEscape(alle) + "\"}";
    EXPECT_EQ(LesJsonStreng(json, "s"), alle);
}

// Unlike JsonTilTekst, this has no limit on decimals and adds no ".0": 1e-12 stays "1e-12" and
// -2.0 becomes "-2".
TEST(JsonSkrivere, TallTilTekstIsShortestRoundTrip) {
    struct Tilfelle {
        double tall;
        const char* forventet;
    };
    const Tilfelle tilfeller[] = {
        {0.1, "0.1"}, {1.5, "1.5"}, {-2.0, "-2"}, {1e-12, "1e-12"}, {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(TallTilTekst(t.tall), t.forventet);
    }
    // The smallest and largest positive doubles, and values that need many digits, where one digit
    // too few would read back as a neighbour.
    for (const double tall :
         {5e-324, 1.7976931348623157e308, 59.912345678912345, -10.000000000000002, 1e21}) {
        const std::string tekst = TallTilTekst(tall);
        double tilbake = 0;
        // from_chars ignores the locale and stops at the first character it cannot use, so the
        // check on r.ptr proves that the whole text is a number.
        const auto r = std::from_chars(tekst.data(), tekst.data() + tekst.size(), tilbake);
        EXPECT_EQ(r.ptr, tekst.data() + tekst.size()) << tekst;
        EXPECT_EQ(tilbake, tall) << tekst;
    }
}

TEST(JsonSkrivere, NumbersIgnoreADecimalCommaLocale) {
    // Names that the C runtime under Windows and Wine knows.
    const char* valgt = nullptr;
    for (const char* navn : {"nb_NO", "Norwegian", "German", "de_DE"}) {
        if (std::setlocale(LC_ALL, navn) != nullptr) {
            valgt = navn;
            break;
        }
    }
    ASSERT_NE(valgt, nullptr) << "no decimal-comma locale is known here";
    // The locale belongs to the whole process. The destructor puts "C" back even when an ASSERT
    // below leaves the test early, so later tests do not run with a decimal comma.
    struct TilbakeTilC {
        ~TilbakeTilC() { std::setlocale(LC_ALL, "C"); }
    } tilbake;
    char kontroll[16];
    // Proves that the comma is in force. Without this, a locale that uses a point would let the
    // checks below pass without testing anything.
    std::snprintf(kontroll, sizeof kontroll, "%.1f", 1.5);
    ASSERT_STREQ(kontroll, "1,5") << valgt << " does not use a decimal comma";

    rapidjson::Value verdi(1.25);
    EXPECT_EQ(JsonTilTekst(verdi), "1.25");
    EXPECT_EQ(TallTilTekst(1.25), "1.25");
    rapidjson::Document dokument;
    ASSERT_TRUE(ParseJson("{\"x\":{\"t\":0.5}}", dokument));
    // The reading direction: a parser that followed the locale would stop at the point in 0.5.
    EXPECT_EQ(dokument["x"]["t"].GetDouble(), 0.5);
    EXPECT_EQ(LesJsonObjekt("{\"x\":{\"t\":0.5}}", "x"), "{\"t\":0.5}");
}
