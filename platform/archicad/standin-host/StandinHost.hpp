// The stand-in Archicad host: one model of the project and of the host's
// session, the function table that reaches it, a log of every host call, and
// failure injection so that tests can make any named call answer a chosen
// code. It runs on the host's UI thread, as the real host's calls do.
#pragma once

#include "ArchicadHost/AddOnCommand.hpp"
#include "ArchicadHost/Host.hpp"
#include "ArchicadHost/ObjectState.hpp"
#include "Project.hpp"


#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Standin {

// What the host lends out and expects back: memory handles, memos it filled,
// modeler bodies, regulariser results. Tests compare the count before and
// after a run to show that every path released what it took.
struct AllocationState {
    std::map<const void*, std::string> live; // block -> kind
    std::uint64_t made = 0;
    // Releases of something the host never lent (or lent and took back).
    std::vector<std::string> badReleases;
};

// The modeler-body and regulariser tools, with what tests can script.
struct ModelToolState {
    // The index the host gives a body's first edge (the host numbers edges from 1).
    Int32 firstEdgeIndex = 1;
    // When set, the regulariser's answer: a code, and the results it fills.
    std::function<GSErrCode(const API_RegularizedPoly& input, GS::Array<API_RegularizedPoly>& results)>
        regularizer;
};

// Menus registered by the add-on and their item flags.
struct MenuState {
    struct Menu {
        GSResID promptResID = 0;
        Int32 posCode = 0;
        GSFlags menuFlags = 0;
        std::vector<std::string> items; // UTF-8, from the add-on's string resource
        std::map<Int32, GSFlags> itemFlags;
        APIMenuCommandProc handler = nullptr;
    };
    std::map<GSResID, Menu> menus;
};

// The add-on's standing with the host: kept in memory, commands installed.
struct AddOnState {
    // The add-on's module, whose resources the host reads (the stand-in
    // program sets it at load; in-process tests leave it empty: the test program).
    GSResModule module = nullptr;
    bool keepInMemory = false;
    std::vector<std::unique_ptr<API_AddOnCommand>> commands;
    // What the release query answers.
    API_ReleaseInfo release{29, 0, 0};
};

struct ProjectEventState {
    GSFlags mask = 0;
    APIProjectEventHandlerProc handler = nullptr;
};

// Modeless palettes registered with the host.
struct ModelessWindowState {
    struct Registration {
        Int32 referenceID = 0;
        APIPaletteControlCallBackProc callback = nullptr;
        GSFlags flags = 0;
        API_Guid guid;
    };
    std::vector<Registration> registrations;
};

// Palettes made from the add-on's dialog resources, with their items.
struct PaletteState {
    struct Item {
        Int16 id = 0;
        std::string kind; // "browser"
        std::string name;
        Int32 x = 0, y = 0, width = 0, height = 0;
    };
    struct Palette {
        Int32 id = 0;
        GSResID resId = 0;
        API_Guid guid;
        std::string name, title, kind;
        Int32 width = 0, height = 0;
        bool visible = false;
        Int32 x = 0, y = 0;
        Int32 minWidth = 0, minHeight = 0;
        bool itemsEnabled = true;
        int moveResizeDepth = 0;   // open begin/end brackets
        int moveResizeBrackets = 0; // closed brackets so far
        bool eventProcessing = false;
        ArchicadHost::PanelEventProc observer = nullptr;
        void* observerContext = nullptr;
        std::vector<Item> items;
    };
    std::map<Int32, Palette> palettes;
    Int32 nextId = 1;
    Palette* Find(Int32 id);
};

// Browser controls in the recorder form: what was loaded, the script objects
// registered on them, and every script the add-on had them run.
struct BrowserState {
    struct Browser {
        Int32 id = 0;
        Int32 paletteId = 0;
        Int16 item = 0;
        std::string html; // UTF-8, the last page loaded
        int loadCount = 0;
        std::vector<ArchicadHost::JsObjectEntry> objects;
        std::vector<std::string> scripts; // UTF-8, in the order run
    };
    std::map<Int32, Browser> browsers;
    Int32 nextId = 1;
    // The browser with the lowest id, or null.
    Browser* First();
    Browser* Find(Int32 id);
};

// The monitors that the monitor-from-point query knows (right and bottom exclusive).
struct MonitorState {
    struct Rect {
        Int32 left, top, right, bottom;
    };
    std::vector<Rect> monitors{{0, 0, 1920, 1080}};
};

// File types the host knows, the file dialog's scripted answers and every
// dialog it showed.
struct FileDialogState {
    struct FileType {
        Int32 id = 0;
        std::wstring manager; // empty for the host's own types
        std::wstring description;
        std::wstring extension;
    };
    // Ids from 1, in the order added; the host's own types come first.
    std::vector<FileType> types{{1, L"", L"Archicad Solo Project", L"pln"},
                                {2, L"", L"Archicad Project Archive", L"pla"}};
    // What the user does in the next dialogs, oldest first; a dialog with no
    // answer waiting is cancelled.
    std::deque<ArchicadHost::FileDialogResult> answers;
    // Every dialog shown, with its filters, in order.
    std::vector<ArchicadHost::FileDialogRequest> shown;
};

