/*
 * Finds and reads fixture files, parses JSON into documents the caller owns, changes them at a
 * pointer and writes them back as compact text. Paths start from this source file's own folder, so
 * the fixtures must still lie beside it when the tests run.
 */
#include "ByggedataFixtur.hpp"

#include "support/StandinFixture.hpp"

#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

namespace ImportTest {

std::wstring FixturSti(const std::string& navn) {
    // The sources lie on the Unix side; Wine shows the Unix root as drive Z.
    std::string mappe = __FILE__;
    mappe.resize(mappe.find_last_of("/\\") + 1);
    std::wstring sti = L"Z:";
    for (const char c : mappe + "fixtures/" + navn) {
        // The step through unsigned char keeps bytes above 127 from being sign-extended: 0xC3
        // becomes 0x00C3, not 0xFFC3. Each byte becomes one unit, without UTF-8 decoding.
        sti.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return sti;
}

std::string LesFixtur(const std::string& navn) {
    return TestSupport::LesFil(FixturSti(navn));
}

void Parse(const std::string& tekst, rapidjson::Document& dokument) {
    dokument.Parse(tekst.data(), tekst.size());
    ASSERT_FALSE(dokument.HasParseError()) << tekst.substr(0, 200);
}

void Sett(rapidjson::Document& dokument, const char* peker, const std::string& json) {
    rapidjson::Pointer p(peker);
    ASSERT_TRUE(p.IsValid()) << peker;
    if (json.empty()) {
        // Removal ends here because empty text is not a JSON value and would fail in Parse.
        p.Erase(dokument);
        return;
    }
    rapidjson::Document verdi;
    Parse(json, verdi);
    // The parsed value lives in its own document's memory; copy it over.
    rapidjson::Value kopi(verdi, dokument.GetAllocator());
    p.Set(dokument, kopi, dokument.GetAllocator());
}

std::string Tekst(const rapidjson::Value& verdi) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> skriver(buffer);
    verdi.Accept(skriver);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace ImportTest
