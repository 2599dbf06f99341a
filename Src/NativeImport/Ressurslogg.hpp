// The rollback journal of an import run. The host undoes the element changes
// of a failed undoable command by itself; everything else an import changes
// (attributes, embedded-library items, property groups and definitions,
// classification systems and items, changed attribute settings) is recorded
// here with an undo action, and the journal runs those actions newest first.
//
// Used only on the thread of the run that owns it.
#pragma once

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Guid.hpp"
#include "ArchicadHost/Location.hpp"
#include "ArchicadHost/Properties.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One change outside the host's undo.
struct Ressurspost {
    // The resource's name as reported ("layer flags", "new layer", ...).
    std::string etikett;
    // True: undone, or nothing left to undo.
    std::function<bool()> angre;
    // True: the action runs also after a successful import.
    bool etterImport = false;
    // What the entry concerns, in words a user can find in the project (the
    // flags of layer "X"); empty when the label says it all.
    std::string gjelder;
};

// What a run of the journal could not undo.
struct Kompensasjonsfeil {
    // The failed entries' labels, in the order the failures happened.
    std::vector<std::string> etiketter;
    // What the failed entries concern, for those that say (same order).
    std::vector<std::string> gjelder;
};

class Ressurslogg {
public:
    void Registrer(std::string etikett, std::function<bool()> angre, bool etterImport,
                   std::string gjelder = {});

    // Runs, newest first, every entry (bareEtterImport false) or only the
    // after-import entries (true); an action that fails or throws adds its
    // label (and what it concerns) to the answer and the walk goes on.
    // Empties the journal, run or not.
    Kompensasjonsfeil KjorKompensasjoner(bool bareEtterImport);

    const std::vector<Ressurspost>& Poster() const { return poster_; }

private:
    std::vector<Ressurspost> poster_;
};

// Runs the journal exactly once per import: explicitly after the undoable
// command, or when it goes (an exception left the run first).
class RessursTransaksjon {
public:
    using Feilmottaker = std::function<void(const Kompensasjonsfeil&)>;

    // `importLyktes` is read when the journal runs: after a successful import
    // only the after-import entries run. `vedFeil` gets the failures.
    RessursTransaksjon(Ressurslogg& logg, const bool* importLyktes, Feilmottaker vedFeil);
    ~RessursTransaksjon();
    RessursTransaksjon(const RessursTransaksjon&) = delete;
    RessursTransaksjon& operator=(const RessursTransaksjon&) = delete;

    // The failures the first time (after calling the failure receiver when
    // there are any), none on every later call.
    Kompensasjonsfeil Kompenser();
    bool HarKjort() const { return kjort_; }

private:
    Ressurslogg* logg_;
    const bool* importLyktes_;
    Feilmottaker vedFeil_;
    bool kjort_ = false;
};

// Adds the time between its construction and Avslutt to a phase's entry.
class FaseTidtaker {
public:
    FaseTidtaker(std::map<std::string, double>& tider, std::string fase);
    // Adds the elapsed seconds to the phase (an entry timed twice accumulates);
    // only the first call counts.
    void Avslutt();

private:
    std::map<std::string, double>* tider_;
    std::string fase_;
    std::chrono::steady_clock::time_point start_;
    bool avsluttet_ = false;
};

// Undo actions for the journal's kinds of entries. Each holds copies of what
// it needs and nothing of the run. An object the host no longer knows
// (0x81060065) counts as undone.
namespace Angring {

// "layer flags": read the layer again, put back its saved flags, write it.
// A failure is logged with the layer's name.
std::function<bool()> Lagflagg(API_AttributeIndex lag, GSFlags lagredeFlagg, std::string navn = {});
// The entry's `gjelder` for the flags of the layer named `navn` (UTF-8).
std::string LagflaggGjelder(const std::string& navn);
// "texture folder": delete the embedded-library folder (silently, files not
// kept); when `beholdHvis` is given and the folder holds a file of that name,
// the folder stays and the action counts as done.
std::function<bool()> Biblioteksmappe(IO::Location mappe, std::wstring beholdHvis = {});
// "embedded texture": delete the library file unless it is already gone.
std::function<bool()> Biblioteksfil(IO::Location fil);
// "property group", "property definition": delete what was created.
std::function<bool()> Egenskapsgruppe(API_Guid gruppe);
std::function<bool()> Egenskapsdefinisjon(API_Guid definisjon);
// "property availability": put the definition back as saved before the change.
std::function<bool()> Tilgjengelighet(API_PropertyDefinition lagret);
// "map classification system", "map classification item".
std::function<bool()> Klassifikasjonssystem(API_Guid system);
std::function<bool()> Klassifikasjonspost(API_Guid post);

} // namespace Angring
