#include "StandinHost.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace Standin {

namespace {
// The clocks run on the UI thread only (a call from another thread is
// refused, and its time is no one's): how many are running there, and since
// when the outermost runs. Plain globals read after one lock-free check of
// the host's UI thread cost far less per host call than thread-local storage
// does in this build, and what the clock costs itself would be counted as
// the add-on's.
int clockDepth = 0;
std::uint64_t clockStart = 0;

// The time-stamp counter's rate is found against the steady clock over all
// the time since the first host was made, so it grows more exact the
// longer the process runs.
struct TickStart {
    std::uint64_t ticks = __rdtsc();
    std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now();
};
const TickStart& FirstTick() {
    static const TickStart start;
    return start;
}
} // namespace

Host& Host::Instance() {
    static Host host;
    return host;
}

void Host::Reset() {
    menus = {};
    addOn.module = nullptr;
    addOn.keepInMemory = false;
    addOn.commands.clear();
    addOn.release = API_ReleaseInfo{29, 0, 0};
    projectEvents = {};
    modelessWindows = {};
    project.Reset();
    palettes = {};
    browsers = {};
    monitors = {};
    fileDialogs = {};
    // Blocks the add-on never gave back are forgotten with the session.
    allocations = {};
    modelTools = {};
    commandExceptions_ = 0;
    hostTicks_ = 0;
    FirstTick();
    view = {};
    std::lock_guard lock(logMutex_);
    uiThread_.store(std::this_thread::get_id());
    offThreadCalls_.clear();
    calls_.clear();
    std::fill(callCounts_.begin(), callCounts_.end(), 0);
    failures_.clear();
    hooks_.clear();
}

void Host::FillTable(ArchicadHost::FuncTable& table) const {
    for (auto& slot : table.slots) {
        slot = nullptr;
    }
    Areas::FillResources(table);
    Areas::FillMenus(table);
    Areas::FillAddOn(table);
    Areas::FillProjectEvents(table);
    Areas::FillProject(table);
    Areas::FillPalettes(table);
    Areas::FillBrowsers(table);
    Areas::FillFiles(table);
    Areas::FillAttributeDefinitions(table);
    Areas::FillMemory(table);
    Areas::FillBodies(table);
    Areas::FillViews(table);
    Areas::FillLayerCombinations(table);
}

std::uint32_t Host::CallName(const char* name) {
    auto known = callNumbersByAddress_.find(name);
    if (known != callNumbersByAddress_.end() && callNames_[known->second] == name) {
        return known->second;
    }
    const std::string_view text(name);
    auto byText = callNumbers_.find(text);
    std::uint32_t number = 0;
    if (byText != callNumbers_.end()) {
        number = byText->second;
    } else {
        number = static_cast<std::uint32_t>(callNames_.size());
        callNames_.emplace_back(text);
        callCounts_.push_back(0);
        callNumbers_.emplace(std::string(text), number);
    }
    callNumbersByAddress_[name] = number;
    return number;
}

std::optional<GSErrCode> Host::Enter(const char* name) {
    std::vector<std::function<void()>> due;
    std::optional<GSErrCode> answer;
    {
        std::lock_guard lock(logMutex_);
        const std::uint32_t number = CallName(name);
        if (std::this_thread::get_id() != uiThread_.load(std::memory_order_relaxed)) {
            // Refused before anything else: no hook runs, no state is read.
            offThreadCalls_.emplace_back(name);
            calls_.push_back(number | kOffThread);
            return APIERR_GENERAL;
        }
        calls_.push_back(number);
        const int n = ++callCounts_[number];
        if (!hooks_.empty()) {
            auto [first, last] = hooks_.equal_range(std::string_view(name));
            for (auto it = first; it != last; ++it) {
                if (it->second.nth == n) {
                    due.push_back(it->second.fn);
                }
            }
        }
        if (!failures_.empty()) {
            auto failure = failures_.find(std::string_view(name));
            if (failure != failures_.end() && n >= failure->second.fromNth &&
                (failure->second.times < 0 || n < failure->second.fromNth + failure->second.times)) {
                answer = failure->second.code;
            }
        }
    }
    for (auto& fn : due) {
        fn();
    }
    return answer;
}

bool Host::OnUiThread() const {
    return std::this_thread::get_id() == uiThread_.load(std::memory_order_relaxed);
}

void Host::SetUiThread() {
    std::lock_guard lock(logMutex_);
    uiThread_.store(std::this_thread::get_id());
}

