// Pictures into files, one job at a time or several at once, with the same
// result either way.
//
// With one job, each picture is encoded and written on the decoding thread
// the moment it is handed over, and every report goes straight on.
//
// With more, the sink copies each picture and hands the copy to a pool of
// workers, which encode it into a temporary file of its own in the output
// folder. Everything the walk reports (progress items, damaged entries,
// warnings, the end of the walk) waits in one queue beside the pictures, in
// record order. The decoding thread commits that queue from its front: a report goes on
// to the real reporter, a picture's temporary file is renamed onto the
// picture's name once its worker is done. So the console shows a progress
// item only after everything before it is settled, and no picture replaces
// a file before every picture ahead of it has.
//
// A worker that cannot write (a full disk, a folder that went away) changes
// nothing a user sees: from the first picture that did not go through, the
// sink discards every picture not yet committed (their temporary files are
// removed) and writes them again one at a time on the decoding thread, with
// the messages and the stop that the one-job run has. The copies are
// bounded (two a job; a worker gives its copy back as soon as the file is
// written) and so is the queue, so the decoder waits when the workers fall
// behind.
//
// A held sink (hold(), for a source that is checked only as it is read)
// keeps everything back until the caller knows the source sound: every
// picture, with one job too, stays in its temporary file, and every report
// but the progress waits beside them in record order. release() then does
// what committing does (the renames, the reports, a failure's stop, in that
// order); discard() removes the temporary files and drops the reports, so
// that nothing of the run is seen or left.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/run_context.h"
#include "picture/picture.h"
#include "picture/file_format.h"

class FileSink : public PictureSink, public Reporter {
 public:
  // Files of `format` named after run.output_prefix; reports go to
  // run.reporter (taken here: the walk is to report to this sink instead),
  // pictures written are counted in run.pictures_written. run.jobs workers
  // (none for one job).
  FileSink(const FileFormat& format, RunContext& run);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  Status picture(const Picture& picture) override;
  bool widens_indexed_pictures() const override { return format_.widens_indexed_pictures(); }
  void leave_on_canvas(const Picture& picture, std::uint8_t* canvas) const override {
    format_.leave_on_canvas(picture, canvas);
  }

  void progress(int record, int percent, std::string_view name) override;
  void damaged(std::string_view name, std::string_view why) override;
  void warning(std::string_view name, std::string_view what) override;
  void failed(Failure what, const std::string& path, int error_number) override;
  void completed() override;

  // Commits everything still waiting. Status::failed when a picture could not
  // be written (reported; nothing after it is).
  Status finish();

  // Holds from now on (before the first picture), as described above.
  // After finish(), one of release() or discard(). release() gives
  // Status::failed when a picture could not be written or a held report
  // was a failure.
  void hold();
  Status release();
  void discard();

 private:
  struct Copy;
  struct Job;
  struct Event;
  class Relay;

  Status write_now(const Picture& picture);
  Status write_again(Job& job);
  template <class Fill>
  Status write_through(const Picture& picture, Fill fill);
  static bool read_back(const std::string& path, std::vector<std::uint8_t>& bytes);
  std::unique_ptr<Copy> take_copy();
  bool settle(const std::string& temporary, const std::string& path, Failure create_failure);
  // Commits the event at the front of the queue, waiting for its picture's worker.
  Status commit(Event& event);
  bool ready(const Job& job);
  Status pump();
  // Commits the queue from its front: all of it, waiting for the workers,
  // or only up to the first picture whose worker is not done.
  enum class Drain { all, ready };
  Status drain(Drain how);
  void discard_all();
  void recycle(Job* job);
  void worker_loop();

  const FileFormat& format_;
  RunContext& run_;
  std::set<std::string> put_in_place_;  // the names this run's pictures took (name_key), on the committing thread
  std::unique_ptr<Relay> relay_;  // the reporter, or what holds its reports back
  Reporter& out_;
  const int jobs_;
  bool aborted_ = false;

  // The decoding thread's alone.
  std::deque<Event> events_;
  std::vector<std::unique_ptr<Job>> all_jobs_;
  std::vector<Job*> free_jobs_;
  std::size_t pictures_waiting_ = 0;
  static constexpr std::size_t waiting_per_job = 8;
  std::size_t copies_made_ = 0;
  std::unique_ptr<std::uint8_t[]> scratch_;  // for write_now

  // Shared with the workers.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<Job*> work_;
  std::vector<std::unique_ptr<Copy>> spare_copies_;
  bool stopping_ = false;
  // Set at the first picture that did not go through: from then on the
  // workers pass over what is left and the decoding thread writes it.
  std::atomic<bool> one_at_a_time_{false};
  std::vector<std::thread> workers_;
};
