// The DG palette, observer and browser classes and the flat host calls behind
// them. The add-on may be a module of its own with its own C++ runtime: the
// procedures the host calls back (panel events, script calls) catch
// everything here, on the add-on's side, and hand the host plain results.
#include "Glue.hpp"

#include "ArchicadHost/DG.hpp"

#include <windows.h>

#include <exception>

using ArchicadHost::JsAnswer;
using ArchicadHost::JsArg;
using ArchicadHost::JsArgKind;
using ArchicadHost::PanelEvent;
using ArchicadHost::Slot;
using ArchicadHost::Glue::Call;

// --- flat calls --------------------------------------------------------------

GSErrCode DG_PaletteCreate(GSResModule module, GSResID resId, const API_Guid& guid, Int32* paletteId) {
    return Call<GSErrCode(GSResModule, GSResID, const API_Guid&, Int32*)>(Slot::DG_PaletteCreate, module,
                                                                          resId, guid, paletteId);
}
GSErrCode DG_PaletteDestroy(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteDestroy, id);
}
GSErrCode DG_PaletteShow(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteShow, id);
}
GSErrCode DG_PaletteHide(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteHide, id);
}
GSErrCode DG_PaletteIsVisible(Int32 id, bool* visible) {
    return Call<GSErrCode(Int32, bool*)>(Slot::DG_PaletteIsVisible, id, visible);
}
GSErrCode DG_PaletteBringToFront(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteBringToFront, id);
}
GSErrCode DG_PaletteSetClientPosition(Int32 id, Int32 x, Int32 y) {
    return Call<GSErrCode(Int32, Int32, Int32)>(Slot::DG_PaletteSetClientPosition, id, x, y);
}
GSErrCode DG_PaletteGetClientPosition(Int32 id, Int32* x, Int32* y) {
    return Call<GSErrCode(Int32, Int32*, Int32*)>(Slot::DG_PaletteGetClientPosition, id, x, y);
}
GSErrCode DG_PaletteSetMinClientSize(Int32 id, Int32 width, Int32 height) {
    return Call<GSErrCode(Int32, Int32, Int32)>(Slot::DG_PaletteSetMinClientSize, id, width, height);
}
GSErrCode DG_PaletteSetItemsEnabled(Int32 id, bool enabled) {
    return Call<GSErrCode(Int32, bool)>(Slot::DG_PaletteSetItemsEnabled, id, enabled);
}
GSErrCode DG_PaletteBeginMoveResizeItems(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteBeginMoveResizeItems, id);
}
GSErrCode DG_PaletteEndMoveResizeItems(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteEndMoveResizeItems, id);
}
GSErrCode DG_PaletteAttachObserver(Int32 id, ArchicadHost::PanelEventProc proc, void* context) {
    return Call<GSErrCode(Int32, ArchicadHost::PanelEventProc, void*)>(Slot::DG_PaletteAttachObserver, id,
                                                                       proc, context);
}
GSErrCode DG_PaletteDetachObserver(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteDetachObserver, id);
}
GSErrCode DG_PaletteBeginEventProcessing(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteBeginEventProcessing, id);
}
GSErrCode DG_PaletteEndEventProcessing(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_PaletteEndEventProcessing, id);
}
GSErrCode DG_ItemResize(Int32 id, Int16 item, Int32 dx, Int32 dy) {
    return Call<GSErrCode(Int32, Int16, Int32, Int32)>(Slot::DG_ItemResize, id, item, dx, dy);
}
GSErrCode DG_BrowserCreate(Int32 paletteId, Int16 item, Int32* browserId) {
    return Call<GSErrCode(Int32, Int16, Int32*)>(Slot::DG_BrowserCreate, paletteId, item, browserId);
}
GSErrCode DG_BrowserDestroy(Int32 id) {
    return Call<GSErrCode(Int32)>(Slot::DG_BrowserDestroy, id);
}
GSErrCode DG_BrowserLoadHTML(Int32 id, const GS::UniString& html) {
    return Call<GSErrCode(Int32, const GS::UniString&)>(Slot::DG_BrowserLoadHTML, id, html);
}
GSErrCode DG_BrowserRegisterAsynchJSObject(Int32 id, const ArchicadHost::JsObjectEntry* object) {
    return Call<GSErrCode(Int32, const ArchicadHost::JsObjectEntry*)>(Slot::DG_BrowserRegisterAsynchJSObject,
                                                                      id, object);
}
GSErrCode DG_BrowserExecuteJS(Int32 id, const GS::UniString& script) {
    return Call<GSErrCode(Int32, const GS::UniString&)>(Slot::DG_BrowserExecuteJS, id, script);
}
GSErrCode DG_MonitorFromPoint(Int32 x, Int32 y, bool* onMonitor) {
    // A host without the query leaves it to the system.
    if (ArchicadHost::Glue::SlotAddress(Slot::DG_MonitorFromPoint) == nullptr &&
        ArchicadHost::Glue::TablePresent()) {
        if (onMonitor == nullptr) {
            return APIERR_GENERAL;
        }
        *onMonitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL) != nullptr;
        return NoError;
    }
    return Call<GSErrCode(Int32, Int32, bool*)>(Slot::DG_MonitorFromPoint, x, y, onMonitor);
}