// --- the window, the navigator's behaviour, layer combination tables -------
// (Views.cpp, Navigator.cpp, LayerCombinations.cpp)
struct ViewState {
    // Cloning a project-map item into one of these maps is refused with
    // APIERR_GENERAL (a test's way to make the public view map fail).
    std::set<Int32> cloneRefusedMaps;
    // The current window shows the 3D model (after going to a 3D view).
    bool window3D = false;
    // The saved view last gone to (null: none).
    API_Guid openView;
    // Zoom calls: to fit (no box) and to a box.
    int zoomsToFit = 0;
    int zoomsToBox = 0;
};

// --- add-on commands (AddOnCommands.cpp) ------------------------------------
// The answer to one command call: the result, or why the host refused it.
struct CommandCall {
    GSErrCode code = NoError;
    std::string error; // empty on success
    GS::ObjectState result;
};

class Host {
public:
    static Host& Instance();

    // A fresh session: empty model, no registrations, no failures, empty call log.
    // Commands the add-on installed are destroyed here, so call it before the
    // add-on's module is unloaded.
    void Reset();

    // Fills every slot this host serves; the others stay empty.
    void FillTable(ArchicadHost::FuncTable& table) const;

    // --- call log and failure injection -----------------------------------
    // Every host function starts with Enter(name): the call is logged, the
    // hooks for it run, and an injected failure is answered instead of the work.
    std::optional<GSErrCode> Enter(const char* name);
    // From the `fromNth` call of `name` on (counted from 1), answer `code`;
    // `times` limits how many calls fail (negative: all).
    void FailCall(const std::string& name, GSErrCode code, int fromNth = 1, int times = -1);
    void ClearFailures();
    // Runs `hook` when the `nth` call of `name` enters (before its work).
    void AtCall(const std::string& name, int nth, std::function<void()> hook);
    std::vector<std::string> Calls() const;
    int CallCount(const std::string& name) const;
    void ClearCalls();

    // --- driving the add-on as the host would -----------------------------
    // Chooses a menu item; answers the handler's result, or APIERR_GENERAL
    // when no handler is installed for the menu.
    GSErrCode ChooseMenuItem(GSResID menuResID, Int32 itemIndex);
    GSErrCode FireProjectEvent(Int32 event);
    // Sends a palette message to every registered modeless window; `param`
    // receives the out flag of message 7.
    GSErrCode SendPaletteMessage(Int32 message, bool* outFlag = nullptr);

    // The user asks to close a palette (its close box): the observer decides;
    // an accepted close hides the palette. Answers whether it was accepted.
    bool RequestPaletteClose(Int32 paletteId);
    // The user resizes a palette by (dx, dy); the observer is told.
    void ResizePalette(Int32 paletteId, Int32 dx, Int32 dy);
    // The page calls a method of a registered script object on browser
    // `browserId` (0: the first browser). What the method's callable throws
    // comes back as a failed call, never as an exception.
    ArchicadHost::JsAnswer CallScriptMethod(const std::string& method, const ArchicadHost::JsArg& argument,
                                            Int32 browserId = 0);

    // --- what the real host would not survive ------------------------------
    // The UI thread is the one that last called Reset (or SetUiThread). A host
    // call from any other thread is refused with APIERR_GENERAL and listed
    // here (the real host crashes or corrupts its state); the test fixture
    // fails a test that leaves an entry.
    void SetUiThread();
    std::vector<std::string> OffThreadCalls() const;
    // Exceptions that left an undoable command's body into the host (the real
    // host, built by another compiler, ends the process); the stand-in rolls
    // the command back, answers APIERR_GENERAL and counts them here.
    int CommandExceptions() const { return commandExceptions_; }
    void NoteCommandException() { ++commandExceptions_; }
    void ForgetCommandExceptions() { commandExceptions_ = 0; }

    // --- host allocations -----------------------------------------------------
    // Notes a block lent out; Untrack takes it back (false, and noted in
    // badReleases, for a block the host does not hold under that kind).
    void Track(const void* block, const std::string& kind);
    bool Untrack(const void* block, const std::string& kind);
    // A token lent out for host data without a block of its own (a filled
    // memo, a body, a regulariser result), and its release.
    const void* Allocate(const std::string& kind);
    bool Release(const void* token, const std::string& kind);
    std::size_t OutstandingAllocations() const { return allocations.live.size(); }

    // --- time spent inside the host's own calls --------------------------------
    // Counted in ticks of the processor's time-stamp counter, which costs a
    // tenth of a system-clock read under Wine: the part of each read that
    // falls outside the counted stretch is the add-on's time.
    double HostSeconds() const;
    void ClearHostSeconds() { hostTicks_ = 0; }
    void AddHostTicks(std::uint64_t ticks) { hostTicks_ += ticks; }

    // --- add-on commands --------------------------------------------------------
    // Calls an installed add-on command as the host's command interface does:
    // only on the UI thread; the parameters checked against the command's
    // input schema, the result against its response schema.
    CommandCall ExecuteAddOnCommand(const std::string& nameSpace, const std::string& name,
                                    const GS::ObjectState& parameters);
    bool OnUiThread() const;

