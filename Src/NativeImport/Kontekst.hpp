// The state that the pieces of the native import share: the process-wide
// state (is a run in progress, is a cancel requested, the per-run caches, the
// running import's package id) and the import context `Kontekst`, one per run,
// handed by reference to the command body, the registers and every builder.
#pragma once

#include "NativeImport/Geometri.hpp"
#include "NativeImport/Ressurslogg.hpp"

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Guid.hpp"
#include "ArchicadHost/Properties.hpp"
#include "ArchicadHost/Types.hpp"

#include <rapidjson/document.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Takes one UTF-8 event line.
using LinjeMottaker = std::function<void(const std::string&)>;

// --- process-wide state of the native import --------------------------------
// Lives as long as the add-on. `importKjorer` and `avbruddOnsket` are atomic
// bytes (set and cleared by exchange, any thread); the rest belongs to the
// running import's thread.

// A native import run is in progress.
extern std::atomic<std::uint8_t> importKjorer;
// A cancel of the running import was requested; cleared at the start of each run.
extern std::atomic<std::uint8_t> avbruddOnsket;
// Found attributes by (host attribute type, UTF-8 name); emptied at both ends of a run.
extern std::map<std::pair<int, std::string>, API_AttributeIndex> attributtCache;
// The elements of one run, noted as they are made and asked about afterwards:
// a list in blocks instead of a tree node (and a GUID text) per element, and
// no copy of the whole list whenever it grows.
class Elementsett {
public:
    void insert(const API_Guid& guid) {
        guider_.push_back(guid);
        sortert_ = false;
    }
    // 1 when the element was noted, else 0 (sorts the list on the first
    // question after a change).
    std::size_t count(const API_Guid& guid) const;
    bool empty() const { return guider_.empty(); }
    // Empties the list and gives its memory back.
    void clear();

private:
    mutable std::deque<API_Guid> guider_;
    mutable bool sortert_ = true;
};

// The elements the current run created; emptied at both ends of a run.
extern Elementsett opprettedeElementer;
// The package id of the current (or last) run.
extern std::string gjeldendePakkeId;

// Whether an import runs. The bridge refuses to start an import, remove a
// map, sign out or start the uninstaller while it is true.
bool ImportKjorer();
// Asks the running import to stop; a no-op when none runs (the flag is
// cleared when a run starts). Any thread.
void BeOmAvbrudd();
// Puts all of the process-wide state above back to its state at load, so
// that tests can start from it.
void TilbakestillImporttilstand();
// Forgets that the tree part's creation failure was logged in this load.
void NullstillTremodellLogg();

// --- the import context -------------------------------------------------------

// Layers by name, found or created by this run (Registre.cpp).
struct LagRegister {
    Ressurslogg* logg = nullptr;
    std::map<std::string, API_AttributeIndex> lag;
    // Layers already usable for the run (opened, created or found open).
    std::set<API_AttributeIndex> aapnet;

    // Makes the layer usable for the run: an existing hidden or locked layer
    // is shown and unlocked, and its flags are put back by the journal after
    // the import ("layer flags"). False when it could not be read or changed.
    bool Aapne(API_AttributeIndex indeks);

    // The index of the layer named `navn` (UTF-8), found or created; an
    // existing hidden or locked layer is opened for the run (and closed again
    // by the journal). The invalid index on failure.
    API_AttributeIndex Sikre(const std::string& navn);
};

// Surfaces by name; a failed creation is remembered as the invalid index.
struct MaterialRegister {
    Ressurslogg* logg = nullptr;
    std::map<std::string, API_AttributeIndex> materialer;

    // The index of the surface named `navn`, found (used as it is) or created
    // with the colour and transparency (percent); the invalid index on failure.
    API_AttributeIndex Sikre(const char* navn, double rod, double gronn, double bla,
                             std::int16_t transparens);
};

// The map texture of the run.
struct Teksturtilstand {
    bool klar = false;
    std::string navn; // the image's name in the library
    std::string forventetSha256;
    std::string sti; // UTF-8 path of the copy in the embedded library
    double bredde = 0.0;
    double dybde = 0.0;
    // Textured surfaces already made, by part number.
    std::map<int, API_AttributeIndex> flater;
};

