// The job workspace: a private temporary folder for the files of one engine
// command, import or updater run, deleted with its contents when the last
// shared pointer to it goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace PythonVert {

class Arbeidsmappe {
public:
    // Reserves "skarvlin-job-<n>-<m>" in the system's temporary folder. Throws
    // std::filesystem::filesystem_error ("temp_directory_path" or
    // "create_directory") or std::runtime_error ("Cannot reserve import
    // workspace"). Any thread.
    Arbeidsmappe();
    // Deletes the folder and everything in it; errors are ignored.
    ~Arbeidsmappe();
    Arbeidsmappe(const Arbeidsmappe&) = delete;
    Arbeidsmappe& operator=(const Arbeidsmappe&) = delete;

    const std::wstring& Mappe() const { return mappe_; }
    // The path of `navn` inside the folder; nothing is created.
    std::wstring Sti(const std::wstring& navn) const;
    // Writes `tekst` byte for byte into `navn`, replacing it; returns its path.
    // Throws std::runtime_error("Cannot write import workspace").
    std::wstring SkrivFil(const std::wstring& navn, const std::string& tekst) const;

private:
    std::wstring mappe_;
};

// The reservation itself, with the folder and the random source given: at
// most 16 names are tried; a name that exists is drawn again, any other error
// fails at once.
std::filesystem::path ReserverArbeidsmappe(const std::filesystem::path& rot,
                                           const std::function<std::uint32_t()>& tilfeldig);

// The record of one panel import. Its fields are set by their owners.
struct ImportJob {
    ImportJob();

    std::shared_ptr<Arbeidsmappe> arbeidsmappe;
    std::uint32_t generasjon = 0;
    bool avbrutt = false;
    bool nativStartet = false;
    bool feilLevert = false;
    std::string forespoerselId;
    std::string referanse;
};

} // namespace PythonVert
