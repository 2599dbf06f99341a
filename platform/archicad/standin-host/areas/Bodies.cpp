// Modeler bodies for morphs, the polygon regulariser, the 3D model of an
// element and the list of databases.
#include "StandinHost.hpp"

#include "ArchicadHost/Errors.hpp"

#include <cmath>

// The host's body under construction.
struct API_ModelerBody {
    API_MorphBody body;
};

namespace Standin {
namespace {

constexpr const char* kBody = "modeler body";
constexpr const char* kMemo = "element memo";
constexpr const char* kRegularized = "regularized polygon";

bool LiveBody(API_BodyHandle body) {
    auto& live = Host::Instance().allocations.live;
    auto it = live.find(body);
    return body != nullptr && it != live.end() && it->second == kBody;
}

GSErrCode BodyCreate(const void* source, const void* materialMap, API_BodyHandle* body) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Body_Create")) {
        return *failed;
    }
    if (body == nullptr || source != nullptr || materialMap != nullptr) {
        return APIERR_BADPARS;
    }
    *body = new API_ModelerBody;
    Host::Instance().Track(*body, kBody);
    return NoError;
}

GSErrCode BodyAddVertex(API_BodyHandle body, const API_Coord3D& coord, UInt32& index) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Body_AddVertex")) {
        return *failed;
    }
    if (!LiveBody(body) || !std::isfinite(coord.x) || !std::isfinite(coord.y) || !std::isfinite(coord.z)) {
        return APIERR_BADPARS;
    }
    index = static_cast<UInt32>(body->body.vertices.size());
    body->body.vertices.push_back(coord);
    return NoError;
}

GSErrCode BodyAddEdge(API_BodyHandle body, UInt32 vertex1, UInt32 vertex2, Int32& index) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Body_AddEdge")) {
        return *failed;
    }
    if (!LiveBody(body) || vertex1 >= body->body.vertices.size() || vertex2 >= body->body.vertices.size() ||
        vertex1 == vertex2) {
        return APIERR_BADPARS;
    }
    body->body.edges.push_back(API_MorphEdge{static_cast<Int32>(vertex1), static_cast<Int32>(vertex2)});
    index = static_cast<Int32>(body->body.edges.size()) - 1 + Host::Instance().modelTools.firstEdgeIndex;
    return NoError;
}

GSErrCode BodyAddPolygon(API_BodyHandle body, const GS::Array<Int32>& edges, Int32 normal,
                         const API_OverriddenAttribute& material, UInt32& index) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Body_AddPolygon")) {
        return *failed;
    }
    if (!LiveBody(body) || normal != 0 || edges.empty()) {
        return APIERR_BADPARS;
    }
    // The face names edges as the host numbered them; it keeps them from 1.
    const Int32 shift = 1 - Host::Instance().modelTools.firstEdgeIndex;
    API_MorphFace face;
    face.material = material;
    for (const Int32 e : edges) {
        face.edges.push_back(e == 0 ? 0 : (e > 0 ? e + shift : e - shift));
    }
    index = static_cast<UInt32>(body->body.faces.size());
    body->body.faces.push_back(face);
    return NoError;
}

GSErrCode BodyFinish(API_BodyHandle body, API_ElementMemo* memo) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Body_Finish")) {
        return *failed;
    }
    if (!LiveBody(body) || memo == nullptr) {
        return APIERR_BADPARS;
    }
    if (const GSErrCode err = CheckMorphBody(body->body); err != NoError) {
        return err;
    }
    memo->morphBody = body->body;
    if (memo->hostBlock == nullptr) {
        memo->hostBlock = const_cast<void*>(Host::Instance().Allocate(kMemo));
    }
    return NoError;
}

GSErrCode BodyDispose(API_BodyHandle* body) {
    const HostClock clock;
    // Releasing always works, so it is not subject to injected failures.
    Host::Instance().Enter("ACAPI_Body_Dispose");
    if (body == nullptr || *body == nullptr) {
        return APIERR_BADPARS;
    }
    if (Host::Instance().Untrack(*body, kBody)) {
        delete *body;
    }
    *body = nullptr;
    return NoError;
}

GSErrCode Regularize(const API_RegularizedPoly& polygon, bool vertexAncestry,
                     GS::Array<API_RegularizedPoly>* results) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Polygon_RegularizePolygon")) {
        return *failed;
    }
    if (results == nullptr || polygon.pends.size() < 2 || polygon.coords.size() < 2) {
        return APIERR_BADPARS;
    }
    results->clear();
    const auto& script = Host::Instance().modelTools.regularizer;
    const GSErrCode err = script ? script(polygon, *results) : RegularizePolygon(polygon, *results);
    if (err != NoError) {
        results->clear();
        return err;
    }
    for (auto& result : *results) {
        if (!vertexAncestry) {
            result.vertexIDs.clear();
        }
        result.hostBlock = const_cast<void*>(Host::Instance().Allocate(kRegularized));
    }
    return NoError;
}

void DisposeRegularized(API_RegularizedPoly* polygon) {
    const HostClock clock;
    Host::Instance().Enter("ACAPI_Polygon_DisposeRegularizedPolygon");
    if (polygon == nullptr) {
        return;
    }
    if (polygon->hostBlock != nullptr) {
        Host::Instance().Release(polygon->hostBlock, kRegularized);
    }
    *polygon = API_RegularizedPoly{};
}

GSErrCode GetDatabases(GS::Array<API_DatabaseInfo>* databases) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Database_GetDatabases")) {
        return *failed;
    }
    if (databases == nullptr) {
        return APIERR_BADPARS;
    }
    databases->clear();
    for (const auto& database : Host::Instance().project.databases) {
        databases->push_back(database.info);
    }
    return NoError;
}

// Meshes and slabs: a top, a bottom and one side per contour edge; morphs:
// their faces; columns: top, bottom and a mantle. Other kinds have no body.
GSErrCode Get3DInfo(const API_Guid& guid, API_Element3DInfo* info) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_Get3DInfo")) {
        return *failed;
    }
    if (info == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredElement* stored = Host::Instance().project.FindElement(guid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    info->bodyPolygons.clear();
    const API_Element& e = stored->element;
    switch (e.header.typeID) {
    case API_MeshID:
        info->bodyPolygons.push_back(2 + e.mesh.poly.nCoords - e.mesh.poly.nSubPolys);
        break;
    case API_SlabID:
        info->bodyPolygons.push_back(2 + e.slab.poly.nCoords - e.slab.poly.nSubPolys);
        break;
    case API_MorphID:
        info->bodyPolygons.push_back(static_cast<Int32>(stored->memo.morphBody.faces.size()));
        break;
    case API_ColumnID:
        info->bodyPolygons.push_back(3);
        break;
    default:
        break;
    }
    return NoError;
}

} // namespace

namespace Areas {
void FillBodies(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::Body_Create, &BodyCreate);
    Put(table, Slot::Body_AddVertex, &BodyAddVertex);
    Put(table, Slot::Body_AddEdge, &BodyAddEdge);
    Put(table, Slot::Body_AddPolygon, &BodyAddPolygon);
    Put(table, Slot::Body_Finish, &BodyFinish);
    Put(table, Slot::Body_Dispose, &BodyDispose);
    Put(table, Slot::Polygon_RegularizePolygon, &Regularize);
    Put(table, Slot::Polygon_DisposeRegularizedPolygon, &DisposeRegularized);
    Put(table, Slot::Element_Get3DInfo, &Get3DInfo);
    Put(table, Slot::Database_GetDatabases, &GetDatabases);
}
} // namespace Areas

} // namespace Standin
