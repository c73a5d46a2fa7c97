// The few system services the pipeline needs that the C++ library does not
// give the same way everywhere.
#pragma once

#include <string>

// Moves `from` onto `to`, replacing a file `to` that exists. False, with
// errno set where the platform sets it, when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Whether anything at all stands at `path` (a link is not followed).
bool path_exists(const std::string& path);

// The running process's id, to keep temporary names of two runs apart.
unsigned long process_id();
