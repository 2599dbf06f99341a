// The host's file location: a full Windows path (UTF-16).
#pragma once

#include "ArchicadHost/UniString.hpp"

#include <string>

namespace IO {

class Location {
public:
    Location() = default;
    explicit Location(std::wstring path) : path_(std::move(path)) {}

    const std::wstring& Path() const { return path_; }
    bool IsEmpty() const { return path_.empty(); }
    GS::UniString ToUniString() const { return GS::UniString(path_); }

    // Appends one path component with a backslash between.
    Location& AppendToLocal(const std::wstring& name) {
        if (!path_.empty() && path_.back() != L'\\' && path_.back() != L'/') {
            path_.push_back(L'\\');
        }
        path_ += name;
        return *this;
    }
    // The last path component, empty for an empty location.
    std::wstring LastLocalName() const {
        const auto cut = path_.find_last_of(L"\\/");
        return cut == std::wstring::npos ? path_ : path_.substr(cut + 1);
    }

    bool operator==(const Location&) const = default;

private:
    std::wstring path_;
};

} // namespace IO
