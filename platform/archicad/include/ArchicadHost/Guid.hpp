// The host's GUID.
#pragma once

#include <cstdint>
#include <string>

namespace GS {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional);
    // a malformed text gives the null GUID.
    static Guid FromText(const std::string& text);
    // Upper-case text without braces, as the host writes it.
    std::string ToText() const;
    bool IsNull() const;
    bool operator==(const Guid& other) const;
};

} // namespace GS

using API_Guid = GS::Guid;
