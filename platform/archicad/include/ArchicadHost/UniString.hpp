// The host's Unicode string type. UTF-16 inside, as on Windows.
#pragma once

#include <string>
#include <utility>

namespace GS {

class UniString {
public:
    UniString() = default;
    UniString(const wchar_t* text) : text_(text != nullptr ? text : L"") {}
    explicit UniString(std::wstring text) : text_(std::move(text)) {}

    // Builds a string from UTF-8 bytes, as the host's conversion with the
    // UTF-8 code page does (invalid bytes become U+FFFD).
    static UniString FromUtf8(const std::string& utf8);

    // UTF-8 bytes of the string up to its first zero character.
    std::string ToUtf8() const;

    const std::wstring& Text() const { return text_; }
    const wchar_t* ToUStr() const { return text_.c_str(); }
    bool IsEmpty() const { return text_.empty(); }
    std::size_t GetLength() const { return text_.size(); }

    bool operator==(const UniString& other) const { return text_ == other.text_; }

private:
    std::wstring text_;
};

} // namespace GS
