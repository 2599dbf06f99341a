// Modeless palettes made from the add-on's dialog resources (DLGH: name,
// title, kind and size; GSDG: the items; both as "key=value" lines), their
// observers, and the monitor-from-point query.
#include "StandinHost.hpp"

#include <windows.h>

#include <cstdlib>
#include <sstream>

namespace Standin {

PaletteState::Palette* PaletteState::Find(Int32 id) {
    auto it = palettes.find(id);
    return it == palettes.end() ? nullptr : &it->second;
}

namespace {

bool ReadText(GSResModule module, const wchar_t* type, GSResID resId, std::string* text) {
    const HMODULE hmodule = module != nullptr ? static_cast<HMODULE>(module) : GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(hmodule, MAKEINTRESOURCEW(resId), type);
    if (found == nullptr) {
        return false;
    }
    HGLOBAL loaded = LoadResource(hmodule, found);
    const char* data = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (data == nullptr) {
        return false;
    }
    text->assign(data, SizeofResource(hmodule, found));
    return true;
}

// Calls `fn(key, value)` for every "key=value" line.
template <class Fn> void ForEachLine(const std::string& text, Fn fn) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            fn(line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

PaletteState::Palette* Palette(Int32 id) {
    return Host::Instance().palettes.Find(id);
}

GSErrCode Create(GSResModule module, GSResID resId, const API_Guid& guid, Int32* paletteId) {
    if (auto failed = Host::Instance().Enter("DG::Palette::Palette")) {
        return *failed;
    }
    if (paletteId == nullptr) {
        return APIERR_GENERAL;
    }
    std::string header, layout;
    if (!ReadText(module, L"DLGH", resId, &header) || !ReadText(module, L"GSDG", resId, &layout)) {
        return APIERR_GENERAL;
    }
    PaletteState::Palette p;
    p.resId = resId;
    p.guid = guid;
    bool itemsOk = true;
    const auto read = [&](const std::string& key, const std::string& value) {
        if (key == "name") {
            p.name = value;
        } else if (key == "title") {
            p.title = value;
        } else if (key == "kind") {
            p.kind = value;
        } else if (key == "width") {
            p.width = std::atoi(value.c_str());
        } else if (key == "height") {
            p.height = std::atoi(value.c_str());
        } else if (key == "item") {
            std::istringstream fields(value);
            PaletteState::Item item;
            int id = 0;
            if (fields >> id >> item.kind >> item.name >> item.x >> item.y >> item.width >> item.height) {
                item.id = static_cast<Int16>(id);
                p.items.push_back(item);
            } else {
                itemsOk = false;
            }
        }
    };
    ForEachLine(header, read);
    ForEachLine(layout, read);
    if (!itemsOk || p.kind != "palette" || p.width <= 0 || p.height <= 0) {
        return APIERR_GENERAL;
    }
    auto& state = Host::Instance().palettes;
    p.id = state.nextId++;
    *paletteId = p.id;
    state.palettes[p.id] = std::move(p);
    return NoError;
}

GSErrCode Destroy(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::~Palette")) {
        return *failed;
    }
    return Host::Instance().palettes.palettes.erase(id) == 1 ? NoError : APIERR_GENERAL;
}

// Runs `fn` on the palette, or answers an error for an unknown one.
template <class Fn> GSErrCode With(Int32 id, Fn fn) {
    auto* p = Palette(id);
    if (p == nullptr) {
        return APIERR_GENERAL;
    }
    fn(*p);
    return NoError;
}

GSErrCode Show(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::Show")) {
        return *failed;
    }
    return With(id, [](auto& p) { p.visible = true; });
}
GSErrCode Hide(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::Hide")) {
        return *failed;
    }
    return With(id, [](auto& p) { p.visible = false; });
}
GSErrCode IsVisible(Int32 id, bool* visible) {
    if (auto failed = Host::Instance().Enter("DG::Palette::IsVisible")) {
        return *failed;
    }
    if (visible == nullptr) {
        return APIERR_GENERAL;
    }
    return With(id, [&](auto& p) { *visible = p.visible; });
}
GSErrCode BringToFront(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::BringToFront")) {
        return *failed;
    }
    return With(id, [](auto&) {});
}
GSErrCode SetClientPosition(Int32 id, Int32 x, Int32 y) {
    if (auto failed = Host::Instance().Enter("DG::Palette::SetClientPosition")) {
        return *failed;
    }
    return With(id, [&](auto& p) {
        p.x = x;
        p.y = y;
    });
}
GSErrCode GetClientPosition(Int32 id, Int32* x, Int32* y) {
    if (auto failed = Host::Instance().Enter("DG::Palette::GetClientPosition")) {
        return *failed;
    }
    if (x == nullptr || y == nullptr) {
        return APIERR_GENERAL;
    }
    return With(id, [&](auto& p) {
        *x = p.x;
        *y = p.y;
    });
}
GSErrCode SetMinClientSize(Int32 id, Int32 width, Int32 height) {
    if (auto failed = Host::Instance().Enter("DG::Palette::SetMinClientSize")) {
        return *failed;
    }
    return With(id, [&](auto& p) {
        p.minWidth = width;
        p.minHeight = height;
    });
}
GSErrCode SetItemsEnabled(Int32 id, bool enabled) {
    if (auto failed =
            Host::Instance().Enter(enabled ? "DG::Palette::EnableItems" : "DG::Palette::DisableItems")) {
        return *failed;
    }
    return With(id, [&](auto& p) { p.itemsEnabled = enabled; });
}
GSErrCode BeginMoveResize(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::BeginMoveResizeItems")) {
        return *failed;
    }
    return With(id, [](auto& p) { ++p.moveResizeDepth; });
}
GSErrCode EndMoveResize(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::EndMoveResizeItems")) {
        return *failed;
    }
    auto* p = Palette(id);
    if (p == nullptr || p->moveResizeDepth == 0) {
        return APIERR_GENERAL;
    }
    --p->moveResizeDepth;
    ++p->moveResizeBrackets;
    return NoError;
}
GSErrCode AttachObserver(Int32 id, ArchicadHost::PanelEventProc proc, void* context) {
    if (auto failed = Host::Instance().Enter("DG::Palette::Attach")) {
        return *failed;
    }
    if (proc == nullptr) {
        return APIERR_GENERAL;
    }
    return With(id, [&](auto& p) {
        p.observer = proc;
        p.observerContext = context;
    });
}
GSErrCode DetachObserver(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::Detach")) {
        return *failed;
    }
    return With(id, [](auto& p) {
        p.observer = nullptr;
        p.observerContext = nullptr;
    });
}
GSErrCode BeginEventProcessing(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::BeginEventProcessing")) {
        return *failed;
    }
    return With(id, [](auto& p) { p.eventProcessing = true; });
}
GSErrCode EndEventProcessing(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Palette::EndEventProcessing")) {
        return *failed;
    }
    return With(id, [](auto& p) { p.eventProcessing = false; });
}
GSErrCode ItemResize(Int32 id, Int16 item, Int32 dx, Int32 dy) {
    if (auto failed = Host::Instance().Enter("DG::Item::Resize")) {
        return *failed;
    }
    auto* p = Palette(id);
    if (p == nullptr) {
        return APIERR_GENERAL;
    }
    for (auto& i : p->items) {
        if (i.id == item) {
            i.width += dx;
            i.height += dy;
            return NoError;
        }
    }
    return APIERR_GENERAL;
}

