// The ARCHIVE operand of extract and list: a loose archive, a folder that
// holds one, or a disc image (see input/archive_input.h).
#pragma once

#include "arguments.h"
#include "input/archive_input.h"

// Opens ARCHIVE (with --path). False when it is bad input, with the
// message already printed on standard error. A CHD image's hunks are
// checked as `check` says; with ChdCheck::as_read, input.check_rest checks
// what no read did (see open_archive_input).
bool open_tool_input(const ToolArguments& args, ArchiveInput& input, ChdCheck check = ChdCheck::before_reading);
