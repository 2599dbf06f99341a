#include "NativeImport/Sha256.hpp"

#include "ArchicadHost/Library.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <fstream>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t kBit = 65536;
constexpr std::uint64_t kVertsGrense = 536870912; // 512 MiB

} // namespace

Sha256Beregner::Sha256Beregner() {
    BCRYPT_ALG_HANDLE algoritme = nullptr;
    if (BCryptOpenAlgorithmProvider(&algoritme, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
        return;
    }
    algoritme_ = algoritme;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(algoritme, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        hash_ = hash;
    }
}

Sha256Beregner::~Sha256Beregner() {
    if (hash_ != nullptr) {
        BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
    }
    if (algoritme_ != nullptr) {
        BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algoritme_), 0);
    }
}

bool Sha256Beregner::LeggTil(const void* data, std::size_t antall) {
    if (!Klar()) {
        return false;
    }
    if (antall > std::numeric_limits<ULONG>::max()) {
        feilet_ = true;
        return false;
    }
    if (antall == 0) {
        return true;
    }
    // BCrypt takes a non-const buffer but only reads it.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    if (BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_), bytes, static_cast<ULONG>(antall), 0) != 0) {
        feilet_ = true;
        return false;
    }
    return true;
}

std::string Sha256Beregner::Hex() {
    if (!Klar()) {
        return "";
    }
    unsigned char digest[32];
    const NTSTATUS status =
        BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), digest, sizeof digest, 0);
    // A finished hash object takes no more data.
    feilet_ = true;
    if (status != 0) {
        return "";
    }
    static const char kSiffer[] = "0123456789abcdef";
    std::string tekst;
    tekst.reserve(64);
    for (unsigned char b : digest) {
        tekst.push_back(kSiffer[b >> 4]);
        tekst.push_back(kSiffer[b & 0x0F]);
    }
    return tekst;
}

std::string Sha256AvFil(const IO::Location& fil) {
    IO::File fila(fil);
    if (fila.Open() != NoError) {
        return "";
    }
    std::uint64_t lengde = 0;
    if (fila.GetDataLength(&lengde) != NoError || lengde > kVertsGrense) {
        return "";
    }
    Sha256Beregner sha;
    std::vector<char> bit(kBit);
    std::uint64_t igjen = lengde;
    while (igjen > 0) {
        const auto onsket = static_cast<std::uint32_t>(igjen < kBit ? igjen : kBit);
        std::uint32_t lest = 0;
        if (fila.ReadBin(bit.data(), onsket, &lest) != NoError || lest != onsket ||
            !sha.LeggTil(bit.data(), lest)) {
            return "";
        }
        igjen -= lest;
    }
    return sha.Hex();
}

std::string Sha256Hex(const std::string& bytes) {
    Sha256Beregner sha;
    if (!sha.LeggTil(bytes.data(), bytes.size())) {
        return "";
    }
    return sha.Hex();
}

std::string Sha256AvFilMedGrense(const std::wstring& sti, std::uint64_t grense) {
    std::ifstream inn(std::filesystem::path(sti), std::ios::binary);
    if (!inn) {
        return "";
    }
    Sha256Beregner sha;
    std::vector<char> bit(kBit);
    std::uint64_t totalt = 0;
    do {
        inn.read(bit.data(), static_cast<std::streamsize>(bit.size()));
        const auto lest = static_cast<std::uint64_t>(inn.gcount());
        totalt += lest;
        if (totalt > grense) {
            return "";
        }
        if (!sha.LeggTil(bit.data(), static_cast<std::size_t>(lest))) {
            return "";
        }
    } while (inn.good());
    // Only the end of the file is a clean stop; a read error is not.
    if (!inn.eof() || inn.bad()) {
        return "";
    }
    return sha.Hex();
}
