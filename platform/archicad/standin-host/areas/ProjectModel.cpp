// The project model: a fresh project, identifiers, undoable commands with
// their rollback, the polygon rule, comparison and the JSON dump.
#include "Project.hpp"

#include "ArchicadHost/Errors.hpp"
#include "PlanGeometry.hpp"
#include "StandinHost.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Standin {

void Project::Reset() {
    static_cast<ProjectState&>(*this) = ProjectState{};
    commandDepth_ = 0;
    guidCounter_ = 0;
    answerAfterSuccess.reset();
    positions_.clear();
    positionsDatabase_ = static_cast<std::size_t>(-1);

    StoredDatabase floorPlan;
    floorPlan.info.typeID = APIWind_FloorPlanID;
    databases.push_back(floorPlan);
    StoredDatabase section;
    section.info.typeID = APIWind_SectionID;
    section.info.index = 1;
    section.info.databaseUnId = NewGuid();
    databases.push_back(section);
    currentDatabase = 0;

    const API_AttributeIndex solid = AddAttribute(API_LinetypeID, "Solid Line");
    FindAttribute(API_LinetypeID, solid)->linetype.solid = true;
    SetDashes(*this, AddAttribute(API_LinetypeID, "Dashed Line"), {{0.005, 0.005}});
    SetDashes(*this, AddAttribute(API_LinetypeID, "Dotted Line"), {{0.0005, 0.0015}});
    AddAttribute(API_FilltypeID, "Empty Fill");
    FindAttribute(API_FilltypeID, AddAttribute(API_FilltypeID, "Solid Fill"))->filltype.solid = true;
    AddAttribute(API_FilltypeID, "Background Fill");
    for (const char* name : {"Generic", "Paint - White", "Glass"}) {
        StoredAttribute* surface = FindAttribute(API_MaterialID, AddAttribute(API_MaterialID, name));
        surface->material.ambientPc = 90;
        surface->material.diffusePc = 90;
        surface->material.surfaceRGB = API_RGBColor{0.8, 0.8, 0.8};
    }
    AddAttribute(API_LayerID, "Archicad Layer");
    AddAttribute(API_LayerID, "Site & Landscape");
    AddAttribute(API_LayerCombID, "All Visible");
    AddAttribute(API_PenTableID, "Model Pens", APIPenTable_Active);

    georef.geoLocation.mapAxes = API_MapAxes{1.0, 0.0, 1.0};

    stories.firstStory = 0;
    stories.lastStory = 1;
    stories.actStory = 0;
    stories.data.push_back(API_StoryType{0, 0.0, GS::UniString(L"Ground Floor")});
    stories.data.push_back(API_StoryType{1, 3.0, GS::UniString(L"Story 1")});
    ResetNavigator();

    library.root = L"C:\\StandinProject\\Embedded Library";
}

StoredElement* Project::FindElement(const API_Guid& guid) {
    auto& elements = CurrentDatabase().elements;
    // Most lookups are of the element just created.
    if (!elements.empty() && elements.back().element.header.guid == guid) {
        return &elements.back();
    }
    const std::string key(reinterpret_cast<const char*>(&guid), sizeof guid);
    auto hit = [&](std::size_t at) {
        return at < elements.size() && elements[at].element.header.guid == guid;
    };
    if (positionsDatabase_ == currentDatabase) {
        auto it = positions_.find(key);
        if (it != positions_.end() && hit(it->second)) {
            return &elements[it->second];
        }
    }
    positions_.clear();
    positionsDatabase_ = currentDatabase;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const API_Guid& g = elements[i].element.header.guid;
        positions_[std::string(reinterpret_cast<const char*>(&g), sizeof g)] = i;
    }
    auto it = positions_.find(key);
    return it != positions_.end() ? &elements[it->second] : nullptr;
}

StoredAttribute* Project::FindAttribute(Int32 type, API_AttributeIndex index) {
    auto it = attributes.find(type);
    if (it == attributes.end() || index < 1 || static_cast<std::size_t>(index) > it->second.size()) {
        return nullptr;
    }
    return &it->second[static_cast<std::size_t>(index) - 1];
}

API_Guid Project::NewGuid() {
    ++guidCounter_;
    API_Guid guid;
    guid.data1 = guidCounter_;
    guid.data2 = 0x5C4B;
    guid.data3 = 0x4000;
    guid.data4[0] = 0x80;
    return guid;
}

