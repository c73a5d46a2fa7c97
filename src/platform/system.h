// The few system services the pipeline needs that the C++ library does not
// give the same way everywhere.
#pragma once

#include <string>

// Moves `from` onto `to`, replacing a file `to` that exists. False, with
// errno set where the platform sets it, when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Moves `from` to `to` when nothing at all stands at `to` (a link counts as
// something); false when something does, or when the move fails. One
// system call where the platform has one, so that the common case of a new
// name costs no separate look-up.
bool move_to_new_name(const std::string& from, const std::string& to);

// Whether anything at all stands at `path` (a link is not followed).
bool path_exists(const std::string& path);

// The running process's id, to keep temporary names of two runs apart.
unsigned long process_id();
