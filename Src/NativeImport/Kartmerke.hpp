// The map tag in each imported element's user data, the scan for the maps
// present in the project, the clean-up of earlier imports and the removal of
// one map. Host's UI thread only.
#pragma once

#include "NativeImport/Kontekst.hpp"

#include "ArchicadHost/Elements.hpp"

#include <cstdint>
#include <set>
#include <string>

// The element kinds whose tags the scans read, in scan order.
inline constexpr API_ElemTypeID kSkannedeTyper[] = {API_MeshID,   API_PolyLineID, API_TextID,  API_ColumnID,
                                                    API_ObjectID, API_SlabID,     API_MorphID, API_ZoneID};

// The result of removing one map.
struct FjernResultat {
    std::int32_t elementer = 0; // elements deleted
    std::int32_t lag = 0;       // own layers deleted
    std::int32_t visninger = 0; // saved views deleted
    bool tomt = false;          // no tagged element left
    // What the user must know of a removal that did not complete (a layer
    // whose flags could not be put back), in English; empty otherwise.
    std::string feil;
};

// Writes the tag with `gjeldendePakkeId` onto a just-created element and
// notes the element as created by the run; the host's result.
GSErrCode MerkElement(const API_Elem_Head& hode);
// True when the element carries a valid tag; its package id into `pakkeId`.
bool LesKartmerke(const API_Elem_Head& hode, std::string* pakkeId);
// The packages present (ids in byte order), and whether any element carries
// a tag without an id. False (and nothing found) when the floor plan could
// not be made current or an element list, header or user data could not be
// read; the current database is the same afterwards.
bool FinnImporterteKart(std::set<std::string>& ider, bool& umerkede);
// Deletes, in one host call, every tagged element of the current database
// whose id is in `ider`; the count, or -1 when the deletion failed or the
// scan could not read an element list, header or user data (which read is
// logged). The layers of the elements to delete are first made usable
// through `lag` (none when null). A non-zero count is reported through
// `hendelse` as an "info" event.
std::int32_t RyddForrigeImport(const std::set<std::string>& ider, const LinjeMottaker& hendelse,
                               LagRegister* lag);

namespace SkarvlinUtforer {

// Removes one map: its elements as one undoable step (its hidden or locked
// layers opened for it and closed again afterwards), then the own layers no
// element lies on any more and, when no map is left, the map's saved views.
// False when the removal did not complete (see `feil`).
bool FjernKart(const std::string& pakkeId, FjernResultat& resultat);

} // namespace SkarvlinUtforer
