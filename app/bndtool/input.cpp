#include "input.h"

#include "diagnostics.h"

bool open_tool_input(const ToolArguments& args, ArchiveInput& input) {
  input = open_archive_input(args.input, args.inside_path, args.jobs);
  if (input.error.empty()) return true;
  print_error(input.several ? input.error + "; choose one with --path" : input.error);
  return false;
}
