// The streaming checks of a build-data text: bound the document's items,
// nesting, strings and numbers while it is read, so memory stays bounded by
// the file size. The file's reading takes them in the same pass as its
// parse, so that the whole text is never held beside its document.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

inline constexpr std::uint64_t kJsonBudsjett = 16000000;

// True when `tekst` is one JSON value (any kind at the root; white space
// around it only; no byte-order mark) of at most `budsjett` items (objects,
// arrays, member names, values), nested at most 48 deep, every string and
// member name shorter than 1 MiB, every number finite and every string valid
// UTF-8. `ugyldigUtf8`, when given, tells whether invalid UTF-8 in a string
// or member name was the reason for a false answer.
bool ForhandssjekkJson(std::string_view tekst, std::uint64_t budsjett = kJsonBudsjett,
                       bool* ugyldigUtf8 = nullptr);

// Hands out up to `plass` bytes of a text into `ut` and answers how many;
// 0 when there are no more (or they could not be read).
using Tekstkilde = std::function<std::size_t(char* ut, std::size_t plass)>;

// The checks of ForhandssjekkJson over the `storrelse` bytes that `kilde`
// hands out piece by piece, in the same pass as their parse into `dokument`
// (which holds the value when the answer is true). False also when `kilde`
// ends before `storrelse` bytes.
bool ParseMedGrenser(const Tekstkilde& kilde, std::uint64_t storrelse, rapidjson::Document& dokument,
                     std::uint64_t budsjett = kJsonBudsjett, bool* ugyldigUtf8 = nullptr);
