/*
 * Runs one picture through a FileSink and finishes it, whatever the picture's status.
 */
#include "support/write_picture.h"

#include "common/run_context.h"
#include "pipeline/file_sink.h"

namespace fixture {

Status write_picture(const FileFormat& format, const std::string& prefix, Reporter& reporter, const Picture& picture,
                     int jobs) {
  RunContext run;
  run.output_prefix = prefix;
  run.reporter = &reporter;
  run.jobs = jobs;
  FileSink sink(format, run);
  const Status s = sink.picture(picture);
  const Status f = sink.finish();
  // A failure in either step wins; otherwise the picture's own status is returned, not finish's.
  return s == Status::failed || f == Status::failed ? Status::failed : s;
}

}  // namespace fixture
