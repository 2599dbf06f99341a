// The native import run: from a build-data file to native elements of the
// open project in one undoable host command, with its after-work and exactly
// one final event.
#pragma once

#include "ArchicadHost/Types.hpp"
#include "NativeImport/Byggere.hpp"
#include "NativeImport/Kontekst.hpp"

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The caller's choices for the views and layer combinations of an import.
struct Visningsvalg {
    bool lag3dVisning = false;
    bool lag2dVisning = false;
    std::string lagkombinasjoner; // the panel's JSON text, passed on unread
};

struct Lagkombinasjonsresultat {
    std::vector<std::string> vistI; // combinations that now show the imported layers
    std::int32_t renset = 0;        // combinations cleaned
};

struct Visningsresultat {
    std::string modus; // "opprettet", "gjenbrukt" or "feilet"
    GSErrCode kode = NoError;
};

// Where the run hands over to work that lives in other pieces of the native
// import: the command body and the after-work. Each is called at its one
// place in the run; an empty entry counts as that step failing (the
// layer-combination step, which cannot fail, as finding nothing; the usage
// event writer as writing nothing; the digest as hashing nothing).
struct Importsteg {
    // The body of the undoable command; returns the host result.
    std::function<GSErrCode(const rapidjson::Document& byggedata, bool& georefFeilet,
                            const LinjeMottaker& hendelse, bool ryddForrige, Kontekst& kontekst)>
        kommando;
    std::function<Lagkombinasjonsresultat(const std::string& valg)> lagkombinasjoner;
    std::function<Visningsresultat(bool is3D)> visning;
    // Writes the verification file of the import; false on failure.
    std::function<bool(const std::string& pakkeId, const rapidjson::Document& byggedata, std::int32_t antall)>
        fasit;
    // One usage event (type, outcome, error code).
    std::function<void(const std::string& type, const std::string& utfall, const std::string& feilkode)>
        bruksHendelse;
    // SHA-256 text of a file read through a standard stream, "" on failure
    // or past `grense` bytes.
    std::function<std::string(const std::wstring& sti, std::uint64_t grense)> sha256;
};

// The run's steps, process-wide; tests replace entries and put them back
// with TilbakestillImportsteg.
Importsteg& ImportSteg();
void TilbakestillImportsteg();

// Builds one event line: {"type": "TYPE"} or {"type": "TYPE", PAYLOAD}; the
// payload is a run of members already formatted.
void SendHendelse(const LinjeMottaker& mottaker, const std::string& type, const std::string& payload);
// An "error" event with its code and message: {"type": "error", "kode":
// "KODE", "melding": MELDING}; `kode` is written as it is.
void SendFeil(const LinjeMottaker& mottaker, const char* kode, const std::string& melding);

// Lets every line of one run through except the final one ("error" or
// "done"): the first final line is held and delivered last, when the run
// has reset itself; later lines are dropped.
class HendelseSluse {
public:
    explicit HendelseSluse(LinjeMottaker nedstroms);
    ~HendelseSluse();
    HendelseSluse(const HendelseSluse&) = delete;
    HendelseSluse& operator=(const HendelseSluse&) = delete;

    void Motta(const std::string& linje);
    // Delivers the held final line, once.
    void Lever();

    bool Levert() const { return levert_; }
    const std::string& Holdt() const { return holdt_; }
    // Replaces the held final line (the clean-up error).
    void Hold(std::string linje) { holdt_ = std::move(linje); }

private:
    bool levert_ = false;
    std::string holdt_;
    LinjeMottaker nedstroms_;
};

// Makes the clean-up error the held final line, carrying the line it
// replaces as its "aarsak"; what `navngitt` names (the flags of layer "X")
// is added to its message. Nothing when the gate has delivered or the list
// is empty.
void LagOppryddingsfeil(HendelseSluse& sluse, bool modellEndret, const std::vector<std::string>& ressurser,
                        const std::vector<std::string>& navngitt = {});

// {"key": 0.12, ...} in key order, two decimals, whatever the process locale.
std::string TallkartSomJson(const std::map<std::string, double>& tall);

// The end-of-run reset: no import runs, the per-run caches are empty.
void NullstillImport();

namespace SkarvlinUtforer {

// The import run. Runs on the calling thread and returns when the import,
// its after-work and its report are complete; true only when it ended with
// "done". The outcome itself is in the final event.
bool KjorFraFil(const std::wstring& byggedataSti, const LinjeMottaker& hendelse, const Visningsvalg& valg);

} // namespace SkarvlinUtforer
