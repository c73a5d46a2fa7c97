// Small text helpers for the messages of the disc image reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 69812224 -> "69,812,224".
std::string grouped(std::uint64_t n);

// A path or name between single quotes, control bytes shown as '?'.
std::string quote_name(std::string_view text);

// `text` with control bytes shown as '?'.
std::string printable(std::string_view text);

// `text` with A-Z as a-z and every other byte as it is, whatever the locale
// (file names compared without case: ISO 9660 names, extensions).
std::string ascii_lower(std::string_view text);
