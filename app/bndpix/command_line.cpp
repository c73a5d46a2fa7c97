#include "bndpix/command_line.h"

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  if (argc < 2) {
    line.use_dialog = true;
    return line;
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
