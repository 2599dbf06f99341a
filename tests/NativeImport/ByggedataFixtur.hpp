// Build-data fixtures for the native import's tests: the fixture folder
// beside this file, and small edits of a parsed document by JSON pointer.
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace ImportTest {

// A file of tests/NativeImport/fixtures, as a Windows path the test process
// can open.
std::wstring FixturSti(const std::string& navn);
std::string LesFixtur(const std::string& navn);

// Parses `tekst` into `dokument` (any root); fails the test on a parse error.
void Parse(const std::string& tekst, rapidjson::Document& dokument);

// Sets the value at `peker` (a JSON pointer such as "/byggedata/0/instr/penn")
// to the parsed `json`, creating the member when missing; "" as `json`
// removes it.
void Sett(rapidjson::Document& dokument, const char* peker, const std::string& json);

std::string Tekst(const rapidjson::Value& verdi);

} // namespace ImportTest