API_AttributeIndex Project::AddAttribute(API_AttrTypeID type, const std::string& nameUtf8, GSFlags flags) {
    auto& list = attributes[type];
    StoredAttribute attribute;
    attribute.typeID = type;
    attribute.index = static_cast<API_AttributeIndex>(list.size() + 1);
    attribute.name = GS::UniString::FromUtf8(nameUtf8);
    attribute.flags = flags;
    attribute.guid = NewGuid();
    list.push_back(attribute);
    return attribute.index;
}

API_Guid Project::AddElementDirect(API_ElemTypeID type, Int16 floorInd) {
    StoredElement stored;
    auto known = defaults.find(type);
    if (known != defaults.end()) {
        stored.element = known->second;
    }
    stored.element.header.typeID = type;
    stored.element.header.guid = NewGuid();
    stored.element.header.floorInd = floorInd;
    stored.element.header.layer = 1;
    CurrentDatabase().elements.push_back(stored);
    return stored.element.header.guid;
}

GSErrCode Project::RunUndoable(const GS::UniString& undoString, const std::function<GSErrCode()>& command) {
    if (!command) {
        return APIERR_BADPARS;
    }
    if (commandDepth_ > 0) {
        // A nested command belongs to the outer one: one scope, one rollback.
        ++commandDepth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{commandDepth_};
        const HostClock::Pause addOnTime;
        return command();
    }
    const UndoSnapshot snapshot{databases, georef};
    commandDepth_ = 1;
    GSErrCode result = NoError;
    try {
        // The body is the add-on's time, not the host's.
        const HostClock::Pause addOnTime;
        result = command();
    } catch (...) {
        // The real host cannot take an exception through its frames: it is
        // rolled back here, answered as a failure and noted as a fault.
        Host::Instance().NoteCommandException();
        result = APIERR_GENERAL;
    }
    commandDepth_ = 0;
    if (result != NoError) {
        Restore(snapshot);
    } else {
        undoSteps.push_back(undoString.ToUtf8());
        if (answerAfterSuccess) {
            return *answerAfterSuccess;
        }
    }
    return result;
}

void Project::Restore(const UndoSnapshot& snapshot) {
    // Element changes of every database and the georeferencing go back; the
    // current database stays where the command left it, as the host's undo
    // does not switch databases.
    databases = snapshot.databases;
    georef = snapshot.georef;
}

namespace {

// The attributes a project shows: a deleted one keeps its index in the host
// (reading it answers APIERR_DELETED), but a project in which an attribute was
// created and deleted again looks the same as one in which it never was.
std::map<Int32, std::vector<StoredAttribute>> LiveAttributes(const ProjectState& state) {
    std::map<Int32, std::vector<StoredAttribute>> live;
    for (const auto& [type, list] : state.attributes) {
        for (const auto& attribute : list) {
            if (!attribute.deleted) {
                live[type].push_back(attribute);
            }
        }
    }
    return live;
}

} // namespace

std::string Project::FirstDifference(const ProjectState& a, const ProjectState& b) {
    if (a.databases.size() != b.databases.size()) {
        return "databases";
    }
    for (std::size_t i = 0; i < a.databases.size(); ++i) {
        if (!(a.databases[i].info == b.databases[i].info)) {
            return "databases";
        }
        if (!(a.databases[i].elements == b.databases[i].elements)) {
            return "elements";
        }
    }
    if (a.currentDatabase != b.currentDatabase) {
        return "current database";
    }
    if (LiveAttributes(a) != LiveAttributes(b)) {
        return "attributes";
    }
    if (!(a.georef == b.georef)) {
        return "georef";
    }
    if (!(a.stories == b.stories)) {
        return "stories";
    }
    if (a.navigator != b.navigator || a.navigatorRoots != b.navigatorRoots) {
        return "navigator";
    }
    if (!(a.projection == b.projection)) {
        return "3D projection";
    }
    if (!(a.file == b.file)) {
        return "project file";
    }
    if (!(a.library == b.library)) {
        return "library";
    }
    if (!(a.properties == b.properties)) {
        return "properties";
    }
    if (!(a.classification == b.classification)) {
        return "classification";
    }
    if (a.defaults != b.defaults) {
        return "defaults";
    }
    if (!(a.drawing == b.drawing)) {
        return "drawing";
    }
    if (a.undoSteps != b.undoSteps) {
        return "undo steps";
    }
    return "";
}

// --- the polygon rule ------------------------------------------------------

