// The embedded library (a model of folders and files below its root) and the
// host's file layer, which reads library files from the model and every other
// file from disk.
#include "StandinHost.hpp"

#include "ArchicadHost/Errors.hpp"

#include <windows.h>

#include <cstring>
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
    const HostClock clock;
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
    const HostClock clock;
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
    const HostClock clock;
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
    const HostClock clock;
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
    // The parts whose files went are gone with them.
    std::erase_if(P().library.parts,
                  [&](const StoredLibPart& part) { return SamePath(part.file, path) || Below(part.file, path); });
    return NoError;
}

GSErrCode FileSystemContains(const IO::Location& location, bool* exists) {
    const HostClock clock;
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

GSErrCode FileSystemCreateFolder(const IO::Location& folder) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("IO::FileSystem::CreateFolder")) {
        return *failed;
    }
    const std::wstring& path = folder.Path();
    if (path.empty()) {
        return APIERR_BADPARS;
    }
    if (!InLibrary(path)) {
        return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? NoError
                                                                                                  : APIERR_GENERAL;
    }
    if (FolderExists(path)) {
        return NoError;
    }
    if (FindItem(path) != P().library.items.end() || !FolderExists(Parent(path))) {
        return APIERR_GENERAL; // a file in the way, or no parent folder
    }
    P().library.items[path] = LibraryItem{true, {}};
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
    const HostClock clock;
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
    const HostClock clock;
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
    const HostClock clock;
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
    const HostClock clock;
    Host::Instance().Enter("IO::File::Close");
    delete static_cast<OpenFile*>(handle);
    return NoError;
}


// --- library parts ------------------------------------------------------------

// The part being written between Create and Save: one at a time.
struct PartWriting {
    bool active = false;
    StoredLibPart part;
    bool sectionOpen = false;
    StoredLibPart::Section section;
};

PartWriting& Writing() {
    static PartWriting writing;
    return writing;
}

bool FileExists(const std::wstring& path) {
    auto it = FindItem(path);
    return it != P().library.items.end() && !it->second.folder;
}

// The live part of that type and name (its file still in the library).
StoredLibPart* FindPart(API_LibTypeID type, const GS::UniString& name) {
    for (auto& part : P().library.parts) {
        if (part.typeID == type && part.name == name && FileExists(part.file)) {
            return &part;
        }
    }
    return nullptr;
}

StoredLibPart* PartByIndex(Int32 index) {
    for (auto& part : P().library.parts) {
        if (part.index == index && FileExists(part.file)) {
            return &part;
        }
    }
    return nullptr;
}

Int32 NextPartIndex() {
    Int32 highest = 0;
    for (const auto& part : P().library.parts) {
        highest = part.index > highest ? part.index : highest;
    }
    return highest + 1;
}

// A handle the host lent that holds at least `count` parameter records.
bool HoldsParams(GSHandle handle, Int32 count) {
    return handle != nullptr && HandleIsLive(handle) && count >= 0 &&
           static_cast<std::size_t>(HandleSize(handle)) >= static_cast<std::size_t>(count) * sizeof(API_AddParType);
}

GSHandle ParamsHandle(const std::vector<API_AddParType>& params) {
    GSHandle handle = NewHandle(static_cast<GSSize>(params.size() * sizeof(API_AddParType)));
    if (!params.empty()) {
        std::memcpy(*handle, params.data(), params.size() * sizeof(API_AddParType));
    }
    return handle;
}

std::vector<API_AddParType> ParamsOf(GSHandle handle) {
    const std::size_t count = static_cast<std::size_t>(HandleSize(handle)) / sizeof(API_AddParType);
    std::vector<API_AddParType> params(count);
    if (count > 0) {
        std::memcpy(params.data(), *handle, count * sizeof(API_AddParType));
    }
    return params;
}

void CopyOut(const StoredLibPart& stored, API_LibPart* part) {
    part->index = stored.index;
    part->typeID = stored.typeID;
    part->docuName = stored.name;
    part->location = IO::Location(stored.file);
    part->parentUnID = stored.parentUnID;
    part->isPlaceable = stored.isPlaceable;
    part->isTemplate = stored.isTemplate;
}

