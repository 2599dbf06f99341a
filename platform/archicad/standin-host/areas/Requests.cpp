// The host's generic 4-character requests.
#include "StandinHost.hpp"

#include "ArchicadHost/Errors.hpp"

#include <cstring>

namespace Standin {
namespace {

GSErrCode HostRequest(GSResType code, void* par1, void* /*par2*/) {
    if (auto failed = Host::Instance().Enter("ACAPI_HostRequest")) {
        return *failed;
    }
    auto& project = Host::Instance().project;
    switch (code) {
    case FourCC("ISPL"): {
        if (par1 == nullptr) {
            return APIERR_BADPARS;
        }
        unsigned char answer[32] = {};
        answer[0] = project.georef.surveyPointLocked ? 1 : 0;
        std::memcpy(par1, answer, sizeof answer);
        return NoError;
    }
    default:
        return APIERR_BADREQUEST;
    }
}

} // namespace

namespace Areas {
void FillRequests(ArchicadHost::FuncTable& table) {
    Put(table, ArchicadHost::Slot::HostRequest, &HostRequest);
}
} // namespace Areas

} // namespace Standin
