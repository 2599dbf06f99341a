// The stand-in host's model of the open project: databases with their
// elements, attributes, georeferencing, stories, navigator items, the embedded
// library, property groups and definitions, classification systems and the
// undo history.
//
// `ProjectState` is everything a whole-project comparison looks at: two
// states compare equal exactly when a test could not tell the projects apart
// through the host calls. The running counters for new identifiers are kept
// apart on purpose, so that a rolled-back command (which used up identifiers)
// still leaves a project equal to the one before.
#pragma once

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Database.hpp"
#include "ArchicadHost/Elements.hpp"
#include "ArchicadHost/FuncTable.hpp"
#include "ArchicadHost/Georeferencing.hpp"
#include "ArchicadHost/LibraryParts.hpp"
#include "ArchicadHost/Navigator.hpp"
#include "ArchicadHost/Polygon.hpp"
#include "ArchicadHost/Properties.hpp"
#include "ArchicadHost/View.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Standin {

// An element's user data as the host keeps it (the bytes, not a handle).
struct StoredUserData {
    Int32 dataVersion = 0;
    Int16 platformSign = 0;
    std::string bytes;
    bool operator==(const StoredUserData&) const = default;
};

struct StoredElement {
    API_Element element;
    API_ElementMemo memo;
    StoredUserData userData;
    // Property values by definition GUID text.
    std::map<std::string, API_Property> properties;
    // (system GUID, item GUID), one per system.
    std::vector<GS::Pair<API_Guid, API_Guid>> classifications;
    bool operator==(const StoredElement&) const = default;
};

struct StoredDatabase {
    API_DatabaseInfo info;
    // In creation order, which is the host's listing order.
    std::vector<StoredElement> elements;
    bool operator==(const StoredDatabase&) const = default;
};

struct StoredAttribute {
    API_AttrTypeID typeID = API_ZombieAttrID;
    API_AttributeIndex index = APIInvalidAttributeIndex;
    GS::UniString name;
    GSFlags flags = 0;
    API_Guid guid;
    bool deleted = false;
    API_MaterialType material;
    API_LinetypeType linetype;
    API_FilltypeType filltype;
    API_LayerType layer;
    API_LayerCombType layerComb;
    // A layer combination's status table, keyed by layer index (see
    // Attributes.hpp); the areas in LayerCombinations.cpp keep it.
    GS::Array<API_LayerStat> layerStats;
    // A pen's colour and width; a dashed line type's items; a pen table's
    // pens (none: the table has no pen list). AttributeDefinitions.cpp keeps them.
    API_PenType pen;
    GS::Array<API_LinetypeItem> dashItems;
    std::optional<GS::Array<API_PenType>> penList;
    bool operator==(const StoredAttribute&) const = default;
};

struct GeorefState {
    API_GeoLocation geoLocation;
    API_Coord virtualOffset;
    bool surveyPointLocked = false;
    bool operator==(const GeorefState&) const = default;
};

struct LibraryItem {
    bool folder = false;
    std::string content; // the bytes of a file
    bool operator==(const LibraryItem&) const = default;
};

// A library part the host knows: a saved part or a registered file.
struct StoredLibPart {
    Int32 index = 0;
    API_LibTypeID typeID = APILib_ZombieID;
    GS::UniString name;
    std::wstring file; // full path of the part's file
    std::string parentUnID;
    bool isPlaceable = false;
    bool isTemplate = false;
    double a = 0.0;
    double b = 0.0;
    // The sections in the order written: code, sub-identifier, bytes.
    struct Section {
        std::uint32_t code = 0;
        Int16 subIdent = 0;
        std::string bytes;
        bool operator==(const Section&) const = default;
    };
    std::vector<Section> sections;
    std::vector<API_AddParType> params;
    bool operator==(const StoredLibPart&) const = default;
};

struct LibraryState {
    // The embedded library's folder. Paths at or below it live only in this
    // model (never on disk); the file layer reads them from here.
    std::wstring root;
    // Folders and files below the root by full path (case as created).
    std::map<std::wstring, LibraryItem> items;
    // Saved parts and registered files, by index order. A part whose file is
    // deleted from the library is gone with it.
    std::vector<StoredLibPart> parts;
    // Whether saving a part may replace one of the same name; the add-on
    // allows it only around a creation, so it is part of the compared state.
    bool overwriteAllowed = false;
    bool operator==(const LibraryState&) const = default;
};

