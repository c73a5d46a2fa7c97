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

// Windows sends a file whose base (the name up to its first '.', trailing
// dots and spaces left out) is a device's name (NUL, CON, AUX, PRN, COM1 to
// COM9, LPT1 to LPT9, in any case, with any extension) into that device. Such
// a file name gets a '_' after its base: NUL.BMP becomes NUL_.BMP, "con .x"
// "con _.x". Any other name is returned as it is. output_path applies it on
// Windows only: elsewhere these are names like any other, and the output is
// the classic tool's byte for byte.
std::string device_safe_name(std::string_view file);

// Whether `file`, the output file name (without folder) written for entry
// `name`, is one that device_safe_name changed: then `device_form` gets the
// name it would have had. (A '_' that the entry's own name put there is no
// change.)
bool renamed_from_device_name(std::string_view file, std::string_view name, std::string& device_form);

// The full path of an output file; the name and index part is made safe.
std::string output_path(std::string_view prefix, std::string_view name, int index, std::string_view extension);
