// The walk of one archive: open it, allocate the work buffers, read the
// header and directory, and hand every admitted entry to decode_entry.
#pragma once

#include <string>

#include "common/workspace.h"

struct RunOptions {
  std::string archive_path;
  std::string output_prefix;  // directory of the pictures with its separator, or empty
  int pic_mode = 0;           // 1: PIC files; 0: BMP files
};

// Status::ok after a complete walk; Status::damaged after a complete walk in
// which some entry was damaged; Status::failed when the run stopped early
// (already reported through the Reporter).
Status run_extraction(const RunOptions& options, Workspace& ws);