    // The host's state as compact JSON text, for the stand-in program's dump.
    std::string DumpJson() const;
    // The palettes as a JSON array (the dump's and the driver's palette state).
    void WritePalettesJson(rapidjson::Writer<rapidjson::StringBuffer>& w) const;

    // The areas of the model, one per kind of host call.
    MenuState menus;
    AddOnState addOn;
    ProjectEventState projectEvents;
    ModelessWindowState modelessWindows;
    // The open project (databases, elements, attributes, georeferencing, ...).
    Project project;
    PaletteState palettes;
    BrowserState browsers;
    MonitorState monitors;
    FileDialogState fileDialogs;
    AllocationState allocations;
    ModelToolState modelTools;
    ViewState view;

private:
    Host() = default;

    struct Failure {
        GSErrCode code;
        int fromNth;
        int times;
    };
    struct Hook {
        int nth;
        std::function<void()> fn;
    };

    // The number of a call's name in `callNames_`, added when first seen.
    std::uint32_t CallName(const char* name);

    mutable std::mutex logMutex_;
    // The call log holds one number per call, not a string: an import makes
    // millions of calls, and one small block kept per call made the process
    // heap's allocations grow slower with every element (the Windows heap
    // under Wine searches its free lists longer the more small blocks lie
    // between the model's).
    static constexpr std::uint32_t kOffThread = 0x80000000u;
    std::vector<std::uint32_t> calls_; // name number, kOffThread added for a refused call
    std::vector<std::string> callNames_;
    std::vector<int> callCounts_; // by name number
    std::map<std::string, std::uint32_t, std::less<>> callNumbers_;
    // The last name seen at an address: names are literals, so this is the
    // common way, checked against the text before it is trusted.
    std::map<const char*, std::uint32_t> callNumbersByAddress_;
    std::map<std::string, Failure, std::less<>> failures_;
    std::multimap<std::string, Hook, std::less<>> hooks_;
    // Written under logMutex_, read without it: the host clock asks on every
    // host call.
    std::atomic<std::thread::id> uiThread_{std::this_thread::get_id()};
    std::vector<std::string> offThreadCalls_;
    int commandExceptions_ = 0;
    std::uint64_t hostTicks_ = 0;
};

// Adds the time of one host call to the host's own time. Nested clocks (a
// call made by another call) count once; a paused stretch (the add-on's
// command body run by the undoable command) does not count.
class HostClock {
public:
    HostClock();
    ~HostClock();
    HostClock(const HostClock&) = delete;
    HostClock& operator=(const HostClock&) = delete;

    // Whether this thread is inside a host call now (a paused stretch is
    // not): benchmarks tell the host's memory from the add-on's by it.
    static bool Running();

    // Stops the outer clock for its lifetime.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        bool counted_;
        int savedDepth_;
    };

private:
    bool counted_;
};

// Each area fills the slots of its kind of host call.
namespace Areas {
void FillResources(ArchicadHost::FuncTable& table);
void FillMenus(ArchicadHost::FuncTable& table);
void FillAddOn(ArchicadHost::FuncTable& table);
void FillProjectEvents(ArchicadHost::FuncTable& table);
void FillPalettes(ArchicadHost::FuncTable& table);
void FillBrowsers(ArchicadHost::FuncTable& table);
void FillFiles(ArchicadHost::FuncTable& table);
void FillAttributeDefinitions(ArchicadHost::FuncTable& table);
void FillMemory(ArchicadHost::FuncTable& table);
void FillBodies(ArchicadHost::FuncTable& table);
void FillViews(ArchicadHost::FuncTable& table);
void FillLayerCombinations(ArchicadHost::FuncTable& table);
} // namespace Areas

// Memory handles as the host makes them (Memory.cpp): a new cleared handle
// (tracked as lent out), whether a handle is one the host lent and still
// holds, and its size.
GSHandle NewHandle(GSSize size);
// Takes back a handle the host lent (as BMKillHandle does, without the call).
void FreeHandle(GSHandle handle);
bool HandleIsLive(GSHandle handle);
GSSize HandleSize(GSHandle handle);

// JSON text to an object state and back (the driver's command calls): a
// JSON number becomes a number, a string a Unicode string. False with
// `error` set for a text that is not JSON.
bool JsonToObjectState(const std::string& json, GS::ObjectState& state, std::string& error);
std::string ObjectStateToJson(const GS::ObjectState& state);

// For a layer combination's create or modify: 0 when `defs` holds a table
// the host takes (live layers, each once, `lNumb` the live layer count).
GSErrCode CheckLayerStats(const API_AttributeDef* defs, Int32 lNumb);
// A deleted layer leaves every combination's table.
void ForgetLayerInCombinations(API_AttributeIndex layer);

// Puts a host function into its slot.
template <class Fn>
void Put(ArchicadHost::FuncTable& table, ArchicadHost::Slot slot, Fn* fn) {
    table.slots[ArchicadHost::Index(slot)] = reinterpret_cast<void*>(fn);
}

} // namespace Standin
