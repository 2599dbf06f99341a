// UTF-8 and UTF-16 text for the stand-in programs and their tests, and the
// fingerprint they record of a file or page (the deliverables have their own
// helpers and share nothing with these).
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace StandinTekst {

inline std::string Utf8(const std::wstring& s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string ut(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), ut.data(), n, nullptr, nullptr);
    return ut;
}

inline std::wstring Utf16(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring ut(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), ut.data(), n);
    return ut;
}

// The 64-bit FNV-1a hash of the bytes, as 16 lower-case hex digits.
inline std::string Fnv64(const std::string& data) {
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char tekst[17];
    std::snprintf(tekst, sizeof tekst, "%016llx", h);
    return tekst;
}

} // namespace StandinTekst
