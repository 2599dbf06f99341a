#include "Driver.hpp"

#include <windows.h>

namespace StandinArchicad {

std::map<std::string, CommandHandler>& Commands() {
    static std::map<std::string, CommandHandler> table;
    return table;
}

int IntMember(const rapidjson::Value& command, const char* name, int fallback) {
    auto it = command.FindMember(name);
    return it != command.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : fallback;
}

std::string StringMember(const rapidjson::Value& command, const char* name, const std::string& fallback) {
    auto it = command.FindMember(name);
    return it != command.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : fallback;
}

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void WriteString(Writer& w, const std::string& text) {
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

} // namespace StandinArchicad
