/*
 * Opens the archive operand and prints the reason on failure, with a hint at --path when
 * input.several is set.
 */
#include "input.h"

#include "diagnostics.h"

bool open_tool_input(const ToolArguments& args, ArchiveInput& input, bool check_as_read) {
  input = open_archive_input(args.input, args.inside_path, args.jobs, check_as_read);
  if (input.error.empty()) return true;
  print_error(input.several ? input.error + "; choose one with --path" : input.error);
  return false;
}
