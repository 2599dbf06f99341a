#include "Fixtur.hpp"

#include "support/Oppdateringstjeneste.hpp"
#include "support/StandinProcess.hpp"

#include "Shared/Json.hpp"
#include "Shared/Tekst.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace UpdaterTest {

namespace {

const wchar_t kRot[] = L"SOFTWARE\\GRAPHISOFT\\Archicad";

// For "ARCHICAD 29" this gives SOFTWARE\GRAPHISOFT\Archicad\ARCHICAD 29\Add-On Manager\Include,
// relative to HKEY_CURRENT_USER.
std::wstring Liste(const std::wstring& undernokkel) {
    return std::wstring(kRot) + L"\\" + undernokkel + L"\\Add-On Manager\\Include";
}

// RegCreateKeyExW opens the key when it exists and otherwise makes it with its missing parents, so
// callers need not create the list first. A failed ASSERT returns from this helper alone; the
// caller goes on unless it checks HasFatalFailure.
void Skriv(const std::wstring& nokkel, const std::wstring& navn, const std::wstring& verdi) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, nokkel.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminating null: with two-byte wchar_t, "abc" is stored
    // as (3 + 1) * 2 = 8 bytes.
    RegSetValueExW(h, navn.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(verdi.c_str()),
                   static_cast<DWORD>((verdi.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
}

void Lag(const std::wstring& nokkel) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, nokkel.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// The type filter makes a value that is not REG_SZ read as missing, just like an absent key or a
// text too long for the buffer. RegGetValueW ensures the terminating null, so the buffer can be
// returned as a string.
std::wstring Les(const std::wstring& nokkel, const std::wstring& navn) {
    wchar_t rom[2048];
    DWORD storrelse = sizeof rom;
    if (RegGetValueW(HKEY_CURRENT_USER, nokkel.c_str(), navn.c_str(), RRF_RT_REG_SZ, nullptr, rom, &storrelse) !=
        ERROR_SUCCESS) {
        return L"<mangler>";
    }
    return rom;
}

} // namespace

// The result is ignored because the tree is usually absent, which is no error here. Starting empty
// also clears what an aborted test run left behind.
AddOnManagerRegister::AddOnManagerRegister() { RegDeleteTreeW(HKEY_CURRENT_USER, kRot); }

AddOnManagerRegister::~AddOnManagerRegister() { RegDeleteTreeW(HKEY_CURRENT_USER, kRot); }

void AddOnManagerRegister::Nullstill() { RegDeleteTreeW(HKEY_CURRENT_USER, kRot); }

// Two entries give the values "#1.", "#2." and "Include Number" = "2". Without the list the Add-On
// Manager key still exists, which is a different case from a subkey made by LagUtenBehandler.
void AddOnManagerRegister::LagVersjon(const std::wstring& undernokkel, const std::vector<std::wstring>& oppforinger,
                                      bool medListe) {
    Lag(std::wstring(kRot) + L"\\" + undernokkel + L"\\Add-On Manager");
    if (!medListe) {
        return;
    }
    Lag(Liste(undernokkel));
    for (std::size_t i = 0; i < oppforinger.size(); ++i) {
        Skriv(Liste(undernokkel), L"#" + std::to_wstring(i + 1) + L".", oppforinger[i]);
    }
    // The count is stored as text, not as a DWORD, and Antall reads it back as text.
    Skriv(Liste(undernokkel), L"Include Number", std::to_wstring(oppforinger.size()));
}

void AddOnManagerRegister::LagUtenBehandler(const std::wstring& undernokkel) {
    Lag(std::wstring(kRot) + L"\\" + undernokkel);
}

// Writes one value and leaves the count alone, so a test can make the entries and "Include Number"
// disagree.
void AddOnManagerRegister::SettVerdi(const std::wstring& undernokkel, const std::wstring& navn,
                                     const std::wstring& verdi) {
    Skriv(Liste(undernokkel), navn, verdi);
}

// Opens the key itself because Skriv writes nothing but REG_SZ.
void AddOnManagerRegister::SettDword(const std::wstring& undernokkel, const std::wstring& navn, std::uint32_t verdi) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Liste(undernokkel).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    const DWORD tall = verdi;
    EXPECT_EQ(RegSetValueExW(h, navn.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tall), sizeof tall),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

std::vector<std::wstring> AddOnManagerRegister::Verdier(const std::wstring& undernokkel) const {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Liste(undernokkel).c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) {
        return {L"<ingen liste>"};
    }
    std::vector<std::wstring> ut;
    for (DWORD i = 0;; ++i) {
        wchar_t navn[256];
        // Both lengths are in-out parameters that RegEnumValueW overwrites, so they must be set
        // afresh for each value. The name length comes back in characters, without the null.
        DWORD navnLengde = 256;
        BYTE data[4096];
        DWORD storrelse = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(h, i, navn, &navnLengde, nullptr, &type, data, &storrelse) != ERROR_SUCCESS) {
            break;
        }
        std::wstring linje = std::wstring(navn, navnLengde) + L"=";
        if (type == REG_DWORD && storrelse == sizeof(DWORD)) {
            DWORD tall = 0;
            std::memcpy(&tall, data, sizeof tall);
            linje += L"dword:" + std::to_wstring(tall);
        } else if (type == REG_SZ) {
            // REG_SZ data may be stored with or without its null, so the text is cut by byte size
            // and trailing nulls are dropped: 6 bytes "ab\0" become 3 characters, then 2.
            std::wstring tekst(reinterpret_cast<const wchar_t*>(data), storrelse / sizeof(wchar_t));
            while (!tekst.empty() && tekst.back() == L'\0') {
                tekst.pop_back();
            }
            linje += tekst;
        } else {
            linje += L"type:" + std::to_wstring(type);
        }
        ut.push_back(linje);
    }
    RegCloseKey(h);
    std::sort(ut.begin(), ut.end());
    return ut;
}

