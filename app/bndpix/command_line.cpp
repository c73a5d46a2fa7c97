#include "bndpix/command_line.h"

#include <cstring>

bool holds_folder_separator(std::string_view arg, PathSyntax syntax) {
  if (syntax == PathSyntax::posix) return arg.find('/') != std::string_view::npos;
  // A drive part is a letter and a colon; "C:name" is a name in drive C's
  // current folder, no path of folders.
  const bool drive = arg.size() >= 2 && arg[1] == ':' &&
                     ((arg[0] >= 'A' && arg[0] <= 'Z') || (arg[0] >= 'a' && arg[0] <= 'z'));
  return arg.find_first_of("\\/", drive ? 2 : 0) != std::string_view::npos;
}

CommandLine parse_command_line(int argc, const char* const* argv, bool (*names_file)(const std::string&),
                               PathSyntax syntax) {
  CommandLine line;
  if (argc < 2) {
    line.use_dialog = true;
    return line;
  }
  if (argc == 2) {
    // No drive is called '-', so these two words mean no drive.
    if (std::strcmp(argv[1], "--help") == 0) line.asked = Asked::help;
    if (std::strcmp(argv[1], "--version") == 0) line.asked = Asked::version;
    if (line.asked != Asked::run) return line;
    // A file dropped onto the program arrives as its full path, which read
    // by its first character would name that drive's MJ.BND.
    if (names_file && holds_folder_separator(argv[1], syntax) && names_file(argv[1])) {
      line.named_file = true;
      line.archive_path = argv[1];
      return line;
    }
  }
  // Only the first character counts; an empty argument gives an empty path.
  if (argv[1][0] != '\0') {
    line.archive_path += argv[1][0];
    line.archive_path += ":\\MJ.BND";
  }
  if (argc >= 3 && (argv[2][0] == 'p' || argv[2][0] == 'P')) line.format = OutputFormat::pic;
  return line;
}

std::string output_prefix_of(std::string_view path, std::string_view separators) {
  const std::size_t cut = path.find_last_of(separators);
  if (cut == std::string_view::npos) return {};
  return std::string(path.substr(0, cut + 1));
}