namespace {

double Cross(const API_Coord& o, const API_Coord& a, const API_Coord& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether segments p1-p2 and q1-q2 cross: the ends of each lie on opposite
// sides of the other's line, each farther from it than the margin.
bool SegmentsCross(const API_Coord& p1, const API_Coord& p2, const API_Coord& q1, const API_Coord& q2,
                   double margin) {
    const double d1 = Cross(q1, q2, p1), d2 = Cross(q1, q2, p2);
    const double d3 = Cross(p1, p2, q1), d4 = Cross(p1, p2, q2);
    return ((d1 > margin && d2 < -margin) || (d1 < -margin && d2 > margin)) &&
           ((d3 > margin && d4 < -margin) || (d3 < -margin && d4 > margin));
}

// Whether segments p1-p2 and q1-q2 share a point (touching counts).
bool SegmentsMeet(const API_Coord& p1, const API_Coord& p2, const API_Coord& q1, const API_Coord& q2) {
    if (SegmentsCross(p1, p2, q1, q2, 0.0)) {
        return true;
    }
    auto onSegment = [](const API_Coord& a, const API_Coord& b, const API_Coord& c) {
        return std::fabs(Cross(a, b, c)) < 1e-12 && std::min(a.x, b.x) - 1e-12 <= c.x &&
               c.x <= std::max(a.x, b.x) + 1e-12 && std::min(a.y, b.y) - 1e-12 <= c.y &&
               c.y <= std::max(a.y, b.y) + 1e-12;
    };
    return onSegment(q1, q2, p1) || onSegment(q1, q2, p2) || onSegment(p1, p2, q1) || onSegment(p1, p2, q2);
}

// Points first..last (inclusive, last repeats first for a closed contour).
GSErrCode CheckContour(const GS::Array<API_Coord>& c, std::size_t first, std::size_t last, bool closed) {
    const std::size_t count = last - first + 1;
    if (closed && (count < 4 || !SamePoint(c[first], c[last]))) {
        return APIERR_BADPOLY;
    }
    if (!closed && count < 2) {
        return APIERR_BADPOLY;
    }
    for (std::size_t i = first; i < last; ++i) {
        if (SamePoint(c[i], c[i + 1])) {
            return APIERR_IRREGULARPOLY;
        }
    }
    if (!closed) {
        return NoError;
    }
    if (std::fabs(TwiceSignedArea(c, first, last)) < 1e-12) {
        return APIERR_IRREGULARPOLY;
    }
    const std::size_t edges = count - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        for (std::size_t j = i + 2; j < edges; ++j) {
            if (i == 0 && j == edges - 1) {
                continue; // the first and the last edge share the closing point
            }
            if (SegmentsMeet(c[first + i], c[first + i + 1], c[first + j], c[first + j + 1])) {
                return APIERR_IRREGULARPOLY;
            }
        }
    }
    return NoError;
}

// A hole (holeFirst..holeLast) lies inside the outline (1..outlineLast):
// every hole point inside it and no hole side meeting an outline side.
bool HoleInside(const GS::Array<API_Coord>& c, std::size_t outlineLast, std::size_t holeFirst,
                std::size_t holeLast) {
    for (std::size_t i = holeFirst; i < holeLast; ++i) {
        if (!PointInside(c, 1, outlineLast, c[i])) {
            return false;
        }
        for (std::size_t j = 1; j < outlineLast; ++j) {
            if (SegmentsMeet(c[i], c[i + 1], c[j], c[j + 1])) {
                return false;
            }
        }
    }
    return true;
}

// Whether two holes (aFirst..aLast, bFirst..bLast, each closed) share area:
// sides that cross, or a side's midpoint inside the other. Holes that only
// touch at a point do not.
bool HolesOverlap(const GS::Array<API_Coord>& c, std::size_t aFirst, std::size_t aLast, std::size_t bFirst,
                  std::size_t bLast) {
    for (std::size_t i = aFirst; i < aLast; ++i) {
        for (std::size_t j = bFirst; j < bLast; ++j) {
            if (SegmentsCross(c[i], c[i + 1], c[j], c[j + 1], 1e-12)) {
                return true;
            }
        }
    }
    auto MidpointInside = [&](std::size_t first, std::size_t last, std::size_t otherFirst, std::size_t otherLast) {
        for (std::size_t i = first; i < last; ++i) {
            const API_Coord m{(c[i].x + c[i + 1].x) / 2.0, (c[i].y + c[i + 1].y) / 2.0};
            if (PointInside(c, otherFirst, otherLast, m)) {
                return true;
            }
        }
        return false;
    };
    return MidpointInside(aFirst, aLast, bFirst, bLast) || MidpointInside(bFirst, bLast, aFirst, aLast);
}

} // namespace

