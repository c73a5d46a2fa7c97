// Writing one picture the way an extraction does, for the writers' tests:
// the picture is read from a workspace's canvas and palette, and goes
// through the file sink of its format.
#pragma once

#include <string>
#include <string_view>

#include "common/report.h"
#include "common/workspace.h"
#include "picture/picture.h"
#include "picture/file_format.h"

namespace fixture {

// Hands `picture` to a file sink of `format` writing into `prefix` with
// `jobs` jobs, reporting to `reporter`, and finishes it.
Status write_picture(const FileFormat& format, const std::string& prefix, Reporter& reporter, const Picture& picture,
                     int jobs = 1);

}  // namespace fixture
