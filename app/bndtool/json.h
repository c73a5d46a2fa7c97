// The little JSON that list --json needs, written by hand.
//
// Names in the archive are raw bytes, not text in any known encoding. A byte
// string goes into JSON losslessly as the string whose characters have the
// bytes' values (U+0000..U+00FF, Latin-1). The document stays plain ASCII:
// '"' and '\' are escaped with a backslash, and every byte below 0x20 or
// from 0x7F up is written as \u00XX.
#pragma once

#include <string>
#include <string_view>

// Appends `bytes` as a JSON string, quotes included, by the rule above.
void append_json_string(std::string& out, std::string_view bytes);

// Appends `text`, UTF-8 throughout (common/text.h is_utf8), as the JSON
// string of its characters, quotes included; still plain ASCII: every
// character outside printable ASCII as \uXXXX (two of them, a surrogate
// pair, past U+FFFF).
void append_json_text(std::string& out, std::string_view text);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string hex_digits(std::string_view bytes);
