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
    DG_PaletteCreate = 65,
    DG_PaletteDestroy = 66,
    DG_PaletteShow = 67,
    DG_PaletteHide = 68,
    DG_PaletteIsVisible = 69,
    DG_PaletteBringToFront = 70,
    DG_PaletteSetClientPosition = 71,
    DG_PaletteGetClientPosition = 72,
    DG_PaletteSetMinClientSize = 73,
    DG_PaletteSetItemsEnabled = 74,
    DG_PaletteBeginMoveResizeItems = 75,
    DG_PaletteEndMoveResizeItems = 76,
    DG_PaletteAttachObserver = 77,
    DG_PaletteDetachObserver = 78,
    DG_PaletteBeginEventProcessing = 79,
    DG_PaletteEndEventProcessing = 80,
    DG_ItemResize = 81,
    DG_BrowserCreate = 96,
    DG_BrowserDestroy = 97,
    DG_BrowserLoadHTML = 98,
    DG_BrowserRegisterAsynchJSObject = 99,
    DG_BrowserExecuteJS = 100,
    DG_MonitorFromPoint = 128,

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
