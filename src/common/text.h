// Small text helpers for messages and pages: names shown safely, numbers
// grouped, names compared without case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 69812224 -> "69,812,224".
std::string grouped(std::uint64_t n);

// A path or name between single quotes, control bytes shown as '?'.
std::string quote_name(std::string_view text);

// `text` with control bytes (below 0x20, and 0x7F) shown as '?': a name
// from the archive or a path, made safe to show on a terminal.
std::string printable(std::string_view text);

// Bytes nobody checked as readable text, for a message or a page: printable
// ASCII as it is, a backslash as \\, every other byte as \xHH.
std::string shown_bytes(std::string_view raw);

// `text` with A-Z as a-z and every other byte as it is, whatever the locale
// (file names compared without case: ISO 9660 names, extensions).
std::string ascii_lower(std::string_view text);