GSErrCode MonitorFromPoint(Int32 x, Int32 y, bool* onMonitor) {
    if (auto failed = Host::Instance().Enter("MonitorFromPoint")) {
        return *failed;
    }
    if (onMonitor == nullptr) {
        return APIERR_GENERAL;
    }
    *onMonitor = false;
    for (const auto& m : Host::Instance().monitors.monitors) {
        if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) {
            *onMonitor = true;
        }
    }
    return NoError;
}

} // namespace

bool Host::RequestPaletteClose(Int32 paletteId) {
    auto* p = palettes.Find(paletteId);
    if (p == nullptr) {
        return false;
    }
    bool accepted = true;
    if (p->observer != nullptr && p->eventProcessing) {
        accepted = false;
        p->observer(p->observerContext, ArchicadHost::PanelEvent::CloseRequested, 0, 0, &accepted);
    }
    // The observer may have destroyed the palette.
    if (accepted && (p = palettes.Find(paletteId)) != nullptr) {
        p->visible = false;
    }
    return accepted;
}

void Host::ResizePalette(Int32 paletteId, Int32 dx, Int32 dy) {
    auto* p = palettes.Find(paletteId);
    if (p == nullptr) {
        return;
    }
    p->width += dx;
    p->height += dy;
    if (p->observer != nullptr && p->eventProcessing) {
        p->observer(p->observerContext, ArchicadHost::PanelEvent::Resized, dx, dy, nullptr);
    }
}

namespace Areas {
void FillPalettes(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::DG_PaletteCreate, &Create);
    Put(table, Slot::DG_PaletteDestroy, &Destroy);
    Put(table, Slot::DG_PaletteShow, &Show);
    Put(table, Slot::DG_PaletteHide, &Hide);
    Put(table, Slot::DG_PaletteIsVisible, &IsVisible);
    Put(table, Slot::DG_PaletteBringToFront, &BringToFront);
    Put(table, Slot::DG_PaletteSetClientPosition, &SetClientPosition);
    Put(table, Slot::DG_PaletteGetClientPosition, &GetClientPosition);
    Put(table, Slot::DG_PaletteSetMinClientSize, &SetMinClientSize);
    Put(table, Slot::DG_PaletteSetItemsEnabled, &SetItemsEnabled);
    Put(table, Slot::DG_PaletteBeginMoveResizeItems, &BeginMoveResize);
    Put(table, Slot::DG_PaletteEndMoveResizeItems, &EndMoveResize);
    Put(table, Slot::DG_PaletteAttachObserver, &AttachObserver);
    Put(table, Slot::DG_PaletteDetachObserver, &DetachObserver);
    Put(table, Slot::DG_PaletteBeginEventProcessing, &BeginEventProcessing);
    Put(table, Slot::DG_PaletteEndEventProcessing, &EndEventProcessing);
    Put(table, Slot::DG_ItemResize, &ItemResize);
    Put(table, Slot::DG_MonitorFromPoint, &MonitorFromPoint);
}
} // namespace Areas

} // namespace Standin
