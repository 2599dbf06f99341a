// The flat host calls behind the DG palette, browser and observer classes.
// The add-on and the host may be separate modules with C++ runtimes of their
// own, so nothing thrown may cross this boundary: events reach the add-on
// through plain procedures, and a script call answers a success flag with
// its text instead of throwing.
#pragma once

#include "ArchicadHost/Guid.hpp"
#include "ArchicadHost/Types.hpp"
#include "ArchicadHost/UniString.hpp"

#include <string>
#include <vector>

namespace ArchicadHost {

// Panel events the host sends to a palette's observer.
enum class PanelEvent : Int32 { CloseRequested = 1, Resized = 2 };
// `accepted` is only read for CloseRequested.
using PanelEventProc = void (*)(void* context, PanelEvent event, Int32 dx, Int32 dy, bool* accepted);

// One argument of a script call, as the page passed it.
enum class JsArgKind : Int32 { None, Undefined, Null, Boolean, Number, String, Object, Function };
struct JsArg {
    JsArgKind kind = JsArgKind::None;
    bool boolean = false;
    double number = 0.0;
    std::wstring text;
};
// The outcome of one script call: ok and the answered text, or not ok and
// the failure's message (UTF-8).
struct JsAnswer {
    bool ok = false;
    std::wstring text;
    std::string error;
};
using JsMethodProc = void (*)(void* context, const JsArg* argument, JsAnswer* answer);

struct JsMethodEntry {
    std::wstring name;
    JsMethodProc proc = nullptr;
    void* context = nullptr;
};
// A script object as the browser sees it; the host copies it.
struct JsObjectEntry {
    std::wstring name;
    std::vector<JsMethodEntry> methods;
};

} // namespace ArchicadHost

// Palettes made from the add-on's dialog resources (DLGH/GSDG).
GSErrCode DG_PaletteCreate(GSResModule module, GSResID resId, const API_Guid& guid, Int32* paletteId);
GSErrCode DG_PaletteDestroy(Int32 paletteId);
GSErrCode DG_PaletteShow(Int32 paletteId);
GSErrCode DG_PaletteHide(Int32 paletteId);
GSErrCode DG_PaletteIsVisible(Int32 paletteId, bool* visible);
GSErrCode DG_PaletteBringToFront(Int32 paletteId);
GSErrCode DG_PaletteSetClientPosition(Int32 paletteId, Int32 x, Int32 y);
GSErrCode DG_PaletteGetClientPosition(Int32 paletteId, Int32* x, Int32* y);
GSErrCode DG_PaletteSetMinClientSize(Int32 paletteId, Int32 width, Int32 height);
GSErrCode DG_PaletteSetItemsEnabled(Int32 paletteId, bool enabled);
GSErrCode DG_PaletteBeginMoveResizeItems(Int32 paletteId);
GSErrCode DG_PaletteEndMoveResizeItems(Int32 paletteId);
GSErrCode DG_PaletteAttachObserver(Int32 paletteId, ArchicadHost::PanelEventProc proc, void* context);
GSErrCode DG_PaletteDetachObserver(Int32 paletteId);
GSErrCode DG_PaletteBeginEventProcessing(Int32 paletteId);
GSErrCode DG_PaletteEndEventProcessing(Int32 paletteId);
GSErrCode DG_ItemResize(Int32 paletteId, Int16 item, Int32 dx, Int32 dy);

// The embedded browser control on one item of a palette.
GSErrCode DG_BrowserCreate(Int32 paletteId, Int16 item, Int32* browserId);
GSErrCode DG_BrowserDestroy(Int32 browserId);
GSErrCode DG_BrowserLoadHTML(Int32 browserId, const GS::UniString& html);
GSErrCode DG_BrowserRegisterAsynchJSObject(Int32 browserId, const ArchicadHost::JsObjectEntry* object);
GSErrCode DG_BrowserExecuteJS(Int32 browserId, const GS::UniString& script);

// Whether a screen point lies on a monitor (the system's monitor-from-point
// query without a default monitor).
GSErrCode DG_MonitorFromPoint(Int32 x, Int32 y, bool* onMonitor);
