// The classic command line: an optional drive letter, an optional "p".
#pragma once

#include <string>
#include <string_view>

#include "common/run_context.h"

struct CommandLine {
  bool use_dialog = false;   // no argument: the archive comes from the open-file dialog
  std::string archive_path;  // the first character of argument 1, then ":\MJ.BND"
  OutputFormat format = OutputFormat::bmp;  // PIC when argument 2 begins with 'p' or 'P'
};

CommandLine parse_command_line(int argc, const char* const* argv);

// The directory part of `path`: everything up to and including its last byte
// that is one of `separators`, or the empty text when there is none.
std::string output_prefix_of(std::string_view path, std::string_view separators);

// The separators of the platform's paths: ':' and '\' on Windows, '/' elsewhere.
#ifdef _WIN32
constexpr std::string_view native_separators = ":\\";
#else
constexpr std::string_view native_separators = "/";
#endif
