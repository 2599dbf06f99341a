// Databases, elements (with their user data, property values and
// classification items) and undoable commands.
#include "StandinHost.hpp"

#include "ArchicadHost/Errors.hpp"

#include <algorithm>
#include <cstring>
#include <set>

namespace Standin {
namespace {

Project& P() {
    return Host::Instance().project;
}

bool KnownElementType(API_ElemTypeID type) {
    switch (type) {
    case API_WallID:
    case API_ColumnID:
    case API_BeamID:
    case API_WindowID:
    case API_DoorID:
    case API_ObjectID:
    case API_LampID:
    case API_SlabID:
    case API_RoofID:
    case API_MeshID:
    case API_DimensionID:
    case API_TextID:
    case API_LabelID:
    case API_ZoneID:
    case API_HatchID:
    case API_LineID:
    case API_PolyLineID:
    case API_CamSetID:
    case API_GroupID:
    case API_MorphID:
        return true;
    default:
        return false;
    }
}

GSErrCode GetCurrentDatabase(API_DatabaseInfo* info) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Database_GetCurrentDatabase")) {
        return *failed;
    }
    if (info == nullptr) {
        return APIERR_BADPARS;
    }
    *info = P().CurrentDatabase().info;
    return NoError;
}

GSErrCode ChangeCurrentDatabase(API_DatabaseInfo* info) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Database_ChangeCurrentDatabase")) {
        return *failed;
    }
    if (info == nullptr) {
        return APIERR_BADPARS;
    }
    auto& project = P();
    for (std::size_t i = 0; i < project.databases.size(); ++i) {
        const auto& known = project.databases[i].info;
        if (known.typeID != info->typeID) {
            continue;
        }
        const bool match = info->typeID == APIWind_FloorPlanID ||
                           (info->databaseUnId.IsNull() ? known.index == info->index
                                                        : known.databaseUnId == info->databaseUnId);
        if (match) {
            project.currentDatabase = i;
            return NoError;
        }
    }
    return APIERR_BADDATABASE;
}

GSErrCode GetOffset(API_Coord* offset) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Database_GetOffset")) {
        return *failed;
    }
    if (offset == nullptr) {
        return APIERR_BADPARS;
    }
    *offset = P().georef.virtualOffset;
    return NoError;
}

GSErrCode GetElemList(API_ElemTypeID type, GS::Array<API_Guid>* guids) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_GetElemList")) {
        return *failed;
    }
    if (guids == nullptr || (type != API_ZombieElemID && !KnownElementType(type))) {
        return APIERR_BADPARS;
    }
    guids->clear();
    for (const auto& stored : P().CurrentDatabase().elements) {
        if (type == API_ZombieElemID || stored.element.header.typeID == type) {
            guids->push_back(stored.element.header.guid);
        }
    }
    return NoError;
}

GSErrCode Get(API_Element* element) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_Get")) {
        return *failed;
    }
    if (element == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredElement* stored = P().FindElement(element->header.guid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    *element = stored->element;
    return NoError;
}

GSErrCode GetHeader(API_Elem_Head* header) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_GetHeader")) {
        return *failed;
    }
    if (header == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredElement* stored = P().FindElement(header->guid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    *header = stored->element.header;
    return NoError;
}

GSErrCode GetMemo(const API_Guid& guid, API_ElementMemo* memo) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_GetMemo")) {
        return *failed;
    }
    if (memo == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredElement* stored = P().FindElement(guid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    *memo = stored->memo;
    memo->hostBlock = const_cast<void*>(Host::Instance().Allocate("element memo"));
    return NoError;
}

GSErrCode GetDefaults(API_Element* element, API_ElementMemo* memo) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_GetDefaults")) {
        return *failed;
    }
    if (element == nullptr || !KnownElementType(element->header.typeID)) {
        return APIERR_BADPARS;
    }
    const API_ElemTypeID type = element->header.typeID;
    auto& project = P();
    auto known = project.defaults.find(type);
    *element = known != project.defaults.end() ? known->second : API_Element{};
    element->header.typeID = type;
    element->header.guid = API_Guid{};
    if (element->header.layer == APIInvalidAttributeIndex) {
        element->header.layer = 1;
    }
    element->header.floorInd = project.stories.actStory;
    if (memo != nullptr) {
        *memo = API_ElementMemo{};
        memo->hostBlock = const_cast<void*>(Host::Instance().Allocate("element memo"));
    }
    return NoError;
}

bool LiveLayer(API_AttributeIndex index) {
    const StoredAttribute* layer = P().FindAttribute(API_LayerID, index);
    return layer != nullptr && !layer->deleted;
}

bool EditableLayer(API_AttributeIndex index) {
    const StoredAttribute* layer = P().FindAttribute(API_LayerID, index);
    return (layer->flags & (APILay_Hidden | APILay_Locked)) == 0;
}

bool StoryExists(Int16 index) {
    const auto& stories = P().stories.data;
    return std::any_of(stories.begin(), stories.end(),
                       [&](const API_StoryType& s) { return s.index == index; });
}