struct StoredClassificationItem {
    API_ClassificationItem item;
    API_Guid systemGuid;
    API_Guid parentGuid; // null at the root
    bool operator==(const StoredClassificationItem&) const = default;
};

struct ClassificationState {
    std::vector<API_ClassificationSystem> systems;
    // In order within each system and parent.
    std::vector<StoredClassificationItem> items;
    bool operator==(const ClassificationState&) const = default;
};

struct PropertyState {
    std::vector<API_PropertyGroup> groups;
    std::vector<API_PropertyDefinition> definitions;
    bool operator==(const PropertyState&) const = default;
};

// --- navigator, views and the project's file --------------------------------
// (kept by the areas in Navigator.cpp and Views.cpp)

// One navigator item with its place in its map's tree and, for a saved view,
// its view settings.
struct StoredNavigatorItem : API_NavigatorItem {
    StoredNavigatorItem() = default;
    // An item put straight into the model hangs under its map's root.
    StoredNavigatorItem(const API_NavigatorItem& item) : API_NavigatorItem(item) {}
    API_Guid parent; // null: directly under the map's root (and for the roots)
    API_NavigatorView view;
    bool operator==(const StoredNavigatorItem&) const = default;
};

struct ProjectFileState {
    bool untitled = true;
    std::wstring path; // the saved project's file; empty while untitled
    bool operator==(const ProjectFileState&) const = default;
};

// Drawing settings of the current view.
struct DrawingState {
    double scale = 100.0; // 1:100
    bool operator==(const DrawingState&) const = default;
};

struct ProjectState {
    std::vector<StoredDatabase> databases; // the floor plan first
    std::size_t currentDatabase = 0;
    // Per attribute type, index i at position i - 1.
    std::map<Int32, std::vector<StoredAttribute>> attributes;
    GeorefState georef;
    API_StoryInfo stories;
    // Every item of every map, the roots included, in creation order.
    std::vector<StoredNavigatorItem> navigator;
    // The root item of each map (1, 2, 3).
    std::map<Int32, API_Guid> navigatorRoots;
    // The 3D window's projection, saved with the project.
    API_3DProjectionInfo projection;
    ProjectFileState file;
    LibraryState library;
    PropertyState properties;
    ClassificationState classification;
    // Default elements by type; a type without an entry starts from a
    // default-constructed element on layer 1.
    std::map<Int32, API_Element> defaults;
    // The names of the undo steps of successful commands, oldest first.
    std::vector<std::string> undoSteps;
    DrawingState drawing;
    bool operator==(const ProjectState&) const = default;
};

class Project : public ProjectState {
public:
    Project() { Reset(); }

    // A fresh project: a floor plan and a section database, both empty; line
    // types (the first one solid), fills, surfaces, one layer and a layer
    // combination; stories 0 and 1; the project map with one story item per
    // story and one perspective; an empty embedded library; no properties or
    // classifications; georeferencing at its zero values.
    void Reset();

    // The state alone (what whole-project comparisons look at).
    ProjectState State() const { return static_cast<const ProjectState&>(*this); }
    // The first area in which `a` and `b` differ ("elements", "attributes",
    // "georef", ...), empty when they are equal: the whole-project comparison
    // of tests. Deleted attributes do not count (an attribute created and
    // deleted again leaves the project as it was).
    static std::string FirstDifference(const ProjectState& a, const ProjectState& b);
    // The model as compact JSON text (the stand-in program's "dump_model").
    std::string DumpJson() const;
    // The floor plan as an SVG picture: mesh outlines with their holes, morph
    // footprints, polylines, zones, texts, objects and columns, each coloured
    // by its layer (PlanDrawing.cpp).
    std::string FloorPlanSvg() const;

    // --- helpers of the areas -------------------------------------------
    StoredDatabase& CurrentDatabase() { return databases[currentDatabase]; }
    StoredElement* FindElement(const API_Guid& guid);
    StoredAttribute* FindAttribute(Int32 type, API_AttributeIndex index);
    // A new GUID, deterministic: the n-th GUID of a fresh project is always the same.
    API_Guid NewGuid();
    bool InCommand() const { return commandDepth_ > 0; }