std::vector<std::string> Host::OffThreadCalls() const {
    std::lock_guard lock(logMutex_);
    return offThreadCalls_;
}

void Host::Track(const void* block, const std::string& kind) {
    allocations.live.emplace(block, kind);
    ++allocations.made;
}

bool Host::Untrack(const void* block, const std::string& kind) {
    auto it = allocations.live.find(block);
    if (it == allocations.live.end() || it->second != kind) {
        allocations.badReleases.push_back(kind);
        return false;
    }
    allocations.live.erase(it);
    return true;
}

const void* Host::Allocate(const std::string& kind) {
    // A token: a distinct address of its own that the host never reads.
    auto* token = new char(0);
    Track(token, kind);
    return token;
}

bool Host::Release(const void* token, const std::string& kind) {
    if (!Untrack(token, kind)) {
        return false;
    }
    delete static_cast<const char*>(token);
    return true;
}

namespace {

void AddSince(std::uint64_t start) {
    Host::Instance().AddHostTicks(__rdtsc() - start);
}
} // namespace

double Host::HostSeconds() const {
    const TickStart& start = FirstTick();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start.time).count();
    const std::uint64_t ticks = __rdtsc() - start.ticks;
    if (seconds <= 0.0 || ticks == 0) {
        return 0.0;
    }
    return static_cast<double>(hostTicks_) * seconds / static_cast<double>(ticks);
}

HostClock::HostClock() : counted_(Host::Instance().OnUiThread()) {
    if (counted_ && clockDepth++ == 0) {
        clockStart = __rdtsc();
    }
}

HostClock::~HostClock() {
    if (counted_ && --clockDepth == 0) {
        AddSince(clockStart);
    }
}

bool HostClock::Running() {
    return Host::Instance().OnUiThread() && clockDepth > 0;
}

HostClock::Pause::Pause() : counted_(Host::Instance().OnUiThread()), savedDepth_(counted_ ? clockDepth : 0) {
    if (!counted_) {
        return;
    }
    if (clockDepth > 0) {
        AddSince(clockStart);
    }
    clockDepth = 0;
}

HostClock::Pause::~Pause() {
    if (!counted_) {
        return;
    }
    clockDepth = savedDepth_;
    if (clockDepth > 0) {
        clockStart = __rdtsc();
    }
}

void Host::FailCall(const std::string& name, GSErrCode code, int fromNth, int times) {
    std::lock_guard lock(logMutex_);
    failures_[name] = Failure{code, fromNth, times};
}

void Host::ClearFailures() {
    std::lock_guard lock(logMutex_);
    failures_.clear();
}

void Host::AtCall(const std::string& name, int nth, std::function<void()> hook) {
    std::lock_guard lock(logMutex_);
    hooks_.emplace(name, Hook{nth, std::move(hook)});
}

std::vector<std::string> Host::Calls() const {
    std::lock_guard lock(logMutex_);
    std::vector<std::string> calls;
    calls.reserve(calls_.size());
    for (const std::uint32_t call : calls_) {
        calls.push_back(callNames_[call & ~kOffThread]);
        if ((call & kOffThread) != 0) {
            calls.back() += " (off the UI thread)";
        }
    }
    return calls;
}

int Host::CallCount(const std::string& name) const {
    std::lock_guard lock(logMutex_);
    auto it = callNumbers_.find(name);
    return it == callNumbers_.end() ? 0 : callCounts_[it->second];
}

void Host::ClearCalls() {
    std::lock_guard lock(logMutex_);
    calls_.clear();
    std::fill(callCounts_.begin(), callCounts_.end(), 0);
}

GSErrCode Host::ChooseMenuItem(GSResID menuResID, Int32 itemIndex) {
    auto it = menus.menus.find(menuResID);
    if (it == menus.menus.end() || it->second.handler == nullptr) {
        return APIERR_GENERAL;
    }
    API_MenuParams params;
    params.menuItemRef.menuResID = menuResID;
    params.menuItemRef.itemIndex = itemIndex;
    return it->second.handler(&params);
}

GSErrCode Host::FireProjectEvent(Int32 event) {
    if (projectEvents.handler == nullptr || (projectEvents.mask & event) == 0) {
        return NoError;
    }
    return projectEvents.handler(event, 0);
}