GSErrCode PartSearch(API_LibPart* part, bool /*warnings*/, bool /*useDocuName*/) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_Search")) {
        return *failed;
    }
    if (part == nullptr || part->docuName.IsEmpty()) {
        return APIERR_BADPARS;
    }
    const StoredLibPart* found = FindPart(part->typeID, part->docuName);
    if (found == nullptr) {
        return APIERR_BADNAME;
    }
    CopyOut(*found, part);
    return NoError;
}

GSErrCode PartGetParams(Int32 index, double* a, double* b, Int32* addParNum, GSHandle* addPars) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_GetParams")) {
        return *failed;
    }
    if (a == nullptr || b == nullptr || addParNum == nullptr || addPars == nullptr) {
        return APIERR_BADPARS;
    }
    const StoredLibPart* part = PartByIndex(index);
    if (part == nullptr) {
        return APIERR_BADINDEX;
    }
    *a = part->a;
    *b = part->b;
    *addParNum = static_cast<Int32>(part->params.size());
    *addPars = ParamsHandle(part->params);
    return NoError;
}

GSErrCode DisposeAddParHdl(GSHandle* addPars) {
    // Releasing always works, so it is not subject to injected failures.
    const HostClock clock;
    Host::Instance().Enter("ACAPI_DisposeAddParHdl");
    if (addPars != nullptr && *addPars != nullptr) {
        FreeHandle(*addPars);
        *addPars = nullptr;
    }
    return NoError;
}

GSErrCode GetLibraries(GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryManagement_GetLibraries")) {
        return *failed;
    }
    if (libraries == nullptr || embeddedIndex == nullptr) {
        return APIERR_BADPARS;
    }
    libraries->clear();
    API_LibraryInfo builtIn;
    builtIn.location = IO::Location(L"C:\\Program Files\\GRAPHISOFT\\Archicad 29\\Archicad Library 29");
    builtIn.name = GS::UniString(L"Archicad Library 29");
    libraries->push_back(builtIn);
    API_LibraryInfo embedded;
    embedded.location = IO::Location(P().library.root);
    embedded.name = GS::UniString(L"Embedded Library");
    embedded.embedded = true;
    libraries->push_back(embedded);
    *embeddedIndex = 1;
    return NoError;
}

GSErrCode OverwriteLibPart(bool allow) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryManagement_OverwriteLibPart")) {
        return *failed;
    }
    P().library.overwriteAllowed = allow;
    return NoError;
}

GSErrCode PartCreate(const API_LibPart* part) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_Create")) {
        return *failed;
    }
    Writing() = PartWriting{};
    if (part == nullptr || part->docuName.IsEmpty() || part->typeID != APILib_ObjectID) {
        return APIERR_BADPARS;
    }
    if (!InLibrary(part->location.Path()) || !FolderExists(part->location.Path())) {
        return APIERR_BADPARS;
    }
    if (FindPart(part->typeID, part->docuName) != nullptr && !P().library.overwriteAllowed) {
        return APIERR_NAMEALREADYUSED;
    }
    PartWriting& w = Writing();
    w.active = true;
    w.part.typeID = part->typeID;
    w.part.name = part->docuName;
    IO::Location file = part->location;
    file.AppendToLocal(part->docuName.Text() + L".gsm");
    w.part.file = file.Path();
    w.part.parentUnID = part->parentUnID;
    w.part.isPlaceable = part->isPlaceable;
    w.part.isTemplate = part->isTemplate;
    return NoError;
}

GSErrCode PartNewSection(const API_LibPartSection* section) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_NewSection")) {
        return *failed;
    }
    PartWriting& w = Writing();
    if (section == nullptr || !w.active || w.sectionOpen) {
        return APIERR_GENERAL;
    }
    w.sectionOpen = true;
    w.section = StoredLibPart::Section{section->sectType, section->subIdent, {}};
    return NoError;
}