    // The fresh project's navigator (maps, story items, one perspective) and
    // 3D projection; Reset calls it.
    void ResetNavigator();
    // A saved view under the root of view map `mapId`, put straight into the
    // model (tests); answers its GUID.
    API_Guid AddSavedViewDirect(Int32 mapId, Int32 itemType, const GS::UniString& name);
    StoredNavigatorItem* FindNavigatorItem(const API_Guid& guid);

    // Test conveniences that change the model directly (no host call, no log).
    API_AttributeIndex AddAttribute(API_AttrTypeID type, const std::string& nameUtf8, GSFlags flags = 0);
    API_Guid AddElementDirect(API_ElemTypeID type, Int16 floorInd = 0);

    // Runs an undoable command (the host side of ACAPI_CallUndoableCommand).
    GSErrCode RunUndoable(const GS::UniString& undoString, const std::function<GSErrCode()>& command);
    // When set, the answer of a top-level command whose body succeeded: its
    // changes stay and its undo step is recorded, but the caller is told this
    // code (the real host answers 0x810600E2 for some completed commands).
    // Cleared by Reset.
    std::optional<GSErrCode> answerAfterSuccess;

private:
    struct UndoSnapshot {
        std::vector<StoredDatabase> databases;
        GeorefState georef;
    };
    void Restore(const UndoSnapshot& snapshot);

    int commandDepth_ = 0;
    std::uint32_t guidCounter_ = 0;
    // Where each element of the current database was last seen. A hint only:
    // every hit is checked, and a miss rebuilds it, so direct edits of
    // `databases` can never make a lookup wrong.
    std::map<std::string, std::size_t> positions_;
    std::size_t positionsDatabase_ = static_cast<std::size_t>(-1);
};

// The polygon rule of element creation (see Elements.hpp): 0 when the host
// takes the element's polygon, else APIERR_BADPOLY or APIERR_IRREGULARPOLY.
GSErrCode CheckElementPolygon(const API_Element& element, const API_ElementMemo* memo);
// The body rule of morph creation and of finishing a body (see Body.hpp).
GSErrCode CheckMorphBody(const API_MorphBody& body);
// The host's polygon regulariser (Regularizer.cpp): the regular polygons
// that cover the area of `input`, appended to `results` with their vertex
// ancestry; none when nothing of it has an area.
GSErrCode RegularizePolygon(const API_RegularizedPoly& input, GS::Array<API_RegularizedPoly>& results);
// The rules of creating texts, zones, columns and objects (see Elements.hpp;
// ElementKinds.cpp): 0 when the host takes the element.
GSErrCode CheckElementKind(const API_Element& element, const API_ElementMemo* memo);

// Test conveniences for pens and line types (AttributeDefinitions.cpp):
// a new pen at the next index, and a line type made dashed with `items`.
API_AttributeIndex AddPen(Project& project, const API_RGBColor& rgb, double width);
void SetDashes(Project& project, API_AttributeIndex lineType, const GS::Array<API_LinetypeItem>& items);

namespace Areas {
// Fills the slots of every kind of call the project model serves.
void FillProject(ArchicadHost::FuncTable& table);
void FillElements(ArchicadHost::FuncTable& table);
void FillAttributes(ArchicadHost::FuncTable& table);
void FillGeoreferencing(ArchicadHost::FuncTable& table);
void FillLibrary(ArchicadHost::FuncTable& table);
// Whether the embedded library holds a file registered as a picture at `path`
// (what a surface's texture needs to show).
bool LibraryHasPicture(const std::wstring& path);
// The library part with that index whose file is in the library, or null.
const StoredLibPart* LibraryPartByIndex(Int32 index);
void FillPropertiesAndClassification(ArchicadHost::FuncTable& table);
void FillNavigator(ArchicadHost::FuncTable& table);
// The drawing scale query (ElementKinds.cpp).
void FillDrawing(ArchicadHost::FuncTable& table);
void FillRequests(ArchicadHost::FuncTable& table);
} // namespace Areas

} // namespace Standin
