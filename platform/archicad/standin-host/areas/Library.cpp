// The embedded library (a model of folders and files below its root) and the
// host's file layer, which reads library files from the model and every other
// file from disk.
#include "StandinHost.hpp"

#include "ArchicadHost/Errors.hpp"

#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Standin {
namespace {

Project& P() {
    return Host::Instance().project;
}

std::wstring Folded(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) {
        out.push_back(c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c)));
    }
    while (!out.empty() && out.back() == L'\\') {
        out.pop_back();
    }
    return out;
}

// Windows paths compare without regard to case.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return Folded(a) == Folded(b);
}

bool IsRoot(const std::wstring& path) {
    return SamePath(path, P().library.root);
}

// Whether `path` lies strictly below `folder`.
bool Below(const std::wstring& path, const std::wstring& folder) {
    const std::wstring p = Folded(path), f = Folded(folder) + L"\\";
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0;
}

bool InLibrary(const std::wstring& path) {
    return IsRoot(path) || Below(path, P().library.root);
}

std::map<std::wstring, LibraryItem>::iterator FindItem(const std::wstring& path) {
    auto& items = P().library.items;
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (SamePath(it->first, path)) {
            return it;
        }
    }
    return items.end();
}

std::wstring Parent(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool FolderExists(const std::wstring& path) {
    if (IsRoot(path)) {
        return true;
    }
    auto it = FindItem(path);
    return it != P().library.items.end() && it->second.folder;
}

GSErrCode GetEmbeddedLibraryLocation(IO::Location* location) {
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryManagement_GetEmbeddedLibraryLocation")) {
        return *failed;
    }
    if (location == nullptr) {
        return APIERR_BADPARS;
    }
    *location = IO::Location(P().library.root);
    return NoError;
}

GSErrCode CreateFolderInLibrary(const IO::Location& folder) {
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryManagement_CreateFolderInLibrary")) {
        return *failed;
    }
    const std::wstring& path = folder.Path();
    if (!Below(path, P().library.root) || !FolderExists(Parent(path))) {
        return APIERR_BADPARS;
    }
    auto it = FindItem(path);
    if (it != P().library.items.end()) {
        return it->second.folder ? NoError : APIERR_NAMEALREADYUSED;
    }
    P().library.items[path] = LibraryItem{true, {}};
    return NoError;
}

GSErrCode CopyFilesIntoLibrary(const IO::Location& folder, const GS::Array<IO::Location>& files,
                               bool overwrite) {
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryManagement_CopyFilesIntoLibrary")) {
        return *failed;
    }
    if (!FolderExists(folder.Path())) {
        return APIERR_BADPARS;
    }
    for (const auto& file : files) {
        std::ifstream in(std::filesystem::path(file.Path()), std::ios::binary);
        if (!in) {
            return APIERR_GENERAL;
        }
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        IO::Location target = folder;
        target.AppendToLocal(file.LastLocalName());
        auto it = FindItem(target.Path());
        if (it != P().library.items.end()) {
            if (it->second.folder || !overwrite) {
                return APIERR_NAMEALREADYUSED;
            }
            it->second.content = std::move(content);
        } else {
            P().library.items[target.Path()] = LibraryItem{false, std::move(content)};
        }
    }
    return NoError;
}

GSErrCode DeleteEmbeddedLibItem(const IO::Location& item, bool /*keepGSMFile*/, bool /*silentMode*/) {
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryManagement_DeleteEmbeddedLibItem")) {
        return *failed;
    }
    auto it = FindItem(item.Path());
    if (it == P().library.items.end()) {
        return APIERR_BADID;
    }
    const std::wstring path = it->first;
    std::erase_if(P().library.items,
                  [&](const auto& entry) { return SamePath(entry.first, path) || Below(entry.first, path); });
    return NoError;
}

