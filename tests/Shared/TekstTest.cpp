// Conversions between UTF-8, UTF-16 and the host's strings, and Base64.
#include "Shared/Tekst.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

constexpr wchar_t R = L'\xFFFD';

} // namespace

TEST(Utf8TilBred, ValidTextConvertsTheSameBothWays) {
    struct Tilfelle {
        std::string utf8;
        std::wstring utf16;
    };
    const Tilfelle tilfeller[] = {
        {"", L""},
        {"abc", L"abc"},
        {"a\0b"s, L"a\0b"s},
        {"\x7F\xC2\x80\xDF\xBF", L"\x7F\x80\x7FF"},
        {"\xC3\xA6\xC3\xB8\xC3\xA5", L"\xE6\xF8\xE5"},
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", L"\x800\xD7FF\xE000\xFFFF"},
        {"\xF0\x90\x80\x80", L"\xD800\xDC00"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(Utf8TilBred(t.utf8), t.utf16) << t.utf8;
        EXPECT_EQ(Utf8TilBredStrikt(t.utf8), t.utf16) << t.utf8;
        EXPECT_EQ(BredTilUtf8Strikt(t.utf16), t.utf8) << t.utf8;
    }
}

TEST(Utf8TilBred, EachMaximalInvalidSubsequenceBecomesOneReplacement) {
    struct Tilfelle {
        const char* beskrivelse;
        std::string utf8;
        std::wstring lempelig;
    };
    const Tilfelle tilfeller[] = {
        {"broken two-byte sequence", "\xC3\x28", {R, L'('}},
        {"lone continuation bytes", "\x80\xBF", {R, R}},
        {"overlong two-byte slash", "\xC0\xAF", {R, R}},
        {"overlong three-byte", "\xE0\x80\xAF", {R, R, R}},
        {"overlong four-byte", "\xF0\x80\x80\xAF", {R, R, R, R}},
        {"surrogate encoded in UTF-8", "\xED\xA0\x80", {R, R, R}},
        {"surrogate pair encoded in UTF-8", "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"bytes that never occur", "\xF5\xFE\xFF", {R, R, R}},
        {"truncated three-byte at end", "a\xE2\x82", {L'a', R}},
        {"truncated four-byte at end", "\xF0\x9F\x98", {R}},
        {"lead byte alone at end", "ok\xC3", {L'o', L'k', R}},
        {"truncated sequence before ASCII", "\xE2\x82x", {R, L'x'}},
        {"truncated sequence before a valid one", "\xF0\x9F\xC3\xA6", {R, L'\xE6'}},
        {"mixed",
         "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         {L'a', R, R, R, L'b', R, L'c', R, R, L'd'}},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(Utf8TilBred(t.utf8), t.lempelig) << t.beskrivelse;
        EXPECT_EQ(Utf8TilBredStrikt(t.utf8), L"") << t.beskrivelse;
    }
    // A replacement character in the input is valid text, not an error.
    EXPECT_EQ(Utf8TilBredStrikt("\xEF\xBF\xBD"), std::wstring(1, R));
}

TEST(BredTilUtf8Strikt, UnpairedSurrogatesEmptyTheResult) {
    struct Tilfelle {
        const char* beskrivelse;
        std::wstring utf16;
    };
    const Tilfelle tilfeller[] = {
        {"high surrogate at end", L"ab\xD83D"},         {"high surrogate before a letter", L"\xD83Dx"},
        {"two high surrogates", L"\xD83D\xD83D\xDE00"}, {"low surrogate alone", L"\xDE00"},
        {"pair in the wrong order", L"\xDE00\xD83D"},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(BredTilUtf8Strikt(t.utf16), "") << t.beskrivelse;
    }
}

TEST(BredTilUtf8Strikt, EveryScalarValueRoundTrips) {
    std::wstring alle;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (c >= 0x10000) {
            alle.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            alle.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            alle.push_back(static_cast<wchar_t>(c));
        }
    }
    const std::string utf8 = BredTilUtf8Strikt(alle);
    ASSERT_FALSE(utf8.empty());
    // 127 one-byte, 1920 two-byte, 61440 three-byte and 1048576 four-byte values.
    EXPECT_EQ(utf8.size(), 127u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
    EXPECT_TRUE(Utf8TilBredStrikt(utf8) == alle);
    EXPECT_TRUE(Utf8TilBred(utf8) == alle);
}

TEST(TilUtf8, HostStringToUtf8StopsAtTheFirstZero) {
    EXPECT_EQ(TilUtf8(GS::UniString(L"Skarvlin \xE6\xF8\xE5")), "Skarvlin \xC3\xA6\xC3\xB8\xC3\xA5");
    EXPECT_EQ(TilUtf8(GS::UniString(L"f\xF8r\0etter"s)), "f\xC3\xB8r");
    EXPECT_EQ(TilUtf8(GS::UniString(L"\xD83D\xDE00")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(TilUtf8(GS::UniString()), "");
}

TEST(Base64Koding, StandardAlphabetAndPadding) {
    struct Tilfelle {
        std::string bytes;
        const char* base64;
    };
    const Tilfelle tilfeller[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\0"s, "AA=="},
        {"\xFB\xFF", "+/8="},
        {"\xFF\xFF\xFF", "////"},
        {"{\"type\":\"done\"}", "eyJ0eXBlIjoiZG9uZSJ9"},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(Base64Koding(t.bytes), t.base64) << t.bytes;
    }
    // Long input: no line breaks, length a multiple of four.
    const std::string lang = Base64Koding(std::string(1000, 'x'));
    EXPECT_EQ(lang.size(), 1336u);
    EXPECT_EQ(lang.find_first_of("\r\n"), std::string::npos);
}
