// The whole walk of an archive, from a file on disk to the pictures.
//
// Input: byte 0 chooses the output (bit 0: PIC files, else BMP files);
// byte 1 is a count of 2048-byte sectors of zeros appended to the file, so
// that a small input can still reach entries far into the archive; the rest
// is the archive's first bytes.
//
// Checked after every run: the walk either stops at the header or directory
// with a read failure before any record, or visits all 507 records in order
// and completes; its status agrees with the damaged entries it reported; the
// output folder holds exactly the pictures reported written, and nothing
// outside it is touched.
#include <cstdio>

#include "driver/run.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  const int pic_mode = data[0] & 1;
  const std::size_t zero_sectors = data[1];
  const std::string archive = (scratch.root() / "MJ.BND").string();

  std::FILE* f = std::fopen(archive.c_str(), "wb");
  fuzz::check(f != nullptr, "cannot create the archive");
  std::fwrite(data + 2, 1, size - 2, f);
  static const std::uint8_t zeros[2048] = {};
  for (std::size_t i = 0; i < zero_sectors; ++i) std::fwrite(zeros, 1, sizeof zeros, f);
  fuzz::check(std::fclose(f) == 0, "cannot write the archive");

  fuzz::ClaimsReporter rec;
  rec.prefix = scratch.prefix();
  Status status;
  {
    Workspace ws;
    RunContext run;
    run.reporter = &rec;
    status = run_extraction({archive, scratch.prefix(), pic_mode ? OutputFormat::pic : OutputFormat::bmp}, ws, run);
    fuzz::check_claims(rec, status, run);
  }
  if (status == Status::failed) {
    fuzz::check(rec.last_failure == Failure::read_archive, "a failure other than a short header or directory");
    fuzz::check(rec.next_record == 0, "a read failure after the walk began");
    fuzz::check(!rec.done, "completed after a failure");
  } else {
    fuzz::check(rec.done && rec.records_in_order && rec.next_record == 507, "the walk did not visit 507 records");
  }
  scratch.clear_out();
  return 0;
}