GSErrCode DisposeElemMemoHdls(API_ElementMemo* memo) {
    const HostClock clock;
    // Releasing always works, so it is not subject to injected failures.
    Host::Instance().Enter("ACAPI_DisposeElemMemoHdls");
    if (memo == nullptr) {
        return APIERR_BADPARS;
    }
    if (memo->hostBlock != nullptr) {
        Host::Instance().Release(memo->hostBlock, "element memo");
    }
    *memo = API_ElementMemo{};
    return NoError;
}

GSErrCode Create(API_Element* element, API_ElementMemo* memo) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_Create")) {
        return *failed;
    }
    auto& project = P();
    if (!project.InCommand()) {
        return APIERR_NEEDSUNDOSCOPE;
    }
    if (element == nullptr || !KnownElementType(element->header.typeID)) {
        return APIERR_BADPARS;
    }
    if (!LiveLayer(element->header.layer)) {
        return APIERR_BADINDEX;
    }
    if (!EditableLayer(element->header.layer)) {
        return APIERR_LAYERNOTEDITABLE;
    }
    if (!StoryExists(element->header.floorInd)) {
        return APIERR_BADSTORY;
    }
    if (const GSErrCode err = CheckElementPolygon(*element, memo); err != NoError) {
        return err;
    }
    if (element->header.typeID == API_MorphID) {
        if (memo == nullptr) {
            return APIERR_BADPOLY;
        }
        if (const GSErrCode err = CheckMorphBody(memo->morphBody); err != NoError) {
            return err;
        }
    }
    if (const GSErrCode err = CheckElementKind(*element, memo); err != NoError) {
        return err;
    }
    StoredElement stored;
    stored.element = *element;
    stored.element.header.guid = project.NewGuid();
    stored.element.header.hasMemo = memo != nullptr;
    if (memo != nullptr) {
        stored.memo = *memo;
        stored.memo.hostBlock = nullptr; // the host's copy is its own
    }
    element->header.guid = stored.element.header.guid;
    element->header.hasMemo = stored.element.header.hasMemo;
    project.CurrentDatabase().elements.push_back(std::move(stored));
    return NoError;
}

GSErrCode Delete(const GS::Array<API_Guid>& guids) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_Delete")) {
        return *failed;
    }
    auto& project = P();
    if (!project.InCommand()) {
        return APIERR_NEEDSUNDOSCOPE;
    }
    for (const auto& guid : guids) {
        const StoredElement* stored = project.FindElement(guid);
        if (stored == nullptr) {
            return APIERR_BADID;
        }
        // Elements on a hidden or locked layer are protected from deletion
        // as they are from creation; nothing of the list is deleted then.
        if (LiveLayer(stored->element.header.layer) && !EditableLayer(stored->element.header.layer)) {
            return APIERR_LAYERNOTEDITABLE;
        }
    }
    std::set<std::string> doomed;
    for (const auto& guid : guids) {
        doomed.insert(guid.ToText());
    }
    std::erase_if(project.CurrentDatabase().elements, [&](const StoredElement& stored) {
        return doomed.count(stored.element.header.guid.ToText()) != 0;
    });
    return NoError;
}

GSErrCode GetUserData(const API_Elem_Head* header, API_ElementUserData* userData) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_GetUserData")) {
        return *failed;
    }
    if (header == nullptr || userData == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredElement* stored = P().FindElement(header->guid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    userData->dataVersion = stored->userData.dataVersion;
    userData->platformSign = stored->userData.platformSign;
    userData->dataHdl = nullptr;
    if (stored->userData.dataVersion != 0) {
        const auto size = static_cast<GSSize>(stored->userData.bytes.size());
        userData->dataHdl = NewHandle(size);
        if (size > 0) {
            std::memcpy(*userData->dataHdl, stored->userData.bytes.data(), stored->userData.bytes.size());
        }
    }
    return NoError;
}

GSErrCode SetUserData(const API_Elem_Head* header, const API_ElementUserData* userData) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_SetUserData")) {
        return *failed;
    }
    auto& project = P();
    if (!project.InCommand()) {
        return APIERR_NEEDSUNDOSCOPE;
    }
    if (header == nullptr || userData == nullptr) {
        return APIERR_BADPARS;
    }
    StoredElement* stored = project.FindElement(header->guid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    if (userData->dataHdl == nullptr || !HandleIsLive(userData->dataHdl)) {
        return APIERR_BADPARS;
    }
    stored->userData.dataVersion = userData->dataVersion;
    stored->userData.platformSign = userData->platformSign;
    stored->userData.bytes.assign(*userData->dataHdl,
                                  static_cast<std::size_t>(HandleSize(userData->dataHdl)));
    return NoError;
}

const API_PropertyDefinition* FindDefinition(const API_Guid& guid) {
    for (const auto& definition : P().properties.definitions) {
        if (definition.guid == guid) {
            return &definition;
        }
    }
    return nullptr;
}

