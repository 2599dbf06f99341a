// The element builders of the native import and the command body that
// dispatches to them. Every builder runs on the host's UI thread inside the
// import's undoable command, takes the run's context, adds one to its
// created-element count per element it makes (tagged, with its map
// properties) and answers a host result code: 0 also when it only counted a
// geometry as failed, non-zero to end the import at once.
#pragma once

#include "NativeImport/Geometri.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Memoeier.hpp"

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Elements.hpp"
#include "ArchicadHost/Polygon.hpp"
#include "ArchicadHost/Types.hpp"

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What one mesh is built from.
struct Meshinndata {
    std::vector<Koordinat> ytre; // a closed ring
    std::vector<std::vector<Koordinat>> nivaalinjer;
    std::string lag;            // layer name, UTF-8
    double standardHoyde = 0.0; // for points without a height of their own
    double bunn = 0.0;          // the body's bottom, in project heights
    bool kropp = false;         // a body with a skirt down to the bottom
    API_AttributeIndex toppflate = APIInvalidAttributeIndex;
    API_AttributeIndex sideflate = APIInvalidAttributeIndex; // sides and bottom
    std::int16_t penn = 0;                                   // 0 or less: the default pens
    API_AttributeIndex linjetype = APIInvalidAttributeIndex;
    std::int16_t fyllPenn = 0; // 0 or less: absent
    API_AttributeIndex fylltype = APIInvalidAttributeIndex;
    std::vector<std::vector<Koordinat>> hull;
    const rapidjson::Value* attr = nullptr; // for the map properties
};

// One mesh; a polygon the host refuses as irregular is regularised and built
// as one mesh per regular part the host makes of it.
GSErrCode ByggMesh(Kontekst& kontekst, const Meshinndata& inn);

// The host regulariser's parts of a polygon, released on every way out.
struct Regulariserte {
    GS::Array<API_RegularizedPoly> deler;
    Regulariserte() = default;
    Regulariserte(const Regulariserte&) = delete;
    Regulariserte& operator=(const Regulariserte&) = delete;
    ~Regulariserte();
};
// Asks the host for the regular parts of the memo's polygon (with each
// vertex's ancestry); the host's result.
GSErrCode Regulariser(const API_ElementMemo& memo, Regulariserte& ut);
// Puts one regular part into the memo's coordinates, contour ends and arcs;
// the element polygon that counts them.
API_Polygon BrukDel(const API_RegularizedPoly& del, API_ElementMemo& memo);

// The buildings of one "morph" instruction: polygons grouped by their
// building number, one morph per building.
GSErrCode ByggBygninger(Kontekst& kontekst, const rapidjson::Value& geometrier, const std::string& lag);

// The terrain parts of one instruction: its geometries gathered by part
// number and role (outline, holes, level lines, spot heights), one mesh per
// part with the part's map-texture surface when the import has a texture.
GSErrCode ByggTerrengdeler(Kontekst& kontekst, const rapidjson::Value& geometrier, const std::string& lag);

// One polyline per path of a line or polygon (the outline, then each hole);
// `penn` is the instruction's pen, which the geometry's own "penn" replaces.
GSErrCode ByggPolylinjer(Kontekst& kontekst, const rapidjson::Value& geom, const rapidjson::Value& attr,
                         const std::string& lag, std::int16_t penn);
// One text at a point, labelled by the first non-empty of its label keys.
GSErrCode ByggTekst(Kontekst& kontekst, const rapidjson::Value& geom, const rapidjson::Value& attr,
                    const std::string& lag);
// One zone of a polygon with its holes, its stamp at the outline's centroid.
GSErrCode ByggSone(Kontekst& kontekst, const rapidjson::Value& geom, const rapidjson::Value& attr,
                   const std::string& lag);

// One tree of the generated tree object at a point; a column of the tree's
// height where the tree object cannot be had in this import.
GSErrCode ByggTre(Kontekst& kontekst, const rapidjson::Value& geom, const rapidjson::Value& attr,
                  const std::string& lag);
GSErrCode ByggKolonne(Kontekst& kontekst, const rapidjson::Value& geom, const rapidjson::Value& attr,
                      const std::string& lag);

// A new element of `type` from the host's defaults (its memo's too when
// `memo` is given), on the run's storey and on the layer named `lag`. A
// storey the project does not have, or a layer that cannot be had, ends the
// import with an error that names it.
GSErrCode NyttElement(Kontekst& kontekst, API_ElemTypeID type, const std::string& lag, API_Element& element,
                      API_ElementMemo* memo);

// Reports the layer named `lag` as one that cannot be had; the code that
// ends the import.
GSErrCode LagIkkeTilgjengelig(Kontekst& kontekst, const std::string& lag);

// Tags a just-created element, gives it the map properties of `attr` (none
// when null) and counts it; a tagging failure is answered.
GSErrCode MerkOgTell(Kontekst& kontekst, const API_Elem_Head& hode, const rapidjson::Value* attr);

// Creates the element, tags it and counts it. A refusal is counted as a
// failed geometry under `etikett` and answers 0 with no element made; a
// tagging failure is answered.
GSErrCode OpprettOgMerk(Kontekst& kontekst, API_Element& element, API_ElementMemo* memo, const char* etikett);

// The longest start of `tekst` (UTF-16) that fits a fixed field of `enheter`
// units with its terminating zero, never ending inside a surrogate pair.
std::wstring KuttTilFelt(const std::wstring& tekst, std::size_t enheter);

// The body of the import's undoable command: georeferencing, clean-up of
// earlier imports, layers and surfaces, then every instruction in file order.
GSErrCode Importkommando(const rapidjson::Document& byggedata, bool& georefFeilet,
                         const LinjeMottaker& hendelse, bool ryddForrige, Kontekst& kontekst);
