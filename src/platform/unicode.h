// Text and paths between the tool and the system.
//
// Inside the tool every path and every message is UTF-8, on every system.
// POSIX systems take those bytes as they are. Windows has two faces: the
// "ANSI" calls (fopen, CreateFileA, the narrow std::filesystem paths of
// its C++ library) read bytes in the system's code page, 1252 or 932, and
// cannot name a file outside it; the wide calls take UTF-16 and reach every
// name. So on Windows the tool takes its command line as UTF-16, keeps it
// as UTF-8, and every file call of the platform layer converts back to
// UTF-16 at the last moment, in the long form `\\?\C:\...` (or
// `\\?\UNC\server\share\...`) where a path is too long for the old limit of
// 260 characters.
//
// Two things keep the system's code page on Windows, because files and
// scripts made before rely on it: the names of picture files made from an
// archive's entry names (bytes the game wrote, decoded as the ANSI calls
// decoded them, so that a folder extracted before still matches), and the
// classic console's standard output (paths in the code page, as printed
// before).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The program's arguments as UTF-8: on Windows from the wide command line
// (argv holds them in the code page, with '?' for what it lacks); elsewhere
// argv as it is. Element 0 is the program as it was started.
std::vector<std::string> program_arguments(int argc, char** argv);

// Opens the file at the UTF-8 `path` as std::fopen would with `mode`.
std::FILE* open_file(const std::string& path, const char* mode);

// Removes the file (or link, never what it points at) at the UTF-8 `path`,
// as std::remove does. False, with errno set, when it cannot.
bool remove_file(const std::string& path);

// The names in the folder at the UTF-8 `path` (no "." or ".."), in the
// system's order. False, with errno set, when it cannot be read. (The C++
// library's folder iterator of MinGW stops at the old limit of 260
// characters; this reads folders of any length.)
bool list_folder(const std::string& path, std::vector<std::string>& names);

// `text` (UTF-8) written to `stream` (stdout or stderr): on a Windows
// console as characters (WriteConsoleW), to a file or a pipe as its UTF-8
// bytes, on other systems as its bytes. False when the write failed.
bool write_text(std::FILE* stream, std::string_view text);

// A file name made of an entry's bytes, as the system's ANSI calls would
// read them, in UTF-8: on Windows decoded with the ANSI code page exactly
// as the narrow file calls decode it; elsewhere the bytes as they are.
std::string name_from_system_bytes(std::string_view bytes);

// A file name that another program wrote into a file (a cue sheet's FILE
// line), as a path of the tool: UTF-8 as it is; on Windows, text that is no
// UTF-8 is the code page's, as the ripper that wrote it on that system
// meant it (and as the narrow calls read it); elsewhere the bytes as they
// are.
std::string name_from_written_text(std::string_view text);

// A UTF-8 path in the bytes the classic console prints: on Windows in the
// ANSI code page (what the code page lacks as the system's default
// character); elsewhere as it is.
std::string system_bytes_from_text(std::string_view text);

#ifdef _WIN32
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);
// The wide path the file calls take: `path` as UTF-16, in the `\\?\` form
// when it is too long for the old limit.
std::wstring system_path(const std::string& path);
#endif
