// The host's function table. Every host call of the add-on goes through one
// slot of this table; the host fills it and hands it over through the
// add-on's export SetImportedFuncAddrs. A slot the host left empty answers
// APIERR_GENERAL.
//
// Slots are grouped by kind of host call, each kind in a range of its own so
// that the groups can grow independently.
#pragma once

namespace ArchicadHost {

inline constexpr int kFuncTableSize = 644;

struct FuncTable {
    void* slots[kFuncTableSize];
};

enum class Slot : int {
    // Resources of the add-on's own module (0-15)
    RSGetIndString = 0,
    RSLoadResource = 1,

    // Menus (16-31)
    MenuItem_RegisterMenu = 16,
    MenuItem_InstallMenuHandler = 17,
    MenuItem_GetMenuItemFlags = 18,
    MenuItem_SetMenuItemFlags = 19,

    // The add-on's life in the host (32-47)
    KeepInMemory = 32,
    AddOnAddOnCommunication_InstallAddOnCommandHandler = 33,
    GetReleaseNumber = 34,

    // Project events (48-63)
    ProjectOperation_CatchProjectEvent = 48,

    // Modeless palettes, dialogs, the browser control and script objects (64-159)
    RegisterModelessWindow = 64,

    // Databases, elements and undoable commands (160-279)

    // Attributes (280-339)

    // Georeferencing and project settings (340-379)

    // Library management and library parts (380-439)

    // Properties and classifications (440-499)

    // Navigator items and views (500-559)

    // Generic four-character requests ('ISPL', 'GDAT', ...) (560-569)

    // File dialogs, file types and file locations (570-599)
};

constexpr int Index(Slot slot) { return static_cast<int>(slot); }

} // namespace ArchicadHost