GSErrCode FileSystemContains(const IO::Location& location, bool* exists) {
    if (auto failed = Host::Instance().Enter("IO::FileSystem::Contains")) {
        return *failed;
    }
    if (exists == nullptr || location.IsEmpty()) {
        return APIERR_BADPARS;
    }
    if (InLibrary(location.Path())) {
        *exists = IsRoot(location.Path()) || FindItem(location.Path()) != P().library.items.end();
        return NoError;
    }
    *exists = GetFileAttributesW(location.Path().c_str()) != INVALID_FILE_ATTRIBUTES;
    return NoError;
}

// An open file of the file layer: a library file's bytes, or a file on disk.
struct OpenFile {
    bool fromLibrary = false;
    std::string content;
    std::size_t position = 0;
    std::ifstream disk;
    std::uint64_t diskLength = 0;
};

GSErrCode FileOpen(const IO::Location& location, void** handle) {
    if (auto failed = Host::Instance().Enter("IO::File::Open")) {
        return *failed;
    }
    if (handle == nullptr) {
        return APIERR_BADPARS;
    }
    auto file = std::make_unique<OpenFile>();
    if (InLibrary(location.Path())) {
        auto it = FindItem(location.Path());
        if (it == P().library.items.end() || it->second.folder) {
            return APIERR_GENERAL;
        }
        file->fromLibrary = true;
        file->content = it->second.content;
    } else {
        file->disk.open(std::filesystem::path(location.Path()), std::ios::binary | std::ios::ate);
        if (!file->disk) {
            return APIERR_GENERAL;
        }
        const auto end = file->disk.tellg();
        if (end < 0) {
            return APIERR_GENERAL;
        }
        file->diskLength = static_cast<std::uint64_t>(end);
        file->disk.seekg(0);
    }
    *handle = file.release();
    return NoError;
}

GSErrCode FileGetDataLength(void* handle, std::uint64_t* length) {
    if (auto failed = Host::Instance().Enter("IO::File::GetDataLength")) {
        return *failed;
    }
    if (handle == nullptr || length == nullptr) {
        return APIERR_BADPARS;
    }
    auto* file = static_cast<OpenFile*>(handle);
    *length = file->fromLibrary ? file->content.size() : file->diskLength;
    return NoError;
}

GSErrCode FileReadBin(void* handle, char* buffer, std::uint32_t count, std::uint32_t* read) {
    if (auto failed = Host::Instance().Enter("IO::File::ReadBin")) {
        return *failed;
    }
    if (handle == nullptr || buffer == nullptr || read == nullptr) {
        return APIERR_BADPARS;
    }
    auto* file = static_cast<OpenFile*>(handle);
    if (file->fromLibrary) {
        const std::size_t left = file->content.size() - file->position;
        const std::size_t n = left < count ? left : count;
        file->content.copy(buffer, n, file->position);
        file->position += n;
        *read = static_cast<std::uint32_t>(n);
        return NoError;
    }
    file->disk.read(buffer, count);
    *read = static_cast<std::uint32_t>(file->disk.gcount());
    if (file->disk.bad()) {
        return APIERR_GENERAL;
    }
    file->disk.clear();
    return NoError;
}

GSErrCode FileClose(void* handle) {
    // Closing always releases the file, so it is not subject to injected failures.
    Host::Instance().Enter("IO::File::Close");
    delete static_cast<OpenFile*>(handle);
    return NoError;
}

} // namespace

namespace Areas {
void FillLibrary(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::LibraryManagement_GetEmbeddedLibraryLocation, &GetEmbeddedLibraryLocation);
    Put(table, Slot::LibraryManagement_CreateFolderInLibrary, &CreateFolderInLibrary);
    Put(table, Slot::LibraryManagement_CopyFilesIntoLibrary, &CopyFilesIntoLibrary);
    Put(table, Slot::LibraryManagement_DeleteEmbeddedLibItem, &DeleteEmbeddedLibItem);
    Put(table, Slot::FileSystem_Contains, &FileSystemContains);
    Put(table, Slot::File_Open, &FileOpen);
    Put(table, Slot::File_GetDataLength, &FileGetDataLength);
    Put(table, Slot::File_ReadBin, &FileReadBin);
    Put(table, Slot::File_Close, &FileClose);
}
} // namespace Areas

} // namespace Standin
