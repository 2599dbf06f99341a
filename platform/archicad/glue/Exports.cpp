// The two exports through which the host reaches the add-on, and the gate in
// front of the entry points.
#include "Glue.hpp"

#include "ArchicadHost/AddOn.hpp"

#include <atomic>
#include <cstring>

namespace ArchicadHost::Glue {
namespace {

FuncTable gTable{};
std::atomic<bool> gPresent{false};
void* gToken = nullptr;
Int32 gInterfaceValue = 0;

Int32 GatedCheckEnvironment(API_EnvirParams* envir) {
    if (!gPresent) {
        return 0;
    }
    return ::CheckEnvironment(envir);
}

GSErrCode GatedRegisterInterface(Int32 interfaceValue) {
    if (!gPresent) {
        return APIERR_GENERAL;
    }
    gInterfaceValue = interfaceValue;
    return ::RegisterInterface();
}

GSErrCode GatedInitialize(API_Token token) {
    if (!gPresent) {
        return APIERR_GENERAL;
    }
    gToken = token;
    return ::Initialize();
}

GSErrCode GatedFreeData() {
    if (!gPresent) {
        return APIERR_GENERAL;
    }
    const GSErrCode result = ::FreeData();
    gToken = nullptr;
    return result;
}

} // namespace

bool TablePresent() { return gPresent; }

void* SlotAddress(Slot slot) {
    if (!gPresent) {
        return nullptr;
    }
    const int index = Index(slot);
    if (index < 0 || index >= kFuncTableSize) {
        return nullptr;
    }
    return gTable.slots[index];
}

void* Token() { return gToken; }
Int32 InterfaceValue() { return gInterfaceValue; }

} // namespace ArchicadHost::Glue

extern "C" __declspec(dllexport) void GetExportedFuncAddrs(API_AddOnExports* record) {
    using namespace ArchicadHost::Glue;
    if (record == nullptr) {
        return;
    }
    std::memset(record, 0, sizeof(*record));
    record->version = kAddOnRecordVersion;
    record->checkEnvironment = &GatedCheckEnvironment;
    record->registerInterface = &GatedRegisterInterface;
    record->initialize = &GatedInitialize;
    record->freeData = &GatedFreeData;
    record->hostVersion = kHostVersionNumber;
}

extern "C" __declspec(dllexport) void SetImportedFuncAddrs(const ArchicadHost::FuncTable* table) {
    using namespace ArchicadHost::Glue;
    if (table == nullptr) {
        return;
    }
    std::memcpy(&gTable, table, sizeof(gTable));
    gPresent = true;
}
