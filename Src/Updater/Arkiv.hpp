// The engine package's table of contents, read by the updater itself before
// anything is unpacked: which entries are safe to unpack, and whether a
// folder holds exactly what the package holds. The unpacking itself is the
// system's tar; what it may write, and what a release folder may hold, is
// decided here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a ZIP archive's central directory.
struct Arkivoppforing {
    std::wstring sti;             // relative, components joined by "\", no "." components
    bool erMappe = false;
    std::uint32_t crc32 = 0;      // of the unpacked bytes
    std::uint64_t storrelse = 0;  // unpacked
};

// Whether an entry name can only land inside the target folder: not empty, no
// leading slash or backslash, no colon anywhere (drive letters and alternate
// streams), no ".." component, no zero byte.
bool ErTryggtArkivnavn(const std::string& navn);

// Reads the central directory of the ZIP file into `oppforinger`. False, with
// `feil` saying why, for a file that cannot be read or is no ZIP archive, an
// archive in the 64-bit form (which no engine package needs), an unsafe entry
// name, a link entry, or two entries that would land on the same path.
bool LesArkiv(const std::wstring& zip, std::vector<Arkivoppforing>& oppforinger, std::string& feil);

// Whether `mappe` holds exactly the archive's entries: every file of the
// archive is there with its size and CRC-32, and nothing else is there (no
// other file or folder, no link or other reparse point). False, with `avvik`
// naming the first difference, otherwise.
bool MappeStemmerMedArkiv(const std::wstring& mappe, const std::vector<Arkivoppforing>& oppforinger,
                          std::string& avvik);

// Flushes every file below `mappe` to the disk; false when one cannot be
// opened or flushed.
bool SpylMappe(const std::wstring& mappe);

// The CRC-32 (the ZIP polynomial) of `antall` bytes, continuing from `crc`.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t antall);
