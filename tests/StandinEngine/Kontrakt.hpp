// The page's contract with the import engine (tests/support/motorkontrakt.json),
// as the stand-in engine's tests read it: which reply type each request ends
// with, which members it carries with which JSON types, and which error codes
// it may send. The page tests' fake engine answers from the same file.
#pragma once

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace StandinEngineTest {

class Kontrakt {
public:
    // Reads the file; a file that cannot be read or parsed fails the test
    // that asked (an empty contract would check nothing).
    static const Kontrakt& Les();

    // The request's entry, or null when the contract has none of that name.
    const rapidjson::Value* Foresporsel(const std::string& navn) const;
    const rapidjson::Value& Rot() const { return dokument_; }

    // What is wrong with the engine's output lines for the request, one text
    // per fault; empty when they speak the contract: exactly one reply of the
    // awaited type with its members, other lines only of the listed event
    // types, and no error line.
    std::vector<std::string> SjekkSvar(const std::string& navn, const std::vector<std::string>& linjer) const;
    // The same for a request that must end in an error line with this code:
    // the code must be one the contract allows for the request.
    std::vector<std::string> SjekkFeil(const std::string& navn, const std::vector<std::string>& linjer,
                                       const std::string& kode) const;
    // Whether the object's members match the member table ("" when they do).
    std::vector<std::string> SjekkMedlemmer(const rapidjson::Value& objekt, const rapidjson::Value& tabell,
                                            const std::string& hvor) const;

    bool lest = false;

private:
    rapidjson::Document dokument_;
};

} // namespace StandinEngineTest