GSErrCode CheckElementPolygon(const API_Element& element, const API_ElementMemo* memo) {
    const API_Polygon* poly = nullptr;
    bool closed = true;
    switch (element.header.typeID) {
    case API_MeshID:
        poly = &element.mesh.poly;
        break;
    case API_SlabID:
        poly = &element.slab.poly;
        break;
    case API_ZoneID:
        poly = &element.zone.poly;
        break;
    case API_PolyLineID:
        poly = &element.polyLine.poly;
        closed = false;
        break;
    default:
        return NoError;
    }
    if (memo == nullptr || poly->nCoords < 2 || poly->nSubPolys < 1 ||
        memo->coords.size() != static_cast<std::size_t>(poly->nCoords) + 1 ||
        memo->pends.size() != static_cast<std::size_t>(poly->nSubPolys) + 1 || memo->pends[0] != 0 ||
        memo->pends.back() != poly->nCoords) {
        return APIERR_BADPOLY;
    }
    if (!closed && poly->nSubPolys != 1) {
        return APIERR_BADPOLY;
    }
    if (element.header.typeID == API_MeshID && memo->meshPolyZ.size() != memo->coords.size()) {
        return APIERR_BADPOLY;
    }
    for (std::size_t k = 1; k < memo->pends.size(); ++k) {
        if (memo->pends[k] <= memo->pends[k - 1]) {
            return APIERR_BADPOLY;
        }
    }
    for (std::size_t k = 1; k < memo->pends.size(); ++k) {
        const GSErrCode err = CheckContour(memo->coords, static_cast<std::size_t>(memo->pends[k - 1]) + 1,
                                           static_cast<std::size_t>(memo->pends[k]), closed);
        if (err != NoError) {
            return err;
        }
    }
    if (closed) {
        for (std::size_t k = 2; k < memo->pends.size(); ++k) {
            if (!HoleInside(memo->coords, static_cast<std::size_t>(memo->pends[1]),
                            static_cast<std::size_t>(memo->pends[k - 1]) + 1,
                            static_cast<std::size_t>(memo->pends[k]))) {
                return APIERR_IRREGULARPOLY;
            }
        }
        for (std::size_t k = 2; k < memo->pends.size(); ++k) {
            for (std::size_t l = k + 1; l < memo->pends.size(); ++l) {
                if (HolesOverlap(memo->coords, static_cast<std::size_t>(memo->pends[k - 1]) + 1,
                                 static_cast<std::size_t>(memo->pends[k]),
                                 static_cast<std::size_t>(memo->pends[l - 1]) + 1,
                                 static_cast<std::size_t>(memo->pends[l]))) {
                    return APIERR_IRREGULARPOLY;
                }
            }
        }
    }
    if (element.header.typeID == API_MeshID) {
        const API_MeshLevel& levels = element.mesh.levelLines;
        if (levels.nCoords != static_cast<Int32>(memo->meshLevelCoords.size()) ||
            levels.nSubLines != static_cast<Int32>(memo->meshLevelEnds.size())) {
            return APIERR_BADPOLY;
        }
        Int32 previous = 0;
        for (const Int32 end : memo->meshLevelEnds) {
            if (end <= previous || end > levels.nCoords) {
                return APIERR_BADPOLY;
            }
            previous = end;
        }
        if (levels.nSubLines > 0 && previous != levels.nCoords) {
            return APIERR_BADPOLY;
        }
    }
    return NoError;
}