GSErrCode PartWriteSection(Int32 length, const char* data) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_WriteSection")) {
        return *failed;
    }
    PartWriting& w = Writing();
    if (!w.sectionOpen || length < 0 || (length > 0 && data == nullptr)) {
        return APIERR_GENERAL;
    }
    w.section.bytes.append(data, static_cast<std::size_t>(length));
    return NoError;
}

GSErrCode PartEndSection() {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_EndSection")) {
        return *failed;
    }
    PartWriting& w = Writing();
    if (!w.sectionOpen) {
        return APIERR_GENERAL;
    }
    w.part.sections.push_back(std::move(w.section));
    w.sectionOpen = false;
    return NoError;
}

GSErrCode PartSetUpParamDef(const API_LibPart* part, Int32 addParNum, double a, double b, GSHandle addPars,
                            GSHandle* section) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_SetUpSect_ParamDef")) {
        return *failed;
    }
    PartWriting& w = Writing();
    if (part == nullptr || section == nullptr || !w.active) {
        return APIERR_GENERAL;
    }
    if (!HoldsParams(addPars, addParNum)) {
        return APIERR_BADPARS;
    }
    std::vector<API_AddParType> params = ParamsOf(addPars);
    params.resize(static_cast<std::size_t>(addParNum));
    for (const auto& param : params) {
        if (param.name[0] == '\0' || std::memchr(param.name, '\0', sizeof param.name) == nullptr) {
            return APIERR_BADPARS; // every parameter needs a name that ends inside its field
        }
    }
    w.part.a = a;
    w.part.b = b;
    *section = ParamsHandle(params);
    return NoError;
}

GSErrCode PartSetDetails(const API_LibPart* part, GSHandle section, const API_LibPartDetails* details) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_SetDetails_ParamDef")) {
        return *failed;
    }
    if (part == nullptr || details == nullptr || !Writing().active || section == nullptr ||
        !HandleIsLive(section)) {
        return APIERR_BADPARS;
    }
    return NoError;
}

GSErrCode PartAddSection(const API_LibPartSection* section, GSHandle data, const GS::UniString* /*text*/) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_AddSection")) {
        return *failed;
    }
    PartWriting& w = Writing();
    if (section == nullptr || !w.active || w.sectionOpen || data == nullptr || !HandleIsLive(data)) {
        return APIERR_GENERAL;
    }
    StoredLibPart::Section added{section->sectType, section->subIdent,
                                 std::string(*data, static_cast<std::size_t>(HandleSize(data)))};
    if (section->sectType == SectionCode("DRAP")) {
        w.part.params = ParamsOf(data);
    }
    w.part.sections.push_back(std::move(added));
    return NoError;
}

GSErrCode PartSave(API_LibPart* part) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_Save")) {
        return *failed;
    }
    PartWriting& w = Writing();
    if (part == nullptr || !w.active || w.sectionOpen) {
        return APIERR_GENERAL;
    }
    StoredLibPart saved = std::move(w.part);
    w = PartWriting{};
    StoredLibPart* existing = FindPart(saved.typeID, saved.name);
    if (existing != nullptr && !P().library.overwriteAllowed) {
        return APIERR_NAMEALREADYUSED;
    }
    // The part's file: its sections as text, so that the library holds it.
    std::string content = "GSM " + saved.name.ToUtf8() + "\n";
    for (const auto& section : saved.sections) {
        content += std::to_string(section.code) + ":" + std::to_string(section.bytes.size()) + "\n";
    }
    P().library.items[saved.file] = LibraryItem{false, content};
    if (existing != nullptr) {
        saved.index = existing->index;
        *existing = std::move(saved);
        CopyOut(*existing, part);
    } else {
        saved.index = NextPartIndex();
        P().library.parts.push_back(std::move(saved));
        CopyOut(P().library.parts.back(), part);
    }
    return NoError;
}

