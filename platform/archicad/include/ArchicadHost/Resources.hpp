// Resources of the add-on's own module.
#pragma once

#include "ArchicadHost/Types.hpp"
#include "ArchicadHost/UniString.hpp"

#include <string>

inline constexpr GSResType kResTypeStrings = FourCC("STRS");
inline constexpr GSResType kResTypeDialog = FourCC("DLGH");
inline constexpr GSResType kResTypeDialogLayout = FourCC("GSDG");
inline constexpr GSResType kResTypeData = FourCC("DATA");
inline constexpr GSResType kResTypeIdentity = FourCC("MDID");

// Item `index` (counted from 1) of string list resource `resId`.
GSErrCode RSGetIndString(GS::UniString* text, GSResID resId, Int32 index, GSResModule module);
// The bytes of a resource; an absent resource answers an error and leaves `bytes` empty.
GSErrCode RSLoadResource(GSResType type, GSResModule module, GSResID resId, std::string* bytes);
