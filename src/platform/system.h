// The few system services the pipeline needs that the C++ library does not
// give the same way everywhere.
#pragma once

#include <cstdio>
#include <string>

// Moves `from` onto `to`, replacing a file `to` that exists. False, with
// errno set where the platform sets it, when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Moves `from` to `to` when nothing at all stands at `to` (a link counts as
// something); false when something does, or when the move fails. One
// system call where the platform has one, so that the common case of a new
// name costs no separate look-up.
bool move_to_new_name(const std::string& from, const std::string& to);

// Creates a new file at `path` and opens it for writing ("wb"), never
// opening one that exists: anything at all at `path`, a link (which is not
// followed) included, makes it fail with errno EEXIST. Null with errno set.
std::FILE* create_new_file(const std::string& path);

// Whether a new file may take the name `path` from what stands there now
// (a file or a link is replaced, never written through): 0 when it may,
// else the errno that creating a file there gives, as a folder or a file
// the user may not write refuse it.
int replace_refusal(const std::string& path);

// Whether anything at all stands at `path` (a link is not followed).
bool path_exists(const std::string& path);

// The running process's id, to keep temporary names of two runs apart.
unsigned long process_id();
