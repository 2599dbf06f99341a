// The add-on side of the host's function table: the copy of the table, the
// gate that keeps the entry points closed until the table is present, and the
// typed call through one slot.
#pragma once

#include "ArchicadHost/FuncTable.hpp"
#include "ArchicadHost/Types.hpp"

namespace ArchicadHost::Glue {

bool TablePresent();
void* SlotAddress(Slot slot);

// The token of the running Initialize and the value passed to RegisterInterface.
void* Token();
Int32 InterfaceValue();

// Calls the host function in `slot`; an empty slot (or no table) answers APIERR_GENERAL.
template <class Fn, class... Args>
GSErrCode Call(Slot slot, Args&&... args) {
    auto* fn = reinterpret_cast<Fn*>(SlotAddress(slot));
    if (fn == nullptr) {
        return APIERR_GENERAL;
    }
    return fn(static_cast<Args&&>(args)...);
}

} // namespace ArchicadHost::Glue