namespace {

// --- procedures the host calls back ------------------------------------------

void DeliverPanelEvent(void* context, PanelEvent event, Int32 dx, Int32 dy, bool* accepted) {
    auto* observer = static_cast<DG::PanelObserver*>(context);
    try {
        if (event == PanelEvent::CloseRequested) {
            bool accept = false;
            observer->PanelCloseRequested(DG::PanelCloseRequestEvent{}, &accept);
            if (accepted != nullptr) {
                *accepted = accept;
            }
        } else if (event == PanelEvent::Resized) {
            observer->PanelResized(DG::PanelResizeEvent(dx, dy));
        }
    } catch (...) {
        // An observer's failure stays on this side of the boundary.
    }
}

GS::Ref<JS::Base> MakeArgument(const JsArg& arg) {
    switch (arg.kind) {
    case JsArgKind::None:
        return GS::Ref<JS::Base>();
    case JsArgKind::Undefined:
        return GS::Ref<JS::Base>(new JS::Value());
    case JsArgKind::Null:
        return GS::Ref<JS::Base>(new JS::Value(JS::Value::Null()));
    case JsArgKind::Boolean:
        return GS::Ref<JS::Base>(new JS::Value(arg.boolean));
    case JsArgKind::Number:
        return GS::Ref<JS::Base>(new JS::Value(arg.number));
    case JsArgKind::String:
        return GS::Ref<JS::Base>(new JS::Value(GS::UniString(arg.text)));
    case JsArgKind::Object:
        return GS::Ref<JS::Base>(new JS::Object(GS::UniString(arg.text)));
    case JsArgKind::Function:
        return GS::Ref<JS::Base>(new JS::Function(
            GS::UniString(arg.text), [](GS::Ref<JS::Base>) { return GS::Ref<JS::Base>(new JS::Value()); }));
    }
    return GS::Ref<JS::Base>();
}

void CallScriptFunction(void* context, const JsArg* argument, JsAnswer* answer) {
    const auto* function = static_cast<const JS::Function*>(context);
    try {
        GS::Ref<JS::Base> result = function->Call(MakeArgument(*argument));
        const auto* value = dynamic_cast<const JS::Value*>(result.Get());
        answer->ok = true;
        answer->text = value != nullptr && value->GetType() == JS::Value::STRING ? value->GetString().Text()
                                                                                 : std::wstring();
    } catch (const GS::Exception& e) {
        answer->ok = false;
        answer->error = e.Message();
    } catch (const std::exception& e) {
        answer->ok = false;
        answer->error = e.what();
    } catch (...) {
        answer->ok = false;
        answer->error = "unknown exception";
    }
}

} // namespace

