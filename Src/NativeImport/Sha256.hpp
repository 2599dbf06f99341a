// SHA-256 digests over the system's BCrypt provider. The holder keeps no
// shared state, so any thread may use its own (the updater hashes downloads
// on its thread).
#pragma once

#include "ArchicadHost/Location.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// One digest in progress. A provider or hash object that cannot be made
// leaves the holder unusable (LeggTil false, Hex ""); nothing is thrown.
class Sha256Beregner {
public:
    Sha256Beregner();
    ~Sha256Beregner();
    Sha256Beregner(const Sha256Beregner&) = delete;
    Sha256Beregner& operator=(const Sha256Beregner&) = delete;

    bool Klar() const { return hash_ != nullptr && !feilet_; }
    // Hashes `antall` bytes; false when the holder is unusable, the piece is
    // larger than 4,294,967,295 bytes or hashing fails. After a false answer
    // the digest is spoilt: Hex answers "".
    bool LeggTil(const void* data, std::size_t antall);
    // Finishes the hash: 64 lower-case hexadecimal characters, or "" on failure.
    // The holder is finished afterwards (a second call answers "").
    std::string Hex();

private:
    void* algoritme_ = nullptr;
    void* hash_ = nullptr;
    bool feilet_ = false;
};

// SHA-256 of the bytes as 64 lower-case hexadecimal characters; "" when the
// system cannot hash them.
std::string Sha256Hex(const std::string& bytes);

// Digest of a file read through the host's file layer (at most 536,870,912
// bytes); "" when it cannot be read whole or is larger.
std::string Sha256AvFil(const IO::Location& fil);
// Digest of a file read as a byte stream; "" when it cannot be opened or read,
// or holds more than `grense` bytes (a file of exactly `grense` bytes passes).
std::string Sha256AvFilMedGrense(const std::wstring& sti, std::uint64_t grense);
