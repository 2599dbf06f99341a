// Whether a line carries a sign-in token: the one judgement that the log
// lines about engine output and every event for the page rely on.
#include "Shared/Tokenlinje.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Tokenlinje, ATokenAnywhereInTheLineIsFoundAndOtherWordsAreNot) {
    const std::pair<std::string, bool> tilfeller[] = {
        {R"({"type":"token","token":"x"})", true},
        {R"({"type" : "token"})", true},
        {R"({"type" : "token","token":"x"})", true},
        {R"({"type":"token","token":"x")", true}, // cut off before its end
        {R"({ "type"	:	"token" )", true}, // cut off, not JSON
        {R"({"token":"x","type":"token"})", true},
        {R"({"type":"info","data":{"type":"token","token":"x"}})", true},
        {R"({"type":"info","data":[{"a":1},{"token":"x"}]})", true},
        {R"({"type":"meg","token" : "x"})", true},
        {R"({"type":"info","melding":"token"})", false},
        {R"({"type":"info","melding":"the \"token\": expired"})", false},
        {R"({"type":"tokens","liste":["token"]})", false},
        {R"({"type":"tokens"})", false},
        {R"({"type":"info","tokens":"x","token_utlopt":true})", false},
        {"tekst om token", false},
        {"", false},
    };
    for (const auto& [linje, ventet] : tilfeller) {
        EXPECT_EQ(BarerToken(linje), ventet) << linje;
    }
}

} // namespace
