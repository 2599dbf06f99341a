// Fixtures of the updater's tests: the Add-On Manager keys of the test
// prefix's registry, an add-on folder in a private place, and small files.
#pragma once

#include "support/StandinFixture.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace UpdaterTest {

// The Add-On Manager root under HKEY_CURRENT_USER, emptied when made and gone.
class AddOnManagerRegister {
public:
    AddOnManagerRegister();
    ~AddOnManagerRegister();
    AddOnManagerRegister(const AddOnManagerRegister&) = delete;
    AddOnManagerRegister& operator=(const AddOnManagerRegister&) = delete;

    // Empties the root again.
    void Nullstill();
    // Makes the subkey with its "Add-On Manager" key (and an Include list
    // holding `oppforinger` as entries 1 to n when `medListe`).
    void LagVersjon(const std::wstring& undernokkel, const std::vector<std::wstring>& oppforinger = {},
                    bool medListe = true);
    // A subkey without "Add-On Manager" (an Archicad that is not installed).
    void LagUtenBehandler(const std::wstring& undernokkel);
    void SettVerdi(const std::wstring& undernokkel, const std::wstring& navn, const std::wstring& verdi);
    void SettDword(const std::wstring& undernokkel, const std::wstring& navn, std::uint32_t verdi);
    // Every value of the Include list, sorted by name, as "name=text" for
    // text values and "name=dword:n" for numbers ("<ingen liste>" without a
    // list).
    std::vector<std::wstring> Verdier(const std::wstring& undernokkel) const;
    // The Include list's entries 1 to "Include Number" ("<mangler>" for a
    // missing one) and the count text.
    std::vector<std::wstring> Oppforinger(const std::wstring& undernokkel) const;
    std::wstring Antall(const std::wstring& undernokkel) const;
};

// The signed test release files (bin/standin-utgivelser) and their digests.
std::wstring Utgivelse(const std::wstring& navn);
std::string UtgivelseDigest(const std::string& navn);
std::string LesUtgivelse(const std::wstring& navn);

// Puts the stand-in tar.exe where the add-on looks for the system's one.
void InstallerTarStandin();

// Puts the test releases' signing certificates ("rot-*.der") into the test
// prefix's CurrentUser Root store, so that their chains end in a trusted
// root as a real publisher's do (once per process; the prefix keeps them).
void StolPaTestutgivere();

// The paths of every file below `mappe`, relative to it, sorted.
std::vector<std::wstring> Filer(const std::wstring& mappe);

std::wstring Bred(const std::string& tekst);
std::string Smal(const std::wstring& tekst);
// Sets the file's last-write time to `sekunder` after 2020-01-01.
void SettSkrivetid(const std::wstring& sti, int sekunder);

} // namespace UpdaterTest
