// How the core tells a front end what happens during a run. The core never
// prints and never ends the process: it reports through a Reporter and
// returns a Status; each executable decides what the user sees.
#pragma once

#include <string>
#include <string_view>
#include <utility>

enum class Status {
  ok,       // everything went as it should
  damaged,  // an entry could not be extracted (whole or in part); the run goes on
  failed,   // a fatal failure: the run stops
};

// What a step that can fail gives back to a caller that tells the user
// itself: its status and, when it is not ok, why, as the whole message (one
// line, without the program's name). Every procedure of the core that can
// fail returns one (or, during the walk, a Status beside the Reporter's
// messages); an outside library's own codes become one at its edge.
struct [[nodiscard]] Outcome {
  Status status = Status::ok;
  std::string message;

  bool ok() const { return status == Status::ok; }
  static Outcome failure(std::string why) { return {Status::failed, std::move(why)}; }
};

// The fatal failures, each with its own console message in the classic tool.
enum class Failure {
  open_archive,   // "file open error![%s]\n"         (path: the archive)
  out_of_memory,  // "insufficient memory!\n"
  read_archive,   // "file read error![%s]\n"         (path: the archive)
  create_bmp8,    // "file create errror.[%s]\n"      (path: the picture)
  create_file,    // "file create error![%s]\n"       (path: the picture)
  write_file,     // "file write error![%s]\n"        (path: the picture)
};

struct Reporter {
  virtual ~Reporter() = default;
  // Record `record` (0..506) has had its head read; `percent` is record x 100 / 506.
  // `name` is the record's entry name, raw bytes as the archive holds them.
  virtual void progress(int record, int percent, std::string_view name) { (void)record, (void)percent, (void)name; }
  // An entry (raw name) is damaged: the walk passes it over, or ends its
  // pieces there. `why` says how, in a few words ("runs past the end of the
  // file").
  virtual void damaged(std::string_view name, std::string_view why) { (void)name, (void)why; }
  // Something of entry `name` (raw) that is no damage but that the user is
  // to know: `what` follows the entry's name, in a few words ("picture 0 is
  // 0 x 46: no PNG file for it").
  virtual void warning(std::string_view name, std::string_view what) { (void)name, (void)what; }
  // A picture file of entry `name` has been written and closed successfully.
  virtual void written(const std::string& path, std::string_view name) { (void)path, (void)name; }
  // A fatal failure; `error_number` is the errno of the failing call, or 0.
  virtual void failed(Failure what, const std::string& path, int error_number) {
    (void)what, (void)path, (void)error_number;
  }
  // All 507 records walked.
  virtual void completed() {}
};
