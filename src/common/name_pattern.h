// Shell-style patterns for entry names: '*' any run of bytes, '?' one byte,
// '[...]' one byte of a set ("[A-C_]", "[!0-9]" for one that is not), any
// other byte itself. Names are raw bytes and compare as they are, with case.
#pragma once

#include <string_view>

bool matches_pattern(std::string_view pattern, std::string_view name);