// Properties and classification of the run's elements (Egenskaper.cpp).
struct SkarvlinEgenskaper {
    Ressurslogg* logg = nullptr;
    bool klar = false;
    bool feilet = false;
    API_Guid klassifikasjonspost;
    std::int32_t antallSatt = 0;
    std::int32_t antallFeilet = 0;
    GS::Array<API_PropertyDefinition> definisjoner;
    // The value lists handed to the host, one for each set of facts an
    // element can carry (bit i for the i-th fact), kept between elements so
    // that the definitions in them are copied once, not for every element.
    // Emptied when a definition changes.
    std::vector<GS::Array<API_Property>> verdilister;
    // The element's classification items, read into the same buffer each time.
    GS::Array<GS::Pair<API_Guid, API_Guid>> poster;

    // Writes the map facts of `attr` (an "attr" object of the build data)
    // onto the element; failures show in `feilet` and `antallFeilet`.
    void SettKartegenskaper(const API_Guid& element, const rapidjson::Value& attr);
    // The group and the five definitions; true when ready.
    bool SikreDefinisjoner();
    // The definitions made available for every classification item of the
    // element (an unclassified element gets the map classification first).
    void SikreTilgjengelighet(const API_Guid& element);
    // Gives the element the map classification item; true when the host took it.
    bool KlassifiserUklassifisert(const API_Guid& element);
};

inline constexpr int kAntallStandardflater = 11;

// The standard surfaces' slots, in the order of their table.
enum Standardflate : int {
    kFlateHvit = 0,
    kFlateTakflate,
    kFlateBark,
    kFlateLov,
    kFlateLov2,
    kFlateLov3,
    kFlateTerreng,
    kFlateJord,
    kFlateAsfalt,
    kFlateAsfaltLys,
    kFlateVann,
};

class Kontekst {
public:
    Kontekst();
    Kontekst(const Kontekst&) = delete;
    Kontekst& operator=(const Kontekst&) = delete;

    // The cancel check: false while no cancel is requested; otherwise emits
    // the "avbrutt_import" error through the run's sink and answers true (and
    // keeps answering true: the request stays set). Never throws. The caller
    // then ends the undoable command with the host's cancel code 0x81060003.
    bool Avbrutt();

    // The generated tree object's library index (1 or more), made or found
    // at the first call of the run; -1 when it cannot be had, and then the
    // run's trees become columns. Later calls ask the host nothing.
    std::int32_t SikreTremodell();
    // Makes sure of the eleven standard surfaces (Registre.cpp), fills their
    // slots and clears the texture state; true when all eleven are there.
    bool SikreStandardflater();
    // The slot of a standard surface by its number in kStandardflater.
    API_AttributeIndex Standardflate(int nummer) const {
        return standardflater[static_cast<std::size_t>(nummer)];
    }

    Ressurslogg logg;
    std::int16_t etasjeIndeks = 0;
    double etasjeNivaa = 0.0;
    // The storey was found among the project's (checked before the first element).
    bool etasjeBekreftet = false;
    API_AttributeIndex heltrukkenLinjetype = APIInvalidAttributeIndex;
    LagRegister lag;
    MaterialRegister materialer;
    std::array<API_AttributeIndex, kAntallStandardflater> standardflater{};
    Teksturtilstand tekstur;
    // The folder of the build-data file; texture files are resolved inside it.
    std::wstring byggedataMappe;
    // 0 until the generated tree object is first needed; -1 while (or after)
    // a failed attempt; else the library part's index.
    std::int32_t treDelIndeks = 0;
    // The run's gated sink; every event of a builder goes through it.
    const LinjeMottaker* hendelse = nullptr;
    std::int32_t antallOpprettet = 0;
    std::int32_t antallHoppetOver = 0;
    std::string gjeldendeTema;
    std::int32_t gjeldendeGeometri = -1;
    // Failure texts already logged (a kind of failure is logged once per run).
    std::set<std::string> loggetFeil;
    SkarvlinEgenskaper egenskaper;
    // Seconds per phase, filled by FaseTidtaker.
    std::map<std::string, double> fasetider;
    // Lists the mesh builders fill once per element, kept for the next one
    // with their memory: a polygon's outline as read, and a ring and a level
    // line without repeated points.
    std::vector<Koordinat> meshYtre;
    std::vector<Koordinat> meshRing;
    std::vector<Koordinat> meshLinje;
};
