// Project-event subscription and modeless-window registration.
#include "StandinHost.hpp"

namespace Standin {
namespace {

GSErrCode CatchProjectEvent(GSFlags eventMask, APIProjectEventHandlerProc handler) {
    auto& host = Host::Instance();
    if (auto failed = host.Enter("ACAPI_ProjectOperation_CatchProjectEvent")) {
        return *failed;
    }
    host.projectEvents.mask = handler == nullptr ? 0 : eventMask;
    host.projectEvents.handler = handler;
    return NoError;
}

GSErrCode RegisterModelessWindow(Int32 referenceID, APIPaletteControlCallBackProc callback, GSFlags flags,
                                 const API_Guid& guid) {
    auto& host = Host::Instance();
    if (auto failed = host.Enter("ACAPI_RegisterModelessWindow")) {
        return *failed;
    }
    if (callback == nullptr || guid.IsNull()) {
        return APIERR_GENERAL;
    }
    auto& regs = host.modelessWindows.registrations;
    for (const auto& reg : regs) {
        if (reg.guid == guid) {
            return APIERR_GENERAL; // a window is registered once
        }
    }
    regs.push_back({referenceID, callback, flags, guid});
    return NoError;
}

} // namespace

namespace Areas {
void FillProjectEvents(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::ProjectOperation_CatchProjectEvent, &CatchProjectEvent);
    Put(table, Slot::RegisterModelessWindow, &RegisterModelessWindow);
}
} // namespace Areas

} // namespace Standin
