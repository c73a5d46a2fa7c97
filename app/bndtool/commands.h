// The three commands of bndtool. Each returns the process's exit code:
// 0 success, 1 a failure or a damaged entry.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "list/listing.h"
#include "extract/extraction.h"
#include "files/byte_source.h"

int run_extract(const ToolArguments& args);
int run_list(const ToolArguments& args);
int run_pack(const ToolArguments& args);
int run_gallery(const ToolArguments& args);
int run_unpack(const ToolArguments& args);
int run_inject(const ToolArguments& args);

// For the gallery page of gallery and unpack --gallery: the listing of the
// archive in `source` (file names without a folder), reported only when it
// fails; and the page written to `path` whole. False, reported, on failure.
bool listing_for_page(const std::string& archive_path, ByteSource& source, std::vector<RecordListing>& records);
bool write_page(const std::string& path, const std::string& text);

// The extraction a command asks for: the archive `archive_path` read from
// `source`, its pictures as `format` files named after `prefix`, with the
// colour style and the job count of the command line.
RunOptions tool_run_options(const ToolArguments& args, const std::string& archive_path, ByteSource& source,
                            const std::string& prefix, OutputFormat format);

// Flushes standard output; false (reported) when what was printed did not reach it.
bool finish_standard_output();
