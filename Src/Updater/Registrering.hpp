// Archicad's Add-On Manager list in the user's registry, and the generations
// file beside the add-on. Everything runs on the updater thread, inside its
// named mutex; registry failures skip the key or entry, nothing throws.
#pragma once

#include <functional>
#include <set>
#include <string>

using Tallmengde = std::set<int>;

// The version of an Archicad subkey name: its first run of decimal digits;
// 0 when it has none (or the run does not fit in an int).
int VersjonAvNokkelnavn(const std::wstring& navn);

// The versions (> 0) of every subkey that has an "Add-On Manager" subkey.
Tallmengde InstallerteArchicadVersjoner();

// True when `adresse` is in the subkey's Include list afterwards; adds it
// after the highest entry that holds a value when it was not there, so no
// other add-on's entry is written over. A list whose "Include Number" is not
// a decimal count stored as text is left alone (logged): false.
bool RegistrerIAddOnManager(const std::wstring& undernokkel, const std::string& adresse);

// What re-pointing did to the host version's entries that name one of the
// add-on's own files in its folder.
struct Ompeking {
    int endret = 0;   // entries overwritten with the new address
    int allerede = 0; // entries that already held it
};

// Re-points the host version's entries that name an own add-on file directly
// in `tilleggsmappe` to `nyAdresse`. Other vendors' entries, entries of files
// elsewhere and other versions' subkeys are not touched.
Ompeking PekOmRegistreringer(const std::wstring& tilleggsmappe, const std::string& nyAdresse);

// Registers the newest own "*-ac<N>.apx" of the folder in every subkey of
// version N; the number of subkeys in whose list it then is.
int RegistrerForVersjon(const std::wstring& tilleggsmappe, int versjon);

// True when an Include entry of any version names the file, listed or beyond
// the count, or when a list cannot be read (it may name it).
bool ErRegistrert(const std::wstring& fil);

// The generations file "generasjoner.cfg" of the folder.
struct Generasjoner {
    Tallmengde valgt; // versions the user wants the add-on for
    Tallmengde sett;  // versions already seen installed
};
void LesGenerasjoner(const std::wstring& fil, Generasjoner& generasjoner);
Tallmengde LesTallmengde(const std::string& tekst);
std::string TallmengdeTilTekst(const Tallmengde& mengde);

// The chosen versions that are not registered yet, installed or not: their
// add-on files wait for `OppdaterGenerasjoner`.
Tallmengde VentendeGenerasjoner(const std::wstring& tilleggsmappe);

// Registers the add-on for newly installed versions that the user chose and
// records the newly installed versions as seen: a chosen one only once every
// list of it names the add-on, so that a run that could not register it
// tries again.
void OppdaterGenerasjoner(const std::wstring& tilleggsmappe);

// The Add-On Manager address of a path ("lan.flat:///" and the 8.3 short form
// with "/" and "%20"); "" when the result would not be ASCII.
std::string LagLanFlatUrl(const std::wstring& sti);
// The path of an address; "" when it is not a "lan.flat:///" address.
std::wstring LanFlatUrlTilSti(const std::string& adresse);
// The 8.3 short form of an existing path; "" when there is none.
std::wstring KortSti(const std::wstring& sti);

// Replaces the short-path query (tests: Wine makes up short names for every
// path, Windows may have none). An empty function puts the system's back.
void SettKortStiOppslag(std::function<std::wstring(const std::wstring&)> oppslag);