GSErrCode SetProperties(const API_Guid& elemGuid, const GS::Array<API_Property>& properties) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_SetProperties")) {
        return *failed;
    }
    auto& project = P();
    if (!project.InCommand()) {
        return APIERR_NEEDSUNDOSCOPE;
    }
    StoredElement* stored = project.FindElement(elemGuid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    // All or nothing: every value is checked before any is written.
    for (const auto& property : properties) {
        const API_PropertyDefinition* definition = FindDefinition(property.definition.guid);
        if (definition == nullptr) {
            return APIERR_BADID;
        }
        const bool available = std::any_of(
            stored->classifications.begin(), stored->classifications.end(), [&](const auto& pair) {
                return std::find(definition->availability.begin(), definition->availability.end(),
                                 pair.second) != definition->availability.end();
            });
        if (!available) {
            return APIERR_PROPERTYNOTAVAILABLE;
        }
        if (!definition->canValueBeEditable || property.value.type != definition->valueType) {
            return APIERR_BADPARS;
        }
    }
    for (const auto& property : properties) {
        API_Property value = property;
        value.definition = *FindDefinition(property.definition.guid);
        stored->properties[property.definition.guid.ToText()] = value;
    }
    return NoError;
}

GSErrCode GetPropertyValue(const API_Guid& elemGuid, const API_Guid& definitionGuid, API_Property* property) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_GetPropertyValue")) {
        return *failed;
    }
    if (property == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredElement* stored = P().FindElement(elemGuid);
    const API_PropertyDefinition* definition = FindDefinition(definitionGuid);
    if (stored == nullptr || definition == nullptr) {
        return APIERR_BADID;
    }
    auto it = stored->properties.find(definitionGuid.ToText());
    if (it != stored->properties.end()) {
        *property = it->second;
        property->definition = *definition;
        return NoError;
    }
    *property = API_Property{};
    property->definition = *definition;
    property->isDefault = true;
    property->value = definition->defaultValue;
    return NoError;
}

GSErrCode GetClassificationItems(const API_Guid& elemGuid, GS::Array<GS::Pair<API_Guid, API_Guid>>* items) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_GetClassificationItems")) {
        return *failed;
    }
    if (items == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredElement* stored = P().FindElement(elemGuid);
    if (stored == nullptr) {
        return APIERR_BADID;
    }
    *items = stored->classifications;
    return NoError;
}

GSErrCode AddClassificationItem(const API_Guid& elemGuid, const API_Guid& itemGuid) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_Element_AddClassificationItem")) {
        return *failed;
    }
    auto& project = P();
    if (!project.InCommand()) {
        return APIERR_NEEDSUNDOSCOPE;
    }
    StoredElement* stored = project.FindElement(elemGuid);
    const auto& items = project.classification.items;
    auto item = std::find_if(items.begin(), items.end(),
                             [&](const StoredClassificationItem& s) { return s.item.guid == itemGuid; });
    if (stored == nullptr || item == items.end()) {
        return APIERR_BADID;
    }
    for (auto& pair : stored->classifications) {
        if (pair.first == item->systemGuid) {
            pair.second = itemGuid;
            return NoError;
        }
    }
    stored->classifications.emplace_back(item->systemGuid, itemGuid);
    return NoError;
}

GSErrCode CallUndoableCommand(const GS::UniString& undoString, const std::function<GSErrCode()>& command) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_CallUndoableCommand")) {
        return *failed;
    }
    return P().RunUndoable(undoString, command);
}

} // namespace

namespace Areas {
void FillElements(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::Database_GetCurrentDatabase, &GetCurrentDatabase);
    Put(table, Slot::Database_ChangeCurrentDatabase, &ChangeCurrentDatabase);
    Put(table, Slot::Database_GetOffset, &GetOffset);
    Put(table, Slot::Element_GetElemList, &GetElemList);
    Put(table, Slot::Element_Get, &Get);
    Put(table, Slot::Element_GetHeader, &GetHeader);
    Put(table, Slot::Element_GetMemo, &GetMemo);
    Put(table, Slot::Element_GetDefaults, &GetDefaults);
    Put(table, Slot::Element_Create, &Create);
    Put(table, Slot::Element_Delete, &Delete);
    Put(table, Slot::Element_GetUserData, &GetUserData);
    Put(table, Slot::Element_SetUserData, &SetUserData);
    Put(table, Slot::Element_SetProperties, &SetProperties);
    Put(table, Slot::Element_GetPropertyValue, &GetPropertyValue);
    Put(table, Slot::Element_GetClassificationItems, &GetClassificationItems);
    Put(table, Slot::Element_AddClassificationItem, &AddClassificationItem);
    Put(table, Slot::DisposeElemMemoHdls, &DisposeElemMemoHdls);
    Put(table, Slot::CallUndoableCommand, &CallUndoableCommand);
}

void FillProject(ArchicadHost::FuncTable& table) {
    FillElements(table);
    FillAttributes(table);
    FillGeoreferencing(table);
    FillLibrary(table);
    FillPropertiesAndClassification(table);
    FillNavigator(table);
    FillRequests(table);
    FillDrawing(table);
}
} // namespace Areas

} // namespace Standin
