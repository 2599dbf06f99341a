// The host's dialog classes the add-on uses: a modeless palette from the
// add-on's dialog resource, its panel observer and the embedded browser.
// Every operation goes through the flat calls of DGHost.hpp; failures of the
// host are not reported by these classes (a palette the host could not make
// has id 0 and ignores every operation).
#pragma once

#include "ArchicadHost/DGHost.hpp"
#include "ArchicadHost/JS.hpp"
#include "ArchicadHost/Ref.hpp"

#include <vector>

namespace DG {

struct NativePoint {
    Int32 x = 0;
    Int32 y = 0;
};

class PanelCloseRequestEvent {};

class PanelResizeEvent {
public:
    PanelResizeEvent(Int32 dx, Int32 dy) : dx_(dx), dy_(dy) {}
    Int32 GetHorizontalChange() const { return dx_; }
    Int32 GetVerticalChange() const { return dy_; }

private:
    Int32 dx_;
    Int32 dy_;
};

class PanelObserver {
public:
    virtual ~PanelObserver() = default;
    virtual void PanelCloseRequested(const PanelCloseRequestEvent& ev, bool* accepted);
    virtual void PanelResized(const PanelResizeEvent& ev);
};

class Palette {
public:
    Palette(GSResModule module, GSResID resId, const GS::Guid& guid);
    virtual ~Palette();
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    Int32 GetId() const { return id_; }
    void Show();
    void Hide();
    bool IsVisible() const;
    void BringToFront();
    void SetClientPosition(const NativePoint& point);
    NativePoint GetClientPosition() const;
    void SetMinClientSize(Int32 width, Int32 height);
    void EnableItems();
    void DisableItems();
    void BeginMoveResizeItems();
    void EndMoveResizeItems();
    // One observer at a time; events are delivered on the host's UI thread.
    void Attach(PanelObserver& observer);
    void Detach(PanelObserver& observer);
    void BeginEventProcessing();
    void EndEventProcessing();

private:
    Int32 id_ = 0;
    PanelObserver* observer_ = nullptr;
};

class Browser {
public:
    Browser(const Palette& palette, Int16 item);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    void LoadHTML(const GS::UniString& html);
    // The host makes the object's functions callable from the page; their
    // calls are asynchronous on the page's side. The browser keeps the object.
    void RegisterAsynchJSObject(GS::Ref<JS::Object> object);
    void ExecuteJS(const GS::UniString& script);
    void Resize(Int32 dx, Int32 dy);

private:
    Int32 paletteId_ = 0;
    Int16 item_ = 0;
    Int32 id_ = 0;
    std::vector<GS::Ref<JS::Object>> objects_;
};

} // namespace DG
