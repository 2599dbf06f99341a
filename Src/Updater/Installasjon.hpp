// The file work of an update run: checking downloads, unpacking the engine
// into its release folder, placing the new add-on file with its engine
// configuration beside the running one, and tidying the add-on folder. No
// file that is in use is replaced: each release gets new names. Everything
// here runs on the updater thread (tests call it on theirs).
#pragma once

#include "NativeImport/Sha256.hpp"
#include "Shared/Http.hpp"
#include "Updater/Registrering.hpp"
#include "Updater/Versjon.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The most bytes that a downloaded add-on file and engine package may have:
// the download stops there, and the installation hashes no more of the file.
constexpr std::size_t kMaksTilleggBytes = 33554432;
constexpr std::size_t kMaksMotorBytes = 314572800;

// The full path of the module that holds this code.
std::wstring EgenModulsti();

// The part of a path before its last backslash; the whole path without one.
std::wstring Mappe(const std::wstring& sti);

// The code signature of the file is valid and its signer's certificate name
// is exactly `utgiver` (by default the publisher fixed at build time).
bool SjekkSignatur(const std::wstring& fil, const std::wstring& utgiver);
bool SjekkSignatur(const std::wstring& fil);
const std::wstring& ForventetUtgiver();

// Unpacks the ZIP file into `mappe` with the system's tar.exe; false when it
// cannot be started, fails, has not ended after `fristMs`, or `stopp` is set
// while it runs (it is then killed).
bool PakkUtMedTar(const std::wstring& zip, const std::wstring& mappe, std::uint32_t fristMs = 120000,
                  const std::atomic<bool>* stopp = nullptr);

// "SkarvlinVert.exe" at the top of the folder or in one folder below it; ""
// when there is none.
std::wstring FinnMotorExe(const std::wstring& mappe);

// Removes a folder with everything in it; errors are ignored.
void SlettMappe(const std::wstring& mappe);

// The points at which an update run reads its stop request; a test hook sees
// each before it is read.
enum class Stoppunkt {
    Start,
    EtterVersjonssvar,
    FoerTilleggsnedlasting,
    FoerMotornedlasting,
    FoerFlytting,
    EtterMotorsjekk,
    EtterTillegg,
};

// The run's stop request as the steps see it.
struct Stopp {
    const std::atomic<bool>& flagg;
    std::function<void(Stoppunkt)> vedSjekk; // tests; may be empty
    HttpAvbrudd* avbrudd = nullptr;           // breaks off the run's requests at a stop

    bool Onsket(Stoppunkt punkt) const {
        if (vedSjekk) {
            vedSjekk(punkt);
        }
        return flagg.load();
    }
};

// Fetches an artefact (a "/" address behind `baseUrl`) with at most `grense`
// bytes; true when status 200 brought a non-empty body whose SHA-256 is the
// artefact's. No request when stop is asked for at `punkt`.
bool HentArtefakt(const std::string& baseUrl, const Artefakt& artefakt, std::size_t grense, HttpSvar& svar,
                  const Stopp& stopp, Stoppunkt punkt);

// The release folder of an engine artefact under the engine root.
std::wstring Utgivelsesmappe(const std::wstring& motorRot, const Artefakt& motor);

enum class Motorutfall {
    Klar,             // the engine program is in the release folder and signed
    UtpakkingFeilet,  // "Motor extraction failed."
    KontrollFeilet,   // "Motor verification failed."
    Mangler,          // no engine program after the rename (detail unchanged)
};

// Installs the downloaded engine package `zip` into its release folder. The
// package is hashed again and its entries checked before anything is
// unpacked; a release folder that is already there is reused only when it
// holds exactly the package's files (else it is removed and the package
// unpacked afresh); the unpacked files are checked against the package and
// flushed before the folder gets its name. `motorExe` gets the engine
// program's path on success; `varig` tells whether a failure lies in the
// release itself (an archive refused, no engine program, a refused
// signature), so that fetching it again would fail again.
Motorutfall InstallerMotor(const std::wstring& zip, const std::wstring& motorRot, const Artefakt& motor,
                           const Stopp& stopp, std::wstring& motorExe, std::uint32_t tarFristMs = 120000,
                           bool* varig = nullptr);

enum class Tilleggsutfall {
    Klar,
    KontrollFeilet, // "Plugin verification failed."
    Feilet,         // detail unchanged
};

// What the add-on installation placed.
struct NyttTillegg {
    std::wstring apx;     // the new add-on file
    std::string adresse;  // its Add-On Manager address
};

// Checks the downloaded add-on file's signature in `arbeidsmappe`, writes it
// into the add-on folder under its release name (flushed before it gets that
// name, then hashed and checked again), writes its engine configuration and
// makes its address. A file already there with the same digest and a valid
// signature is kept as it is. On failure only files that this call created
// are deleted; `varig` tells whether the release's own file was refused.
Tilleggsutfall InstallerTillegg(const std::wstring& tilleggsmappe, const std::wstring& arbeidsmappe,
                                const Artefakt& apx, const std::string& bytes, const std::wstring& motorExe,
                                const std::string& baseUrl, const Stopp& stopp, NyttTillegg& nytt,
                                bool* varig = nullptr);

// Whether new files can be made in `mappe`: a uniquely named probe file is
// created there, written and deleted again.
bool KanSkriveI(const std::wstring& mappe);

// Deletes stale files of the add-on in its folder: its own ".tmp" files, and
// its own add-on files that are neither the running module, nor named by an
// Add-On Manager entry, nor waiting to be registered for a version in
// `behold` (each with its ".vert.cfg"). Other files are not touched.
void RyddGamle(const std::wstring& tilleggsmappe, const std::wstring& modulsti, const Tallmengde& behold = {});