GSErrCode CheckMorphBody(const API_MorphBody& body) {
    if (body.vertices.empty() || body.faces.empty()) {
        return APIERR_BADPOLY;
    }
    const auto vertexCount = static_cast<Int32>(body.vertices.size());
    for (const auto& edge : body.edges) {
        if (edge.vertex1 < 0 || edge.vertex1 >= vertexCount || edge.vertex2 < 0 ||
            edge.vertex2 >= vertexCount || edge.vertex1 == edge.vertex2) {
            return APIERR_BADPOLY;
        }
        const API_Coord3D& a = body.vertices[static_cast<std::size_t>(edge.vertex1)];
        const API_Coord3D& b = body.vertices[static_cast<std::size_t>(edge.vertex2)];
        if (std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9) {
            return APIERR_IRREGULARPOLY; // an edge of no length
        }
    }
    const auto edgeCount = static_cast<Int32>(body.edges.size());
    for (const auto& face : body.faces) {
        // Boundaries split at each 0; each a closed chain of three or more sides.
        std::vector<std::vector<Int32>> boundaries(1);
        for (const Int32 e : face.edges) {
            if (e == 0) {
                boundaries.emplace_back();
            } else {
                boundaries.back().push_back(e);
            }
        }
        for (const auto& boundary : boundaries) {
            if (boundary.size() < 3) {
                return APIERR_BADPOLY;
            }
            auto ends = [&](Int32 e, Int32& from, Int32& to) {
                const Int32 k = e < 0 ? -e : e;
                if (k < 1 || k > edgeCount) {
                    return false;
                }
                const API_MorphEdge& edge = body.edges[static_cast<std::size_t>(k - 1)];
                from = e > 0 ? edge.vertex1 : edge.vertex2;
                to = e > 0 ? edge.vertex2 : edge.vertex1;
                return true;
            };
            for (std::size_t i = 0; i < boundary.size(); ++i) {
                Int32 from = 0, to = 0, nextFrom = 0, nextTo = 0;
                if (!ends(boundary[i], from, to) ||
                    !ends(boundary[(i + 1) % boundary.size()], nextFrom, nextTo) || to != nextFrom) {
                    return APIERR_BADPOLY;
                }
            }
        }
    }
    return NoError;
}

// --- the dump --------------------------------------------------------------

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Text(Writer& w, const std::string& text) {
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}
void Text(Writer& w, const GS::UniString& text) {
    Text(w, text.ToUtf8());
}
void Text(Writer& w, const std::wstring& text) {
    Text(w, GS::UniString(text));
}
void Key(Writer& w, const char* key) {
    w.Key(key);
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

void Variant(Writer& w, const API_Variant& v) {
    switch (v.type) {
    case API_PropertyIntegerValueType:
        w.Int(v.intValue);
        break;
    case API_PropertyRealValueType:
        w.Double(v.doubleValue);
        break;
    case API_PropertyBooleanValueType:
        w.Bool(v.boolValue);
        break;
    default:
        Text(w, v.uniStringValue);
    }
}

} // namespace

