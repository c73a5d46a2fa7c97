// The output folder of the commands that write files (extract, gallery).
#pragma once

#include <string>

// DIR with its separator, the form the output file names start with; empty for empty.
std::string directory_prefix(const std::string& dir);

// Creates DIR and its missing parents; true when DIR is a directory
// afterwards, else false with the reason printed.
bool make_output_directory(const std::string& dir);

// "1 picture", "2 pictures".
std::string counted(int n, const char* one, const char* many);
