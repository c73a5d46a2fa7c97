// The classic command line: an optional drive letter, an optional "p"; and
// three forms beside it that no drive letter can take: a file's own path
// (as Windows passes a file dropped onto the program), --help and --version.
#pragma once

#include <string>
#include <string_view>

#include "common/run_context.h"

// What the command line asks for besides a run.
enum class Asked { run, help, version };

struct CommandLine {
  Asked asked = Asked::run;
  bool use_dialog = false;   // no argument: the archive comes from the open-file dialog
  bool named_file = false;   // the one argument is the path of an existing file, read as the dialog's choice
  std::string archive_path;  // the first character of argument 1, then ":\MJ.BND"; or that file's path
  OutputFormat format = OutputFormat::bmp;  // PIC when argument 2 begins with 'p' or 'P'
};

// How the platform writes paths: Windows parts folders by '\' or '/' and may
// begin a path with a drive ("C:"); elsewhere only '/' parts them.
enum class PathSyntax { windows, posix };
#ifdef _WIN32
constexpr PathSyntax native_path_syntax = PathSyntax::windows;
#else
constexpr PathSyntax native_path_syntax = PathSyntax::posix;
#endif

// True when `arg` holds a folder separator after its drive part ("C:\x",
// "\\server\share\x", "./MJ.BND"). A drive letter needs none ("D", "D:",
// "Drive"); "D:\" has one, but names a folder, which is no file.
bool holds_folder_separator(std::string_view arg, PathSyntax syntax);

// `names_file` tells whether a path names an existing file (not a folder);
// without it no argument is taken for a file's path.
CommandLine parse_command_line(int argc, const char* const* argv, bool (*names_file)(const std::string&) = nullptr,
                               PathSyntax syntax = native_path_syntax);

// The directory part of `path`: everything up to and including its last byte
// that is one of `separators`, or the empty text when there is none.
std::string output_prefix_of(std::string_view path, std::string_view separators);

// The separators of the platform's paths: ':' and '\' on Windows, '/' elsewhere.
#ifdef _WIN32
constexpr std::string_view native_separators = ":\\";
#else
constexpr std::string_view native_separators = "/";
#endif
