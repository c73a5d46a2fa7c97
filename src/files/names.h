// The output file naming rule:
//   output_prefix + name + index characters + extension
// The index characters are two, for an index of 0 or more: (48 + index / 16)
// and (48 + index % 16), each with 7 added past '9' so that 10..15 read A..F.
// The first is computed on 8 bits and runs on past F for indexes above 255
// (256 gives G0). A negative index adds no characters.
#pragma once

#include <string>
#include <string_view>


// The index of a file named without index characters (an entry's
// assembled screen).
constexpr int no_index = -1;

// The two index characters, exactly as the rule computes them (any byte values).
std::string index_characters(int index);

// A byte of the name part that must not reach a file system as it is: a path
// separator on any platform ('/', '\', ':'), a control byte, and on Windows the
// characters Windows forbids in names. Each is written as '_'.
bool unsafe_name_byte(unsigned char b);

// The full path of an output file; the name and index part is made safe.
std::string output_path(std::string_view prefix, std::string_view name, int index, std::string_view extension);
