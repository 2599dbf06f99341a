// The stand-in Archicad host: one model of the project and of the host's
// session, the function table that reaches it, a log of every host call, and
// failure injection so that tests can make any named call answer a chosen
// code. It runs on the host's UI thread, as the real host's calls do.
#pragma once

#include "ArchicadHost/Host.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Standin {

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

    // The host's state as compact JSON text, for the stand-in program's dump.
    std::string DumpJson() const;

    // The areas of the model, one per kind of host call.
    MenuState menus;
    AddOnState addOn;
    ProjectEventState projectEvents;
    ModelessWindowState modelessWindows;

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

    mutable std::mutex logMutex_;
    std::vector<std::string> calls_;
    std::map<std::string, int> callCounts_;
    std::map<std::string, Failure> failures_;
    std::multimap<std::string, Hook> hooks_;
};

// Each area fills the slots of its kind of host call.
namespace Areas {
void FillResources(ArchicadHost::FuncTable& table);
void FillMenus(ArchicadHost::FuncTable& table);
void FillAddOn(ArchicadHost::FuncTable& table);
void FillProjectEvents(ArchicadHost::FuncTable& table);
} // namespace Areas

// Puts a host function into its slot.
template <class Fn>
void Put(ArchicadHost::FuncTable& table, ArchicadHost::Slot slot, Fn* fn) {
    table.slots[ArchicadHost::Index(slot)] = reinterpret_cast<void*>(fn);
}

} // namespace Standin
