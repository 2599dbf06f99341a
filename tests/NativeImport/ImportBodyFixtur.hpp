// Whole imports with the production steps: build data made from small pieces,
// the run through KjorFraFil, and readers of what the stand-in project holds
// afterwards. Only the verification file is observed in place of its writer,
// which another piece of the import provides.
#pragma once

#include "NativeImport/SkarvlinUtforer.hpp"
#include "support/ProjectState.hpp"
#include "support/StandinFixture.hpp"

#include <string>
#include <vector>

namespace ImportTest {

// A closed 10 m square, the outline most cases build from.
inline constexpr const char* kKvadrat = "[[0,0],[10,0],[10,10],[0,10],[0,0]]";

// One geometry: its "attr" object text, the outer ring and optionally the holes.
std::string Geometri(const std::string& attr, const std::string& ytre, const std::string& hull = "");
// One instruction with its geometries (texts from Geometri or written out).
std::string Instruksjon(const std::string& native, const std::string& rolle, const std::string& tema,
                        const std::string& lag, const std::vector<std::string>& geometrier);
// A whole build-data text for the package; `ekstra` holds root members that
// replace the defaults ("rydd_forrige": false, "erstatt_ids": [], "lag_navn": []);
// `georef` true asks for the project's georeferencing to be written.
std::string Dokument(const std::string& pakke, const std::vector<std::string>& instruksjoner,
                     const std::string& ekstra = "", bool georef = false);

// One host call that answers an error, and the final event the import then ends with.
struct FeilendeKall {
    const char* kall;
    int nte;              // which call of that name, from 1
    const char* kode;
    const char* melding; // the start of the final event's message
};

class Byggeimport : public TestSupport::StandinTest {
protected:
    Byggeimport();
    ~Byggeimport() override;

    // Runs the import of `dokument`; the events go to Linjer().
    bool Kjor(const std::string& dokument);
    // Runs the import of `dokument` with the call failing: it must end with
    // that one error, the project as it was and every host allocation back.
    void KjorMedFeil(const std::string& dokument, const FeilendeKall& sak);
    // The host's table handed to the glue again (after host().Reset()).
    void FyllTabell();
    // A fresh project: the host reset, its table handed to the glue again
    // and the import's process-wide state reset.
    void NyttProsjekt();

    const std::vector<std::string>& Linjer() const { return linjer_; }
    const std::string& Siste() const;
    int Endelige() const;

    // An element of `type` tagged with `pakke`, put straight into the current
    // database (no host call); `merke` false leaves it untagged.
    API_Guid MerketElement(const std::string& pakke, API_AttributeIndex lag = 1,
                           API_ElemTypeID type = API_MeshID, bool merke = true);

    // The floor plan's elements, in creation order.
    std::vector<const Standin::StoredElement*> Elementer();
    const Standin::StoredAttribute* FinnAttributtIProsjekt(API_AttrTypeID type, const std::string& navn);
    std::string Navn(API_AttrTypeID type, API_AttributeIndex indeks);
    std::string Lagnavn(API_AttributeIndex i) { return Navn(API_LayerID, i); }
    std::string Flatenavn(API_AttributeIndex i) { return Navn(API_MaterialID, i); }
    std::string Linjetypenavn(API_AttributeIndex i) { return Navn(API_LinetypeID, i); }
    std::string Fyllnavn(API_AttributeIndex i) { return Navn(API_FilltypeID, i); }
    // The element's value of the map property `navn`, "" when it has none.
    std::string Egenskap(const Standin::StoredElement& element, const std::string& navn);
    std::string Klassifikasjonsid(const API_Guid& post);

    TestSupport::TempMappe mappe_;
    std::vector<std::string> linjer_;
    std::string fasitPakke_;
    std::int32_t fasitAntall_ = -1;
};

} // namespace ImportTest
