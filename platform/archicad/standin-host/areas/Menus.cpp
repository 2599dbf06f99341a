// Menus: registration from the add-on's string resource, handlers, item flags.
#include "StandinHost.hpp"

#include <windows.h>

namespace Standin {
namespace {

GSResModule AddOnModule() {
    auto& host = Host::Instance();
    return host.addOn.module != nullptr ? host.addOn.module : GetModuleHandleW(nullptr);
}

GSErrCode RegisterMenu(GSResID menuStrResID, GSResID promptStrResID, Int32 menuPosCode, GSFlags menuFlags) {
    auto& host = Host::Instance();
    if (auto failed = host.Enter("ACAPI_MenuItem_RegisterMenu")) {
        return *failed;
    }
    MenuState::Menu menu;
    menu.promptResID = promptStrResID;
    menu.posCode = menuPosCode;
    menu.menuFlags = menuFlags;
    // The host reads the items straight from the resource, without a host call of the add-on.
    std::string bytes;
    const HMODULE module = static_cast<HMODULE>(AddOnModule());
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(menuStrResID), L"STRS");
    if (found == nullptr) {
        return APIERR_GENERAL;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (data == nullptr) {
        return APIERR_GENERAL;
    }
    bytes.assign(data, SizeofResource(module, found));
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string item = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty() && item.back() == '\r') {
            item.pop_back();
        }
        menu.items.push_back(item);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (menu.items.empty()) {
        return APIERR_GENERAL;
    }
    host.menus.menus[menuStrResID] = std::move(menu);
    return NoError;
}

GSErrCode InstallMenuHandler(GSResID menuStrResID, APIMenuCommandProc handler) {
    auto& host = Host::Instance();
    if (auto failed = host.Enter("ACAPI_MenuItem_InstallMenuHandler")) {
        return *failed;
    }
    auto it = host.menus.menus.find(menuStrResID);
    if (it == host.menus.menus.end() || handler == nullptr) {
        return APIERR_GENERAL;
    }
    it->second.handler = handler;
    return NoError;
}

MenuState::Menu* FindItem(const API_MenuItemRef* item) {
    if (item == nullptr) {
        return nullptr;
    }
    auto& menus = Host::Instance().menus.menus;
    auto it = menus.find(item->menuResID);
    if (it == menus.end() || item->itemIndex < 1 || item->itemIndex > static_cast<Int32>(it->second.items.size())) {
        return nullptr;
    }
    return &it->second;
}

GSErrCode GetMenuItemFlags(const API_MenuItemRef* item, GSFlags* flags) {
    if (auto failed = Host::Instance().Enter("ACAPI_MenuItem_GetMenuItemFlags")) {
        return *failed;
    }
    MenuState::Menu* menu = FindItem(item);
    if (menu == nullptr || flags == nullptr) {
        return APIERR_GENERAL;
    }
    auto found = menu->itemFlags.find(item->itemIndex);
    *flags = found == menu->itemFlags.end() ? 0 : found->second;
    return NoError;
}

GSErrCode SetMenuItemFlags(const API_MenuItemRef* item, const GSFlags* flags) {
    if (auto failed = Host::Instance().Enter("ACAPI_MenuItem_SetMenuItemFlags")) {
        return *failed;
    }
    MenuState::Menu* menu = FindItem(item);
    if (menu == nullptr || flags == nullptr) {
        return APIERR_GENERAL;
    }
    menu->itemFlags[item->itemIndex] = *flags;
    return NoError;
}

} // namespace

namespace Areas {
void FillMenus(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::MenuItem_RegisterMenu, &RegisterMenu);
    Put(table, Slot::MenuItem_InstallMenuHandler, &InstallMenuHandler);
    Put(table, Slot::MenuItem_GetMenuItemFlags, &GetMenuItemFlags);
    Put(table, Slot::MenuItem_SetMenuItemFlags, &SetMenuItemFlags);
}
} // namespace Areas

} // namespace Standin
