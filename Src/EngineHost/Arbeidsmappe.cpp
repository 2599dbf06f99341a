/*
 * Creates, fills and deletes the temporary folder of one job. The constructor has
 * ReserverArbeidsmappe draw names until one is new, and keeps that path as a wide string. Sti and
 * SkrivFil build their paths on it, and the destructor removes the whole tree.
 */
#include "EngineHost/Arbeidsmappe.hpp"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace PythonVert {

namespace fs = std::filesystem;

namespace {
constexpr int kMaksForsok = 16;
}

fs::path ReserverArbeidsmappe(const fs::path& rot, const std::function<std::uint32_t()>& tilfeldig) {
    for (int forsok = 0; forsok < kMaksForsok; ++forsok) {
        const std::uint32_t a = tilfeldig();
        const std::uint32_t b = tilfeldig();
        const fs::path kandidat = rot / (L"skarvlin-job-" + std::to_wstring(a) + L"-" + std::to_wstring(b));
        std::error_code feil;
        // Testing and claiming the name is one step here, so two processes that draw the same
        // numbers cannot both get the folder. A separate exists check would leave a gap between
        // the two.
        if (fs::create_directory(kandidat, feil)) {
            return kandidat;
        }
        // A folder of that name answers false without an error; a file of
        // that name answers "file exists". Both are taken names.
        if (!feil || feil == std::errc::file_exists) {
            continue;
        }
        throw fs::filesystem_error("create_directory", kandidat, feil);
    }
    throw std::runtime_error("Cannot reserve import workspace");
}

Arbeidsmappe::Arbeidsmappe() {
    const fs::path rot = fs::temp_directory_path(); // throws with "temp_directory_path"
    std::random_device kilde;
    mappe_ = ReserverArbeidsmappe(rot, [&kilde] { return static_cast<std::uint32_t>(kilde()); }).wstring();
}

Arbeidsmappe::~Arbeidsmappe() {
    std::error_code feil;
    // The error_code form keeps a file that cannot be deleted from throwing out of the destructor.
    fs::remove_all(fs::path(mappe_), feil);
}

std::wstring Arbeidsmappe::Sti(const std::wstring& navn) const {
    return (fs::path(mappe_) / navn).wstring();
}

std::wstring Arbeidsmappe::SkrivFil(const std::wstring& navn, const std::string& tekst) const {
    const std::wstring sti = Sti(navn);
    std::ofstream fil(fs::path(sti), std::ios::binary | std::ios::trunc);
    if (!fil) {
        throw std::runtime_error("Cannot write import workspace");
    }
    fil.write(tekst.data(), static_cast<std::streamsize>(tekst.size()));
    fil.close();
    // Buffered bytes may not be written until close, so a full disk can show up first here.
    if (!fil) {
        throw std::runtime_error("Cannot write import workspace");
    }
    return sti;
}

ImportJob::ImportJob() : arbeidsmappe(std::make_shared<Arbeidsmappe>()) {}

} // namespace PythonVert
