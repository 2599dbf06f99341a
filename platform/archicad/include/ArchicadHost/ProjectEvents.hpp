// Project events and modeless-window registration.
#pragma once

#include "ArchicadHost/Guid.hpp"
#include "ArchicadHost/Types.hpp"

// Project event numbers (also the bits of a subscription mask).
inline constexpr Int32 APINotify_New = 1;
inline constexpr Int32 APINotify_NewAndReset = 2;
inline constexpr Int32 APINotify_Open = 4;
inline constexpr Int32 APINotify_Quit = 64;

using APIProjectEventHandlerProc = GSErrCode (*)(Int32 event, Int32 param);

GSErrCode ACAPI_ProjectOperation_CatchProjectEvent(GSFlags eventMask, APIProjectEventHandlerProc handler);

// Messages the host sends to a registered modeless palette.
inline constexpr Int32 APIPalMsg_ClosePalette = 1;
inline constexpr Int32 APIPalMsg_HidePalette_Begin = 2;
inline constexpr Int32 APIPalMsg_HidePalette_End = 3;
inline constexpr Int32 APIPalMsg_DisableItems_Begin = 4;
inline constexpr Int32 APIPalMsg_DisableItems_End = 5;
inline constexpr Int32 APIPalMsg_OpenPalette = 6;
inline constexpr Int32 APIPalMsg_IsPaletteVisible = 7;

using APIPaletteControlCallBackProc = GSErrCode (*)(Int32 referenceID, Int32 messageID, std::intptr_t param);

GSErrCode ACAPI_RegisterModelessWindow(Int32 referenceID, APIPaletteControlCallBackProc callback, GSFlags flags,
                                       const API_Guid& paletteGuid);
