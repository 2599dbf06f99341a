#include "Shared/Tokenlinje.hpp"

#include "Shared/Json.hpp"

bool BarerToken(const std::string& linje) {
    // Inside a JSON string a quote is escaped, so the quoted word "token"
    // with its own quotes is always a key or a whole string value. A key
    // named token is followed by a colon; a value "token" that is the
    // "type" of its object has the colon and "type" before it.
    static const std::string kOrd = "\"token\"";
    static const std::string kType = "\"type\"";
    for (std::size_t pos = linje.find(kOrd); pos != std::string::npos; pos = linje.find(kOrd, pos + 1)) {
        std::size_t etter = pos + kOrd.size();
        while (etter < linje.size() && ErBlank(linje[etter])) {
            ++etter;
        }
        if (etter < linje.size() && linje[etter] == ':') {
            return true;
        }
        std::size_t foer = pos;
        while (foer > 0 && ErBlank(linje[foer - 1])) {
            --foer;
        }
        if (foer == 0 || linje[foer - 1] != ':') {
            continue;
        }
        --foer;
        while (foer > 0 && ErBlank(linje[foer - 1])) {
            --foer;
        }
        if (foer >= kType.size() && linje.compare(foer - kType.size(), kType.size(), kType) == 0) {
            return true;
        }
    }
    return false;
}
