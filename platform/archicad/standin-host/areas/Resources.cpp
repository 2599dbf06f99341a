// Resources of the add-on's module. String lists (STRS) are UTF-8 text with
// one item per line; every other resource is taken as its bytes.
#include "StandinHost.hpp"

#include <windows.h>

namespace Standin {
namespace {

std::wstring TypeName(GSResType type) {
    std::wstring name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        name.push_back(static_cast<wchar_t>((type >> shift) & 0xFF));
    }
    return name;
}

bool ReadResource(GSResType type, GSResModule module, GSResID resId, std::string* bytes) {
    const auto hmodule = static_cast<HMODULE>(module);
    const std::wstring typeName = TypeName(type);
    HRSRC found = FindResourceW(hmodule, MAKEINTRESOURCEW(resId), typeName.c_str());
    if (found == nullptr) {
        return false;
    }
    HGLOBAL loaded = LoadResource(hmodule, found);
    const DWORD size = SizeofResource(hmodule, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return false;
    }
    bytes->assign(static_cast<const char*>(data), size);
    return true;
}

GSErrCode GetIndString(GS::UniString* text, GSResID resId, Int32 index, GSResModule module) {
    if (auto failed = Host::Instance().Enter("RSGetIndString")) {
        return *failed;
    }
    if (text == nullptr || index < 1) {
        return APIERR_GENERAL;
    }
    std::string bytes;
    if (!ReadResource(kResTypeStrings, module, resId, &bytes)) {
        return APIERR_GENERAL;
    }
    Int32 line = 1;
    std::size_t start = 0;
    while (line < index) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            return APIERR_GENERAL;
        }
        start = end + 1;
        ++line;
    }
    std::size_t end = bytes.find('\n', start);
    std::string item = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty() && item.back() == '\r') {
        item.pop_back();
    }
    if (start >= bytes.size()) {
        return APIERR_GENERAL;
    }
    *text = GS::UniString::FromUtf8(item);
    return NoError;
}

GSErrCode LoadResourceBytes(GSResType type, GSResModule module, GSResID resId, std::string* bytes) {
    if (auto failed = Host::Instance().Enter("RSLoadResource")) {
        return *failed;
    }
    if (bytes == nullptr) {
        return APIERR_GENERAL;
    }
    bytes->clear();
    return ReadResource(type, module, resId, bytes) ? NoError : APIERR_GENERAL;
}

} // namespace

namespace Areas {
void FillResources(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::RSGetIndString, &GetIndString);
    Put(table, Slot::RSLoadResource, &LoadResourceBytes);
}
} // namespace Areas

} // namespace Standin
