#include "Shared/Tekst.hpp"

#include <cstdint>

namespace {

constexpr wchar_t kErstatning = L'\xFFFD';

// Decodes the UTF-8 sequence that starts at `i`. On success the code point
// goes to `kode` and the sequence's length is returned. On failure the
// length of the maximal invalid subsequence (at least 1) is returned as a
// negative number: the lead byte and every continuation byte that still fit
// a well-formed sequence, so decoding resumes at the first byte that broke
// it.
int LesSekvens(const unsigned char* s, std::size_t n, std::size_t i, char32_t& kode) {
    const unsigned char c = s[i];
    if (c < 0x80) {
        kode = c;
        return 1;
    }
    int lengde = 0;
    unsigned char lav = 0x80;
    unsigned char hoy = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        lengde = 2;
        kode = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        lengde = 3;
        kode = c & 0x0F;
        if (c == 0xE0) {
            lav = 0xA0; // shorter forms are overlong
        } else if (c == 0xED) {
            hoy = 0x9F; // ED A0..BF would encode surrogates
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        lengde = 4;
        kode = c & 0x07;
        if (c == 0xF0) {
            lav = 0x90; // overlong
        } else if (c == 0xF4) {
            hoy = 0x8F; // beyond U+10FFFF
        }
    } else {
        return -1; // a lone continuation byte, C0, C1 or F5..FF
    }
    for (int k = 1; k < lengde; ++k) {
        const std::size_t j = i + static_cast<std::size_t>(k);
        if (j >= n || s[j] < lav || s[j] > hoy) {
            return -k;
        }
        kode = (kode << 6) | (s[j] & 0x3F);
        lav = 0x80;
        hoy = 0xBF;
    }
    return lengde;
}

void LeggTilUtf16(std::wstring& ut, char32_t kode) {
    if (kode >= 0x10000) {
        kode -= 0x10000;
        ut.push_back(static_cast<wchar_t>(0xD800 + (kode >> 10)));
        ut.push_back(static_cast<wchar_t>(0xDC00 + (kode & 0x3FF)));
    } else {
        ut.push_back(static_cast<wchar_t>(kode));
    }
}

// Lenient: every maximal invalid subsequence becomes one U+FFFD. Strict:
// the first one makes the whole result empty.
std::wstring Dekod(const std::string& tekst, bool strikt) {
    std::wstring ut;
    ut.reserve(tekst.size());
    const auto* s = reinterpret_cast<const unsigned char*>(tekst.data());
    const std::size_t n = tekst.size();
    std::size_t i = 0;
    while (i < n) {
        char32_t kode = 0;
        const int lengde = LesSekvens(s, n, i, kode);
        if (lengde > 0) {
            LeggTilUtf16(ut, kode);
            i += static_cast<std::size_t>(lengde);
            continue;
        }
        if (strikt) {
            return {};
        }
        ut.push_back(kErstatning);
        i += static_cast<std::size_t>(-lengde);
    }
    return ut;
}

void LeggTilUtf8(std::string& ut, char32_t kode) {
    if (kode < 0x80) {
        ut.push_back(static_cast<char>(kode));
    } else if (kode < 0x800) {
        ut.push_back(static_cast<char>(0xC0 | (kode >> 6)));
        ut.push_back(static_cast<char>(0x80 | (kode & 0x3F)));
    } else if (kode < 0x10000) {
        ut.push_back(static_cast<char>(0xE0 | (kode >> 12)));
        ut.push_back(static_cast<char>(0x80 | ((kode >> 6) & 0x3F)));
        ut.push_back(static_cast<char>(0x80 | (kode & 0x3F)));
    } else {
        ut.push_back(static_cast<char>(0xF0 | (kode >> 18)));
        ut.push_back(static_cast<char>(0x80 | ((kode >> 12) & 0x3F)));
        ut.push_back(static_cast<char>(0x80 | ((kode >> 6) & 0x3F)));
        ut.push_back(static_cast<char>(0x80 | (kode & 0x3F)));
    }
}

bool ErHoySurrogat(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool ErLavSurrogat(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string TilUtf8(const GS::UniString& tekst) {
    return tekst.ToUtf8();
}

std::wstring Utf8TilBred(const std::string& tekst) {
    return Dekod(tekst, false);
}

std::wstring Utf8TilBredStrikt(const std::string& tekst) {
    return Dekod(tekst, true);
}

GS::UniString HentJsStreng(const GS::Ref<JS::Base>& argument) {
    const GS::Ref<JS::Value> verdi = GS::DynamicCast<JS::Value>(argument);
    if (!verdi || verdi->GetType() != JS::Value::STRING) {
        return GS::UniString();
    }
    return verdi->GetString();
}

std::string BredTilUtf8Strikt(const std::wstring& tekst) {
    std::string ut;
    ut.reserve(tekst.size());
    for (std::size_t i = 0; i < tekst.size(); ++i) {
        char32_t kode = static_cast<char16_t>(tekst[i]);
        if (ErHoySurrogat(kode)) {
            if (i + 1 >= tekst.size() || !ErLavSurrogat(static_cast<char16_t>(tekst[i + 1]))) {
                return {};
            }
            kode = 0x10000 + ((kode - 0xD800) << 10) + (static_cast<char16_t>(tekst[i + 1]) - 0xDC00);
            ++i;
        } else if (ErLavSurrogat(kode)) {
            return {};
        }
        LeggTilUtf8(ut, kode);
    }
    return ut;
}

std::string Base64Koding(const std::string& bytes) {
    static const char kAlfabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string ut;
    ut.reserve((bytes.size() + 2) / 3 * 4);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t blokk = (std::uint32_t{s[i]} << 16) | (std::uint32_t{s[i + 1]} << 8) | s[i + 2];
        ut.push_back(kAlfabet[(blokk >> 18) & 0x3F]);
        ut.push_back(kAlfabet[(blokk >> 12) & 0x3F]);
        ut.push_back(kAlfabet[(blokk >> 6) & 0x3F]);
        ut.push_back(kAlfabet[blokk & 0x3F]);
    }
    const std::size_t rest = n - i;
    if (rest == 1) {
        const std::uint32_t blokk = std::uint32_t{s[i]} << 16;
        ut.push_back(kAlfabet[(blokk >> 18) & 0x3F]);
        ut.push_back(kAlfabet[(blokk >> 12) & 0x3F]);
        ut += "==";
    } else if (rest == 2) {
        const std::uint32_t blokk = (std::uint32_t{s[i]} << 16) | (std::uint32_t{s[i + 1]} << 8);
        ut.push_back(kAlfabet[(blokk >> 18) & 0x3F]);
        ut.push_back(kAlfabet[(blokk >> 12) & 0x3F]);
        ut.push_back(kAlfabet[(blokk >> 6) & 0x3F]);
        ut += '=';
    }
    return ut;
}
