// Basic value types of the Archicad host interface, as this layer models them.
// Only what the add-on uses is here; each type carries just the members the
// add-on reads or writes.
#pragma once

#include <cstdint>
#include <string>

using GSErrCode = std::int32_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int16 = std::int16_t;
using GSResID = std::int16_t;
using GSFlags = std::int32_t;
using GSResType = std::uint32_t;

// The add-on's own resource module (a Windows module handle on this platform).
using GSResModule = void*;

// Host error codes. Every host call answers 0 or one of these.
inline constexpr GSErrCode NoError = 0;
inline constexpr GSErrCode APIERR_GENERAL = static_cast<GSErrCode>(0x81060001u);
inline constexpr GSErrCode APIERR_CANCEL = static_cast<GSErrCode>(0x81060003u);
inline constexpr GSErrCode APIERR_BADID = static_cast<GSErrCode>(0x81060065u);
inline constexpr GSErrCode APIERR_DELETED = static_cast<GSErrCode>(0x81060066u);
inline constexpr GSErrCode APIERR_BADPOLY = static_cast<GSErrCode>(0x81060069u);
inline constexpr GSErrCode APIERR_IRREGULARPOLY = static_cast<GSErrCode>(0x81060072u);
// Refused because the call changes the model outside an undoable command.
inline constexpr GSErrCode APIERR_NEEDSUNDOSCOPE = static_cast<GSErrCode>(0x810600A5u);

// Four-character host codes ('STRS', 'ISPL', ...), packed big-endian as the host does.
constexpr GSResType FourCC(const char (&c)[5]) {
    return (static_cast<GSResType>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<GSResType>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<GSResType>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<GSResType>(static_cast<unsigned char>(c[3]));
}
