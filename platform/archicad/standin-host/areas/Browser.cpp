// The browser control in its recorder form: it keeps the page it was given,
// the script objects registered on it and every script it was asked to run,
// and lets a test (or the stand-in program's live bridge) call a registered
// method with any kind of argument.
#include "StandinHost.hpp"

namespace Standin {

BrowserState::Browser* BrowserState::First() {
    return browsers.empty() ? nullptr : &browsers.begin()->second;
}

BrowserState::Browser* BrowserState::Find(Int32 id) {
    auto it = browsers.find(id);
    return it == browsers.end() ? nullptr : &it->second;
}

namespace {

GSErrCode Create(Int32 paletteId, Int16 item, Int32* browserId) {
    if (auto failed = Host::Instance().Enter("DG::Browser::Browser")) {
        return *failed;
    }
    auto& host = Host::Instance();
    auto* palette = host.palettes.Find(paletteId);
    if (palette == nullptr || browserId == nullptr) {
        return APIERR_GENERAL;
    }
    bool isBrowser = false;
    for (const auto& i : palette->items) {
        isBrowser = isBrowser || (i.id == item && i.kind == "browser");
    }
    if (!isBrowser) {
        return APIERR_GENERAL;
    }
    BrowserState::Browser b;
    b.id = host.browsers.nextId++;
    b.paletteId = paletteId;
    b.item = item;
    *browserId = b.id;
    host.browsers.browsers[b.id] = std::move(b);
    return NoError;
}

GSErrCode Destroy(Int32 id) {
    if (auto failed = Host::Instance().Enter("DG::Browser::~Browser")) {
        return *failed;
    }
    return Host::Instance().browsers.browsers.erase(id) == 1 ? NoError : APIERR_GENERAL;
}

GSErrCode LoadHTML(Int32 id, const GS::UniString& html) {
    if (auto failed = Host::Instance().Enter("DG::Browser::LoadHTML")) {
        return *failed;
    }
    auto* b = Host::Instance().browsers.Find(id);
    if (b == nullptr) {
        return APIERR_GENERAL;
    }
    b->html = html.ToUtf8();
    ++b->loadCount;
    return NoError;
}

GSErrCode RegisterAsynchJSObject(Int32 id, const ArchicadHost::JsObjectEntry* object) {
    if (auto failed = Host::Instance().Enter("DG::Browser::RegisterAsynchJSObject")) {
        return *failed;
    }
    auto* b = Host::Instance().browsers.Find(id);
    if (b == nullptr || object == nullptr) {
        return APIERR_GENERAL;
    }
    b->objects.push_back(*object);
    return NoError;
}

GSErrCode ExecuteJS(Int32 id, const GS::UniString& script) {
    if (auto failed = Host::Instance().Enter("DG::Browser::ExecuteJS")) {
        return *failed;
    }
    auto* b = Host::Instance().browsers.Find(id);
    if (b == nullptr) {
        return APIERR_GENERAL;
    }
    b->scripts.push_back(script.ToUtf8());
    return NoError;
}

} // namespace

ArchicadHost::JsAnswer Host::CallScriptMethod(const std::string& method, const ArchicadHost::JsArg& argument,
                                              Int32 browserId) {
    ArchicadHost::JsAnswer answer;
    auto* b = browserId == 0 ? browsers.First() : browsers.Find(browserId);
    if (b == nullptr) {
        answer.error = "no browser";
        return answer;
    }
    const std::wstring name = GS::UniString::FromUtf8(method).Text();
    // A later registration of the same name wins, as a page's later assignment would.
    const ArchicadHost::JsMethodEntry* found = nullptr;
    for (const auto& object : b->objects) {
        for (const auto& entry : object.methods) {
            if (entry.name == name) {
                found = &entry;
            }
        }
    }
    if (found == nullptr) {
        answer.error = "no method " + method;
        return answer;
    }
    // Copy: the call may destroy the browser (and with it the entry).
    const ArchicadHost::JsMethodEntry entry = *found;
    try {
        entry.proc(entry.context, &argument, &answer);
    } catch (...) {
        // The glue catches on the add-on's side; this only guards a proc that does not.
        answer.ok = false;
        answer.error = "the method threw";
    }
    return answer;
}

namespace Areas {
void FillBrowsers(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::DG_BrowserCreate, &Create);
    Put(table, Slot::DG_BrowserDestroy, &Destroy);
    Put(table, Slot::DG_BrowserLoadHTML, &LoadHTML);
    Put(table, Slot::DG_BrowserRegisterAsynchJSObject, &RegisterAsynchJSObject);
    Put(table, Slot::DG_BrowserExecuteJS, &ExecuteJS);
}
} // namespace Areas

} // namespace Standin
