// The output folder of the commands that write files (extract, gallery,
// unpack), and what they say of their input.
#pragma once

#include <string>

#include "files/folder_lock.h"

// DIR with its separator, the form the output file names start with; empty for empty.
std::string directory_prefix(const std::string& dir);

// Creates DIR and its missing parents; true when DIR is a directory
// afterwards, else false with the reason printed.
bool make_output_directory(const std::string& dir);

// Takes the lock of the output folder DIR (files/folder_lock.h) for the
// run; false, with the reason printed, when another run holds it.
bool lock_output_folder(const std::string& dir, FolderLock& lock);

// The message of an input that could not be opened: its kind where it is
// no file (a FIFO, a device), else the reason of `error_number`.
void print_open_failure(const std::string& path, int error_number);

// "1 picture", "2 pictures".
std::string counted(int n, const char* one, const char* many);