std::string Project::DumpJson() const {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "databases");
    w.StartArray();
    for (std::size_t i = 0; i < databases.size(); ++i) {
        const auto& db = databases[i];
        w.StartObject();
        Key(w, "type");
        w.Int(db.info.typeID);
        Key(w, "index");
        w.Int(db.info.index);
        Key(w, "current");
        w.Bool(i == currentDatabase);
        Key(w, "elements");
        w.StartArray();
        for (const auto& stored : db.elements) {
            const auto& head = stored.element.header;
            w.StartObject();
            Key(w, "guid");
            Text(w, head.guid.ToText());
            Key(w, "type");
            w.Int(head.typeID);
            Key(w, "layer");
            w.Int(head.layer);
            Key(w, "floor");
            w.Int(head.floorInd);
            Key(w, "userData");
            w.StartObject();
            Key(w, "version");
            w.Int(stored.userData.dataVersion);
            Key(w, "platform");
            w.Int(stored.userData.platformSign);
            Key(w, "data");
            Text(w, Hex(stored.userData.bytes));
            w.EndObject();
            Key(w, "properties");
            w.StartObject();
            for (const auto& [guid, property] : stored.properties) {
                w.Key(guid.c_str());
                Variant(w, property.value);
            }
            w.EndObject();
            Key(w, "classifications");
            w.StartArray();
            for (const auto& [system, item] : stored.classifications) {
                Text(w, item.ToText());
            }
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();

    Key(w, "attributes");
    w.StartObject();
    for (const auto& [type, list] : attributes) {
        const std::string key = std::to_string(type);
        w.Key(key.c_str());
        w.StartArray();
        for (const auto& attribute : list) {
            w.StartObject();
            Key(w, "index");
            w.Int(attribute.index);
            Key(w, "name");
            Text(w, attribute.name);
            Key(w, "flags");
            w.Int(attribute.flags);
            Key(w, "deleted");
            w.Bool(attribute.deleted);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();

    const auto& geo = georef.geoLocation;
    Key(w, "georef");
    w.StartObject();
    Key(w, "longitude");
    w.Double(geo.projectLocation.longitude);
    Key(w, "latitude");
    w.Double(geo.projectLocation.latitude);
    Key(w, "altitude");
    w.Double(geo.projectLocation.altitude);
    Key(w, "north");
    w.Double(geo.projectLocation.north);
    Key(w, "eastings");
    w.Double(geo.surveyPoint.position.eastings);
    Key(w, "northings");
    w.Double(geo.surveyPoint.position.northings);
    Key(w, "elevation");
    w.Double(geo.surveyPoint.position.elevation);
    const auto& params = geo.surveyPoint.geoReferencingParameters;
    Key(w, "crsName");
    Text(w, params.crsName);
    Key(w, "description");
    Text(w, params.description);
    Key(w, "geodeticDatum");
    Text(w, params.geodeticDatum);
    Key(w, "verticalDatum");
    Text(w, params.verticalDatum);
    Key(w, "mapProjection");
    Text(w, params.mapProjection);
    Key(w, "mapZone");
    Text(w, params.mapZone);
    Key(w, "surveyPosition");
    w.StartArray();
    w.Double(geo.surveyPosition.x);
    w.Double(geo.surveyPosition.y);
    w.Double(geo.surveyPosition.z);
    w.EndArray();
    Key(w, "mapAxes");
    w.StartArray();
    w.Double(geo.mapAxes.x);
    w.Double(geo.mapAxes.y);
    w.Double(geo.mapAxes.scale);
    w.EndArray();
    Key(w, "virtualOffset");
    w.StartArray();
    w.Double(georef.virtualOffset.x);
    w.Double(georef.virtualOffset.y);
    w.EndArray();
    Key(w, "surveyPointLocked");
    w.Bool(georef.surveyPointLocked);
    w.EndObject();

    Key(w, "stories");
    w.StartArray();
    for (const auto& story : stories.data) {
        w.StartObject();
        Key(w, "index");
        w.Int(story.index);
        Key(w, "level");
        w.Double(story.level);
        Key(w, "name");
        Text(w, story.uName);
        w.EndObject();
    }
    w.EndArray();

    Key(w, "navigator");
    w.StartArray();
    for (const auto& item : navigator) {
        w.StartObject();
        Key(w, "guid");
        Text(w, item.guid.ToText());
        Key(w, "map");
        w.Int(item.mapId);
        Key(w, "type");
        w.Int(item.itemType);
        Key(w, "name");
        Text(w, item.uName);
        w.EndObject();
    }
    w.EndArray();

    Key(w, "library");
    w.StartObject();
    Key(w, "root");
    Text(w, library.root);
    Key(w, "items");
    w.StartArray();
    for (const auto& [path, item] : library.items) {
        w.StartObject();
        Key(w, "path");
        Text(w, path);
        Key(w, "folder");
        w.Bool(item.folder);
        Key(w, "size");
        w.Uint64(item.content.size());
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();

    Key(w, "propertyGroups");
    w.StartArray();
    for (const auto& group : properties.groups) {
        w.StartObject();
        Key(w, "guid");
        Text(w, group.guid.ToText());
        Key(w, "name");
        Text(w, group.name);
        w.EndObject();
    }
    w.EndArray();
    Key(w, "propertyDefinitions");
    w.StartArray();
    for (const auto& definition : properties.definitions) {
        w.StartObject();
        Key(w, "guid");
        Text(w, definition.guid.ToText());
        Key(w, "group");
        Text(w, definition.groupGuid.ToText());
        Key(w, "name");
        Text(w, definition.name);
        Key(w, "availability");
        w.StartArray();
        for (const auto& item : definition.availability) {
            Text(w, item.ToText());
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    Key(w, "classificationSystems");
    w.StartArray();
    for (const auto& system : classification.systems) {
        w.StartObject();
        Key(w, "guid");
        Text(w, system.guid.ToText());
        Key(w, "name");
        Text(w, system.name);
        Key(w, "editionVersion");
        Text(w, system.editionVersion);
        Key(w, "items");
        w.StartArray();
        for (const auto& stored : classification.items) {
            if (!(stored.systemGuid == system.guid)) {
                continue;
            }
            w.StartObject();
            Key(w, "guid");
            Text(w, stored.item.guid.ToText());
            Key(w, "id");
            Text(w, stored.item.id);
            Key(w, "parent");
            Text(w, stored.parentGuid.ToText());
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();

    Key(w, "undoSteps");
    w.StartArray();
    for (const auto& step : undoSteps) {
        Text(w, step);
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

} // namespace Standin