GSErrCode Host::SendPaletteMessage(Int32 message, bool* outFlag) {
    GSErrCode result = NoError;
    // Copy first: a palette callback may register or drop windows.
    const auto registrations = modelessWindows.registrations;
    for (const auto& reg : registrations) {
        bool flag = false;
        const GSErrCode err = reg.callback(reg.referenceID, message, reinterpret_cast<std::intptr_t>(&flag));
        if (outFlag != nullptr) {
            *outFlag = flag;
        }
        if (err != NoError) {
            result = err;
        }
    }
    return result;
}

void Host::WritePalettesJson(rapidjson::Writer<rapidjson::StringBuffer>& w) const {
    w.StartArray();
    for (const auto& [id, p] : palettes.palettes) {
        w.StartObject();
        w.Key("id");
        w.Int(id);
        w.Key("title");
        w.String(p.title.c_str(), static_cast<rapidjson::SizeType>(p.title.size()));
        w.Key("visible");
        w.Bool(p.visible);
        w.Key("x");
        w.Int(p.x);
        w.Key("y");
        w.Int(p.y);
        w.Key("width");
        w.Int(p.width);
        w.Key("height");
        w.Int(p.height);
        w.Key("minWidth");
        w.Int(p.minWidth);
        w.Key("minHeight");
        w.Int(p.minHeight);
        w.Key("itemsEnabled");
        w.Bool(p.itemsEnabled);
        w.Key("eventProcessing");
        w.Bool(p.eventProcessing);
        w.Key("observer");
        w.Bool(p.observer != nullptr);
        w.Key("items");
        w.StartArray();
        for (const auto& item : p.items) {
            w.StartObject();
            w.Key("id");
            w.Int(item.id);
            w.Key("kind");
            w.String(item.kind.c_str(), static_cast<rapidjson::SizeType>(item.kind.size()));
            w.Key("name");
            w.String(item.name.c_str(), static_cast<rapidjson::SizeType>(item.name.size()));
            w.Key("width");
            w.Int(item.width);
            w.Key("height");
            w.Int(item.height);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

std::string Host::DumpJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("menus");
    w.StartArray();
    for (const auto& [resId, menu] : menus.menus) {
        w.StartObject();
        w.Key("resId");
        w.Int(resId);
        w.Key("items");
        w.StartArray();
        for (const auto& item : menu.items) {
            w.String(item.c_str(), static_cast<rapidjson::SizeType>(item.size()));
        }
        w.EndArray();
        w.Key("itemFlags");
        w.StartObject();
        for (const auto& [index, flags] : menu.itemFlags) {
            const std::string key = std::to_string(index);
            w.Key(key.c_str());
            w.Int(flags);
        }
        w.EndObject();
        w.Key("handler");
        w.Bool(menu.handler != nullptr);
        w.EndObject();
    }
    w.EndArray();
    w.Key("keepInMemory");
    w.Bool(addOn.keepInMemory);
    w.Key("addOnCommands");
    w.StartArray();
    for (const auto& command : addOn.commands) {
        const std::string name = command->GetNamespace() + "." + command->GetName();
        w.String(name.c_str());
    }
    w.EndArray();
    w.Key("projectEventMask");
    w.Int(projectEvents.mask);
    w.Key("modelessWindows");
    w.StartArray();
    for (const auto& reg : modelessWindows.registrations) {
        w.StartObject();
        w.Key("referenceID");
        w.Int(reg.referenceID);
        w.Key("flags");
        w.Int(reg.flags);
        w.Key("guid");
        const std::string guid = reg.guid.ToText();
        w.String(guid.c_str());
        w.EndObject();
    }
    w.EndArray();
    w.Key("palettes");
    WritePalettesJson(w);
    w.Key("browsers");
    w.StartArray();
    for (const auto& [id, b] : browsers.browsers) {
        w.StartObject();
        w.Key("id");
        w.Int(id);
        w.Key("htmlBytes");
        w.Uint64(b.html.size());
        w.Key("objects");
        w.StartArray();
        for (const auto& object : b.objects) {
            w.StartObject();
            w.Key("name");
            const std::string name = GS::UniString(object.name).ToUtf8();
            w.String(name.c_str());
            w.Key("methods");
            w.StartArray();
            for (const auto& method : object.methods) {
                const std::string m = GS::UniString(method.name).ToUtf8();
                w.String(m.c_str());
            }
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.Key("scripts");
        w.Uint64(b.scripts.size());
        w.EndObject();
    }
    w.EndArray();
    w.Key("calls");
    w.StartArray();
    for (const auto& call : Calls()) {
        w.String(call.c_str());
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

} // namespace Standin