std::vector<std::wstring> AddOnManagerRegister::Oppforinger(const std::wstring& undernokkel) const {
    std::vector<std::wstring> ut;
    // A missing count reads as "<mangler>", which _wtoi turns into 0, so the result is then an
    // empty list. A count of 3 with no "#2." gives three elements, the second being the marker.
    const int antall = _wtoi(Antall(undernokkel).c_str());
    for (int i = 1; i <= antall; ++i) {
        ut.push_back(Les(Liste(undernokkel), L"#" + std::to_wstring(i) + L"."));
    }
    return ut;
}

std::wstring AddOnManagerRegister::Antall(const std::wstring& undernokkel) const {
    return Les(Liste(undernokkel), L"Include Number");
}

std::wstring Utgivelse(const std::wstring& navn) {
    return TestSupport::StandinProcess::BinFolder() + L"\\standin-utgivelser\\" + navn;
}

// The digest is looked up by file name in artefakter.json, not computed from the file's bytes.
std::string UtgivelseDigest(const std::string& navn) {
    return LesJsonStreng(TestSupport::LesFil(Utgivelse(L"artefakter.json")), navn.c_str());
}

std::string LesUtgivelse(const std::wstring& navn) {
    return TestSupport::LesFil(Utgivelse(navn));
}

void InstallerTarStandin() {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring kilde = TestSupport::StandinProcess::BinFolder() + L"\\standin-tar\\tar.exe";
    ASSERT_TRUE(CopyFileW(kilde.c_str(), (std::wstring(system, n) + L"\\tar.exe").c_str(), FALSE))
        << GetLastError();
}

void StolPaTestutgivere() {
    static std::once_flag gjort;
    // Several test suites call this. A failed ASSERT merely returns from the lambda, which still
    // counts as done, so a later call does not try again.
    std::call_once(gjort, [] {
        for (const wchar_t* navn : {L"rot-utgiver.der", L"rot-lengre.der", L"rot-annen.der"}) {
            const std::string der = LesUtgivelse(navn);
            ASSERT_FALSE(der.empty()) << Smal(navn);
            EXPECT_NO_THROW(TestSupport::StolPaRot(der)) << Smal(navn);
        }
    });
}

std::vector<std::wstring> Filer(const std::wstring& mappe) {
    std::vector<std::wstring> filer;
    std::error_code feil;
    // The error_code overloads turn a missing folder into an empty list instead of an exception.
    // Folders are listed too, marked by a trailing backslash.
    for (auto it = std::filesystem::recursive_directory_iterator(mappe, feil);
         !feil && it != std::filesystem::recursive_directory_iterator(); it.increment(feil)) {
        filer.push_back(std::filesystem::relative(it->path(), mappe).wstring() +
                        (it->is_directory() ? L"\\" : L""));
    }
    std::sort(filer.begin(), filer.end());
    return filer;
}

std::wstring Bred(const std::string& tekst) {
    return Utf8TilBredStrikt(tekst);
}

std::string Smal(const std::wstring& tekst) {
    return BredTilUtf8Strikt(tekst);
}

void SettSkrivetid(const std::wstring& sti, int sekunder) {
    // The file must exist already; the right to write attributes is enough for SetFileTime.
    HANDLE fil = CreateFileW(sti.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(fil, INVALID_HANDLE_VALUE);
    SYSTEMTIME st{2020, 1, 0, 1, 0, 0, 0, 0};
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
    // FILETIME counts steps of 100 nanoseconds, so 5 seconds add 50,000,000. The sum is done in 64
    // bits so that a carry reaches the high half.
    t.QuadPart += static_cast<ULONGLONG>(sekunder) * 10000000ULL;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    SetFileTime(fil, nullptr, nullptr, &ft);
    CloseHandle(fil);
}

} // namespace UpdaterTest
