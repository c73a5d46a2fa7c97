// The three commands of bndtool. Each returns the process's exit code:
// 0 success, 1 a failure or a damaged entry.
#pragma once

#include "arguments.h"

int run_extract(const ToolArguments& args);
int run_list(const ToolArguments& args);
int run_pack(const ToolArguments& args);
int run_gallery(const ToolArguments& args);
int run_unpack(const ToolArguments& args);
int run_inject(const ToolArguments& args);

// Flushes standard output; false (reported) when what was printed did not reach it.
bool finish_standard_output();
