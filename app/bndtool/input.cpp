/*
 * Opens the operand and prints the reason when that fails, with a hint at --path when
 * input.several is set.
 */
#include "input.h"

#include "diagnostics.h"

bool open_tool_input(const ToolArguments& args, ArchiveInput& input, ChdCheck check) {
  const Outcome opened = open_archive_input(args.input, args.inside_path, input, args.jobs, check, ArchiveEvidence::entries);
  if (opened.ok()) return true;
  print_error(input.several ? opened.message + "; choose one with --path" : opened.message);
  return false;
}
