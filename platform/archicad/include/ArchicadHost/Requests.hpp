// The host's generic requests, each named by a 4-character code.
//
// 'ISPL': is the survey point locked; par1 is a 32-byte buffer whose first
// byte becomes 1 (locked) or 0.
#pragma once

#include "ArchicadHost/Types.hpp"

// APIERR_BADREQUEST for a code the host does not serve.
GSErrCode ACAPI_HostRequest(GSResType code, void* par1, void* par2);
