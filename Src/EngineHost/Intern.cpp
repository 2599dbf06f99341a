/*
 * Posts messages to the pump window and turns UTF-16 text into UTF-8. Post spends the failures set
 * in FeilendePoster before it really posts, so injected failures take PostTilDetNaar through its
 * ordinary retry loop.
 */
#include "EngineHost/Intern.hpp"

#include "EngineHost/Grenser.hpp"

namespace PythonVert::Intern {
namespace {

constexpr DWORD kPostPause = 5;

} // namespace

bool Post(HWND vindu, UINT melding, WPARAM w, LPARAM l) {
    std::atomic<int>& feil = FeilendePoster();
    for (int igjen = feil.load(); igjen > 0; igjen = feil.load()) {
        // Takes exactly one failure per call even when threads race. If the exchange loses or
        // fails spuriously, the loop reads the count again and ends at zero.
        if (feil.compare_exchange_weak(igjen, igjen - 1)) {
            return false;
        }
    }
    return PostMessageW(vindu, melding, w, l) != FALSE;
}

bool PostTilDetNaar(HWND vindu, UINT melding, WPARAM w, LPARAM l, const std::atomic<bool>& stopp) {
    while (!Post(vindu, melding, w, l)) {
        // Looked at only after a failed post, so one attempt is made even when stopp is already
        // set.
        if (stopp.load() || !IsWindow(vindu)) {
            return false;
        }
        Sleep(kPostPause);
    }
    return true;
}

std::string BredTilUtf8(const std::wstring& tekst) {
    std::string ut;
    ut.reserve(tekst.size());
    for (std::size_t i = 0; i < tekst.size(); ++i) {
        char32_t kode = static_cast<char16_t>(tekst[i]);
        if (kode >= 0xD800 && kode <= 0xDBFF && i + 1 < tekst.size() &&
            static_cast<char16_t>(tekst[i + 1]) >= 0xDC00 && static_cast<char16_t>(tekst[i + 1]) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i then skips
            // the low half.
            kode = 0x10000 + ((kode - 0xD800) << 10) + (static_cast<char16_t>(tekst[i + 1]) - 0xDC00);
            ++i;
        } else if (kode >= 0xD800 && kode <= 0xDFFF) {
            kode = 0xFFFD; // an unpaired surrogate
        }
        if (kode < 0x80) {
            ut += static_cast<char>(kode);
        } else if (kode < 0x800) {
            // U+00E5 becomes C3 A5: the high bits go in the lead byte, the low six in the next.
            ut += static_cast<char>(0xC0 | (kode >> 6));
            ut += static_cast<char>(0x80 | (kode & 0x3F));
        } else if (kode < 0x10000) {
            ut += static_cast<char>(0xE0 | (kode >> 12));
            ut += static_cast<char>(0x80 | ((kode >> 6) & 0x3F));
            ut += static_cast<char>(0x80 | (kode & 0x3F));
        } else {
            ut += static_cast<char>(0xF0 | (kode >> 18));
            ut += static_cast<char>(0x80 | ((kode >> 12) & 0x3F));
            ut += static_cast<char>(0x80 | ((kode >> 6) & 0x3F));
            ut += static_cast<char>(0x80 | (kode & 0x3F));
        }
    }
    return ut;
}

} // namespace PythonVert::Intern