GSErrCode PartRegister(API_LibPart* part) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_LibraryPart_Register")) {
        return *failed;
    }
    if (part == nullptr || part->typeID == APILib_ZombieID) {
        return APIERR_BADPARS;
    }
    const std::wstring& file = part->location.Path();
    if (!InLibrary(file) || !FileExists(file)) {
        return APIERR_BADPARS;
    }
    for (const auto& stored : P().library.parts) {
        if (SamePath(stored.file, file)) {
            part->index = stored.index;
            return APIERR_LIBPART_REGISTERED;
        }
    }
    StoredLibPart registered;
    registered.index = NextPartIndex();
    registered.typeID = part->typeID;
    registered.name = GS::UniString(part->location.LastLocalName());
    registered.file = file;
    P().library.parts.push_back(registered);
    part->index = registered.index;
    return NoError;
}

GSErrCode GetSpecFolder(Int32 folderId, IO::Location* folder) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("ACAPI_ProjectSettings_GetSpecFolder")) {
        return *failed;
    }
    if (folder == nullptr || folderId != 13) {
        return APIERR_BADPARS;
    }
    *folder = IO::Location(P().library.root);
    return NoError;
}

GSErrCode BuiltInPartGuid(Int32 number, std::string* guid) {
    const HostClock clock;
    if (auto failed = Host::Instance().Enter("BuiltInLibraryPartMainGuid")) {
        return *failed;
    }
    if (guid == nullptr || number != 120) {
        return APIERR_BADPARS;
    }
    // The stand-in's own identifier for its built-in part 120.
    *guid = "{5C0A7E21-9B44-4F3D-A1E6-2D8B63F09C57}";
    return NoError;
}

} // namespace

namespace Areas {
bool LibraryHasPicture(const std::wstring& path) {
    if (!FileExists(path)) {
        return false;
    }
    for (const auto& part : P().library.parts) {
        if (part.typeID == APILib_PictureID && SamePath(part.file, path)) {
            return true;
        }
    }
    return false;
}

const StoredLibPart* LibraryPartByIndex(Int32 index) {
    return PartByIndex(index);
}

void FillLibrary(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::LibraryManagement_GetEmbeddedLibraryLocation, &GetEmbeddedLibraryLocation);
    Put(table, Slot::LibraryManagement_CreateFolderInLibrary, &CreateFolderInLibrary);
    Put(table, Slot::LibraryManagement_CopyFilesIntoLibrary, &CopyFilesIntoLibrary);
    Put(table, Slot::LibraryManagement_DeleteEmbeddedLibItem, &DeleteEmbeddedLibItem);
    Put(table, Slot::FileSystem_Contains, &FileSystemContains);
    Put(table, Slot::FileSystem_CreateFolder, &FileSystemCreateFolder);
    Put(table, Slot::File_Open, &FileOpen);
    Put(table, Slot::File_GetDataLength, &FileGetDataLength);
    Put(table, Slot::File_ReadBin, &FileReadBin);
    Put(table, Slot::File_Close, &FileClose);
    Put(table, Slot::LibraryManagement_GetLibraries, &GetLibraries);
    Put(table, Slot::LibraryManagement_OverwriteLibPart, &OverwriteLibPart);
    Put(table, Slot::LibraryPart_Search, &PartSearch);
    Put(table, Slot::LibraryPart_GetParams, &PartGetParams);
    Put(table, Slot::DisposeAddParHdl, &DisposeAddParHdl);
    Put(table, Slot::LibraryPart_Create, &PartCreate);
    Put(table, Slot::LibraryPart_NewSection, &PartNewSection);
    Put(table, Slot::LibraryPart_WriteSection, &PartWriteSection);
    Put(table, Slot::LibraryPart_EndSection, &PartEndSection);
    Put(table, Slot::LibraryPart_SetUpSect_ParamDef, &PartSetUpParamDef);
    Put(table, Slot::LibraryPart_SetDetails_ParamDef, &PartSetDetails);
    Put(table, Slot::LibraryPart_AddSection, &PartAddSection);
    Put(table, Slot::LibraryPart_Save, &PartSave);
    Put(table, Slot::LibraryPart_Register, &PartRegister);
    Put(table, Slot::ProjectSettings_GetSpecFolder, &GetSpecFolder);
    Put(table, Slot::BuiltInLibraryPartMainGuid, &BuiltInPartGuid);
}
} // namespace Areas

} // namespace Standin
