// Property groups and definitions, and classification systems and items,
// each found by GUID (APIERR_BADID, 0x81060065, for one that does not exist).
// None of them is undone by a rolled-back command; the property values and
// classification items of elements are (see Elements.hpp).
#pragma once

#include "ArchicadHost/Array.hpp"
#include "ArchicadHost/Guid.hpp"
#include "ArchicadHost/Types.hpp"
#include "ArchicadHost/UniString.hpp"

// Group and definition kinds.
inline constexpr Int32 API_PropertyStaticBuiltInGroupType = 1;
inline constexpr Int32 API_PropertyCustomGroupType = 2;
inline constexpr Int32 API_PropertyStaticBuiltInDefinitionType = 1;
inline constexpr Int32 API_PropertyCustomDefinitionType = 2;
// Collection types.
inline constexpr Int32 API_PropertySingleCollectionType = 1;
inline constexpr Int32 API_PropertyListCollectionType = 2;
// Value (variant) types.
inline constexpr Int32 API_PropertyIntegerValueType = 1;
inline constexpr Int32 API_PropertyRealValueType = 2;
inline constexpr Int32 API_PropertyStringValueType = 3;
inline constexpr Int32 API_PropertyBooleanValueType = 4;
// Measure types.
inline constexpr Int32 API_PropertyDefaultMeasureType = 1;
// Value status.
inline constexpr Int32 API_VariantStatusNull = 1;
inline constexpr Int32 API_VariantStatusNormal = 2;

struct API_PropertyGroup {
    API_Guid guid;
    Int32 groupType = API_PropertyCustomGroupType;
    GS::UniString name;
    GS::UniString description;
    bool operator==(const API_PropertyGroup&) const = default;
};

struct API_Variant {
    Int32 type = API_PropertyStringValueType;
    Int32 intValue = 0;
    double doubleValue = 0.0;
    bool boolValue = false;
    GS::UniString uniStringValue;
    bool operator==(const API_Variant&) const = default;
};

struct API_PropertyDefinition {
    API_Guid guid;
    API_Guid groupGuid;
    Int32 definitionType = API_PropertyCustomDefinitionType;
    GS::UniString name;
    GS::UniString description;
    Int32 collectionType = API_PropertySingleCollectionType;
    Int32 valueType = API_PropertyStringValueType;
    Int32 measureType = API_PropertyDefaultMeasureType;
    API_Variant defaultValue;
    bool hasExpression = false;
    bool canValueBeEditable = true;
    // Classification items for which the property is available.
    GS::Array<API_Guid> availability;
    bool operator==(const API_PropertyDefinition&) const = default;
};

// A property value of an element.
struct API_Property {
    API_PropertyDefinition definition;
    bool isDefault = false;
    Int32 status = API_VariantStatusNormal;
    API_Variant value;
    bool operator==(const API_Property&) const = default;
};

struct GSDate {
    Int32 year = 0;
    Int32 month = 0;
    Int32 day = 0;
    bool operator==(const GSDate&) const = default;
};

struct API_ClassificationSystem {
    API_Guid guid;
    GS::UniString name;
    GS::UniString description;
    GS::UniString source;
    GS::UniString editionVersion;
    GSDate editionDate;
    bool operator==(const API_ClassificationSystem&) const = default;
};

struct API_ClassificationItem {
    API_Guid guid;
    GS::UniString id;
    GS::UniString name;
    GS::UniString description;
    bool operator==(const API_ClassificationItem&) const = default;
};

GSErrCode ACAPI_Property_GetPropertyGroups(GS::Array<API_PropertyGroup>* groups);
// In: group->guid.
GSErrCode ACAPI_Property_GetPropertyGroup(API_PropertyGroup* group);
// Out: group->guid. APIERR_NAMEALREADYUSED when a group has the name.
GSErrCode ACAPI_Property_CreatePropertyGroup(API_PropertyGroup* group);
// Deletes the group with its definitions.
GSErrCode ACAPI_Property_DeletePropertyGroup(const API_Guid& groupGuid);
// The definitions of one group (the null GUID: of all groups), in order of creation.
GSErrCode ACAPI_Property_GetPropertyDefinitions(const API_Guid& groupGuid,
                                                GS::Array<API_PropertyDefinition>* definitions);
// In: definition->guid.
GSErrCode ACAPI_Property_GetPropertyDefinition(API_PropertyDefinition* definition);
// Out: definition->guid. The group must exist.
GSErrCode ACAPI_Property_CreatePropertyDefinition(API_PropertyDefinition* definition);
// Replaces the definition of the same GUID.
GSErrCode ACAPI_Property_ChangePropertyDefinition(const API_PropertyDefinition& definition);
GSErrCode ACAPI_Property_DeletePropertyDefinition(const API_Guid& definitionGuid);

// In: system->guid; when that is null, the system is found by name and
// edition version (APIERR_BADID when none matches).
GSErrCode ACAPI_Classification_GetClassificationSystem(API_ClassificationSystem* system);
// Out: system->guid.
GSErrCode ACAPI_Classification_CreateClassificationSystem(API_ClassificationSystem* system);
// Deletes the system with all its items.
GSErrCode ACAPI_Classification_DeleteClassificationSystem(const API_Guid& systemGuid);
GSErrCode ACAPI_Classification_GetClassificationSystemRootItems(const API_Guid& systemGuid,
                                                                GS::Array<API_ClassificationItem>* items);
// In: item->guid.
GSErrCode ACAPI_Classification_GetClassificationItem(API_ClassificationItem* item);
// Creates the item in the system under `parentGuid` (null: at the root),
// before `nextGuid` (null: last). Out: item->guid.
GSErrCode ACAPI_Classification_CreateClassificationItem(API_ClassificationItem* item,
                                                        const API_Guid& systemGuid,
                                                        const API_Guid& parentGuid, const API_Guid& nextGuid);
// Deletes the item with its children.
GSErrCode ACAPI_Classification_DeleteClassificationItem(const API_Guid& itemGuid);
