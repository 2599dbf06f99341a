// Menu commands.
#pragma once

#include "ArchicadHost/Types.hpp"

// The host's user-defined menu position.
inline constexpr Int32 MenuCode_UserDef = 0;
// Menu item flag: the check mark.
inline constexpr GSFlags API_MenuItemChecked = 0x2;

struct API_MenuItemRef {
    GSResID menuResID = 0;
    Int32 itemIndex = 0;
};

struct API_MenuParams {
    API_MenuItemRef menuItemRef;
};

using APIMenuCommandProc = GSErrCode (*)(const API_MenuParams* params);

GSErrCode ACAPI_MenuItem_RegisterMenu(GSResID menuStrResID, GSResID promptStrResID, Int32 menuPosCode,
                                      GSFlags menuFlags);
GSErrCode ACAPI_MenuItem_InstallMenuHandler(GSResID menuStrResID, APIMenuCommandProc handler);
GSErrCode ACAPI_MenuItem_GetMenuItemFlags(const API_MenuItemRef* item, GSFlags* flags);
GSErrCode ACAPI_MenuItem_SetMenuItemFlags(const API_MenuItemRef* item, const GSFlags* flags);