// --- DG classes ----------------------------------------------------------------

namespace DG {

void PanelObserver::PanelCloseRequested(const PanelCloseRequestEvent&, bool* accepted) {
    if (accepted != nullptr) {
        *accepted = true;
    }
}
void PanelObserver::PanelResized(const PanelResizeEvent&) {}

Palette::Palette(GSResModule module, GSResID resId, const GS::Guid& guid) {
    Int32 id = 0;
    if (DG_PaletteCreate(module, resId, guid, &id) == NoError) {
        id_ = id;
    }
}

Palette::~Palette() {
    if (id_ != 0) {
        DG_PaletteDestroy(id_);
    }
}

void Palette::Show() {
    DG_PaletteShow(id_);
}
void Palette::Hide() {
    DG_PaletteHide(id_);
}
bool Palette::IsVisible() const {
    bool visible = false;
    return DG_PaletteIsVisible(id_, &visible) == NoError && visible;
}
void Palette::BringToFront() {
    DG_PaletteBringToFront(id_);
}
void Palette::SetClientPosition(const NativePoint& point) {
    DG_PaletteSetClientPosition(id_, point.x, point.y);
}
NativePoint Palette::GetClientPosition() const {
    NativePoint point;
    DG_PaletteGetClientPosition(id_, &point.x, &point.y);
    return point;
}
void Palette::SetMinClientSize(Int32 width, Int32 height) {
    DG_PaletteSetMinClientSize(id_, width, height);
}
void Palette::EnableItems() {
    DG_PaletteSetItemsEnabled(id_, true);
}
void Palette::DisableItems() {
    DG_PaletteSetItemsEnabled(id_, false);
}
void Palette::BeginMoveResizeItems() {
    DG_PaletteBeginMoveResizeItems(id_);
}
void Palette::EndMoveResizeItems() {
    DG_PaletteEndMoveResizeItems(id_);
}

void Palette::Attach(PanelObserver& observer) {
    if (DG_PaletteAttachObserver(id_, &DeliverPanelEvent, &observer) == NoError) {
        observer_ = &observer;
    }
}

void Palette::Detach(PanelObserver& observer) {
    if (observer_ == &observer) {
        DG_PaletteDetachObserver(id_);
        observer_ = nullptr;
    }
}

void Palette::BeginEventProcessing() {
    DG_PaletteBeginEventProcessing(id_);
}
void Palette::EndEventProcessing() {
    DG_PaletteEndEventProcessing(id_);
}

Browser::Browser(const Palette& palette, Int16 item) : paletteId_(palette.GetId()), item_(item) {
    Int32 id = 0;
    if (DG_BrowserCreate(paletteId_, item_, &id) == NoError) {
        id_ = id;
    }
}

Browser::~Browser() {
    // The host forgets the registered functions before they are freed here.
    if (id_ != 0) {
        DG_BrowserDestroy(id_);
    }
}

void Browser::LoadHTML(const GS::UniString& html) {
    DG_BrowserLoadHTML(id_, html);
}

void Browser::RegisterAsynchJSObject(GS::Ref<JS::Object> object) {
    if (!object) {
        return;
    }
    ArchicadHost::JsObjectEntry entry;
    entry.name = object->GetName().Text();
    for (const auto& item : object->GetItems()) {
        const auto* function = dynamic_cast<const JS::Function*>(item.Get());
        if (function != nullptr) {
            entry.methods.push_back(
                {function->GetName().Text(), &CallScriptFunction, const_cast<JS::Function*>(function)});
        }
    }
    objects_.push_back(object);
    DG_BrowserRegisterAsynchJSObject(id_, &entry);
}

void Browser::ExecuteJS(const GS::UniString& script) {
    DG_BrowserExecuteJS(id_, script);
}
void Browser::Resize(Int32 dx, Int32 dy) {
    DG_ItemResize(paletteId_, item_, dx, dy);
}

} // namespace DG
