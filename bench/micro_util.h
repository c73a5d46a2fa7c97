// Small pieces the micro-benchmarks share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_context.h"
#include "common/workspace.h"
#include "picture/picture.h"
#include "picture/file_format.h"
#include "picture_gen.h"

namespace bench {

// Color15 pixels as the canvas holds them (low byte first).
inline std::vector<std::uint8_t> canvas_bytes_of(const std::vector<std::uint16_t>& px) {
  std::vector<std::uint8_t> b(px.size() * 2);
  for (std::size_t i = 0; i < px.size(); ++i) {
    b[2 * i] = static_cast<std::uint8_t>(px[i]);
    b[2 * i + 1] = static_cast<std::uint8_t>(px[i] >> 8);
  }
  return b;
}

// A directory for the writers' files: $BNDPIX_BENCH_OUT, or one under /tmp
// made for this process and removed at exit.
const std::string& bench_output_prefix();

// Writes a picture's file into bench_output_prefix() the way an extraction
// with one job does: through the file sink of its format, on this thread.
Status write_file(const FileFormat& format, const Picture& picture);

}  // namespace bench
