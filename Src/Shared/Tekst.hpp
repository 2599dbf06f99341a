// Conversions between the add-on's UTF-8 text, UTF-16 and the host's strings,
// and Base64.
#pragma once

#include "ArchicadHost/JS.hpp"
#include "ArchicadHost/UniString.hpp"

#include <string>

// UTF-8 bytes of a host string, up to its first zero character.
std::string TilUtf8(const GS::UniString& tekst);

// The text of one bridge-method argument: the string when it is a script
// string; empty for no argument, a number, a Boolean, null or undefined. An
// object or a function fails the host's cast test (GS::BadCastException).
GS::UniString HentJsStreng(const GS::Ref<JS::Base>& argument);

// UTF-16; every maximal invalid UTF-8 subsequence becomes one U+FFFD.
std::wstring Utf8TilBred(const std::string& tekst);
// UTF-16; empty when the input is not valid UTF-8.
std::wstring Utf8TilBredStrikt(const std::string& tekst);
// UTF-8; empty when the input holds an unpaired surrogate.
std::string BredTilUtf8Strikt(const std::wstring& tekst);

// Standard Base64 (RFC 4648, "=" padding, no line breaks).
std::string Base64Koding(const std::string& bytes);
