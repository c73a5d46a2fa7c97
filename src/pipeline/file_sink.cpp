#include "pipeline/file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "files/names.h"
#include "files/out_file.h"
#include "files/temporary.h"
#include "platform/system.h"
#include "platform/unicode.h"

namespace {

// A name as the file system tells names apart: without case on Windows,
// where TITLE00.PNG and Title00.png are one file.
std::string name_key(const std::string& path) {
#ifdef _WIN32
  return ascii_lower(path);
#else
  return path;
#endif
}

}  // namespace

// A picture's pixels (and TIM bytes, for a format that reads them), copied
// out of the decoder's buffers. A worker gives its copy back as soon as the
// file is written, so that the copies in use stay few however long the
// pictures wait to be committed.
struct FileSink::Copy {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> tim;
};

// A picture handed to the workers, and where its worker stands.
struct FileSink::Job {
  enum class State { queued, written, not_written, passed_over };

  std::string name;
  Picture view;  // points into `copy` while the job holds one
  std::unique_ptr<Copy> copy;
  std::string path;       // the picture's own name
  std::string temporary;  // where its worker writes it
  State state = State::queued;  // guarded by mutex_

  void fill(const Picture& p, bool with_tim) {
    name.assign(p.name.data(), p.name.size());
    view = p;
    view.name = name;
    copy->pixels.assign(p.pixels, p.pixels + p.pixel_bytes());
    // A picture of no pixels still points somewhere, as the decoder's do:
    // the encoders hand the pointer to memcpy, if only for 0 bytes.
    static const std::uint8_t no_pixels = 0;
    view.pixels = copy->pixels.empty() ? &no_pixels : copy->pixels.data();
    if (p.palette) {
      std::copy(p.palette, p.palette + palette_entries, palette.begin());
      view.palette = palette.data();
    }
    if (with_tim && p.tim) {
      copy->tim.assign(p.tim, p.tim + p.tim_bytes);
      view.tim = copy->tim.data();
    } else {
      view.tim = nullptr;
      view.tim_bytes = 0;
    }
  }

  // What is left of the picture once its file is written: the names, the
  // size and kind, the palette.
  std::unique_ptr<Copy> give_back() {
    view.pixels = nullptr;
    view.tim = nullptr;
    return std::move(copy);
  }

 private:
  std::array<Color15, palette_entries> palette{};
};

// One thing the walk reported or handed over, in the order it did.
struct FileSink::Event {
  enum class Kind { progress, damaged, warning, failed, completed, picture };
  Kind kind;
  int record = 0;
  int percent = 0;
  std::string text;  // the entry name, or a failure's path
  std::string why;   // a damaged entry's reason, or a warning's words
  Failure failure = Failure::write_file;
  int error_number = 0;
  Job* job = nullptr;
};

// The reports on their way to the front end's reporter. While the sink
// holds, all but the progress are kept in order, and so are the pictures
// that wait in their temporary files to be moved onto their names.
class FileSink::Relay : public Reporter {
 public:
  struct Held {
    enum class Kind { damaged, warning, failed, completed, written, picture };
    Kind kind;
    std::string text;  // the entry name; a failure's or a picture's path
    std::string why;   // a damaged entry's reason, a warning's words; a picture's entry name
    Failure failure = Failure::write_file;  // a failure; for a picture, how its creation fails
    int error_number = 0;
    std::string temporary;  // a picture's file, until it is moved onto `text`
  };

  explicit Relay(Reporter& to) : to_(to) {}
  Reporter& to() { return to_; }
  bool holding = false;
  std::deque<Held> held;

  void progress(int record, int percent, std::string_view name) override { to_.progress(record, percent, name); }
  void damaged(std::string_view name, std::string_view why) override {
    if (!holding) return to_.damaged(name, why);
    held.push_back({Held::Kind::damaged, std::string(name), std::string(why), Failure::write_file, 0, {}});
  }
  void warning(std::string_view name, std::string_view what) override {
    if (!holding) return to_.warning(name, what);
    held.push_back({Held::Kind::warning, std::string(name), std::string(what), Failure::write_file, 0, {}});
  }
  void written(const std::string& path, std::string_view name) override {
    if (!holding) return to_.written(path, name);
    held.push_back({Held::Kind::written, path, std::string(name), Failure::write_file, 0, {}});
  }
  void failed(Failure what, const std::string& path, int error_number) override {
    if (!holding) return to_.failed(what, path, error_number);
    held.push_back({Held::Kind::failed, path, {}, what, error_number, {}});
  }
  void completed() override {
    if (!holding) return to_.completed();
    held.push_back({Held::Kind::completed, {}, {}, Failure::write_file, 0, {}});
  }
  void picture(const std::string& temporary, const std::string& path, std::string_view name, Failure create_failure) {
    held.push_back({Held::Kind::picture, path, std::string(name), create_failure, 0, temporary});
  }
  // Removes the held pictures' files and forgets everything held.
  void drop() {
    for (const Held& h : held)
      if (h.kind == Held::Kind::picture) drop_unfinished(h.temporary);
    held.clear();
  }

 private:
  Reporter& to_;
};

FileSink::FileSink(const FileFormat& format, RunContext& run)
    : format_(format),
      run_(run),
      relay_(std::make_unique<Relay>(*run.reporter)),
      out_(*relay_),
      jobs_(std::max(1, run.jobs)) {
  if (jobs_ == 1) return;
  workers_.reserve(static_cast<std::size_t>(jobs_));
  for (int i = 0; i < jobs_; ++i) workers_.emplace_back([this] { worker_loop(); });
}

FileSink::~FileSink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  one_at_a_time_ = true;
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  // Whatever was never committed leaves nothing behind.
  for (const Event& e : events_)
    if (e.job && e.job->state == Job::State::written) drop_unfinished(e.job->temporary);
  relay_->drop();
}

void FileSink::worker_loop() {
  OutFile out;
  std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[FileFormat::scratch_bytes]);
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;
      job = work_.front();
      work_.pop_front();
    }
    Job::State state = Job::State::passed_over;
    if (!one_at_a_time_) {
      state = Job::State::not_written;
      if (out_create_temporary(out, job->path)) {
        job->temporary = out.path;
        const bool encoded = format_.encode(job->view, out, scratch.get());
        const bool closed = out_close(out);  // removes the file when a write failed
        if (closed && encoded) state = Job::State::written;
        else if (closed) drop_unfinished(job->temporary);
      }
      if (state == Job::State::not_written) one_at_a_time_ = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (state == Job::State::written) spare_copies_.push_back(job->give_back());
      job->state = state;
    }
    job_done_.notify_all();
  }
}

// Held, the picture goes into a temporary file of its own, and failures
// name the picture's file all the same.
Status FileSink::write_now(const Picture& picture) {
  if (!scratch_) scratch_.reset(new std::uint8_t[FileFormat::scratch_bytes]);
  return write_through(picture, [&](OutFile& out) { return format_.encode(picture, out, scratch_.get()); });
}

// A picture a worker wrote, written again the way one job writes it: from
// its temporary file, since its copy of the pixels went back to the pool.
// The temporary file is gone before the picture's own file is created, as
// when the picture is encoded anew. Its bytes could not be read back only
// if the disk failed under them: then the picture's file cannot be written.
Status FileSink::write_again(Job& job) {
  std::vector<std::uint8_t> bytes;
  const bool read = read_back(job.temporary, bytes);
  const int error_number = errno;
  drop_unfinished(job.temporary);
  if (!read) {
    out_.failed(Failure::write_file, job.path, error_number);
    return Status::failed;
  }
  return write_through(job.view, [&](OutFile& out) {
    out_write(out, bytes.data(), bytes.size());
    return true;
  });
}

// Creates the picture's file (held: a temporary one), fills it, and reports
// it. `fill` returns false for a picture the format cannot hold.
template <class Fill>
Status FileSink::write_through(const Picture& picture, Fill fill) {
  const std::string path = output_path(run_.output_prefix, picture.name, picture.index, format_.extension());
  OutFile out;
  const bool may_replace = run_.replace_existing || put_in_place_.count(name_key(path)) != 0;
  if (!(relay_->holding ? out_create_temporary(out, path)
                        : may_replace ? out_create(out, path) : out_create_new(out, path))) {
    out_.failed(format_.create_failure(picture), path, out.error_number);
    return Status::failed;
  }
  const std::string file = out.path;
  if (!fill(out)) {
    // Not a picture this format can hold; the decoder never hands one on.
    if (out_close(out)) drop_unfinished(file);
    return Status::damaged;
  }
  if (!out_close(out)) {
    out_.failed(Failure::write_file, path, out.error_number);
    return Status::failed;
  }
  if (relay_->holding) {
    relay_->picture(file, path, picture.name, format_.create_failure(picture));
    return Status::ok;
  }
  ++run_.pictures_written;
  put_in_place_.insert(name_key(path));
  out_.written(path, picture.name);
  return Status::ok;
}

namespace {

// Hands every byte of `from` to `take`, a block at a time. False when a read
// failed before the end.
template <class Take>
bool read_blocks(std::FILE* from, Take take) {
  std::uint8_t block[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, from);
    take(block, n);
    if (n < sizeof block) return !std::ferror(from);
  }
}

}  // namespace

// The whole of a file, into `bytes`. False, with errno set, when it cannot
// be opened or read to its end.
bool FileSink::read_back(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::FILE* from = open_file(path, "rb");
  if (!from) return false;
  const bool ok =
      read_blocks(from, [&](const std::uint8_t* b, std::size_t n) { bytes.insert(bytes.end(), b, b + n); });
  const int error_number = errno;
  std::fclose(from);
  errno = error_number;
  if (!ok && errno == 0) errno = EIO;
  return ok;
}

// A finished picture's temporary file onto its name, replacing whatever
// stands there (an older picture, a link: never written through), as
// OutFile replaces a name. What OutFile refuses (a folder, a file the user
// may not write) is refused here too, with the same message, so that every
// job count fails alike. False when the picture's file could not be put in
// place (reported; the temporary file is gone).
bool FileSink::settle(const std::string& temporary, const std::string& path, Failure create_failure) {
  if (commit_temporary(temporary, path, false)) {
    put_in_place_.insert(name_key(path));
    return true;
  }
  // Something stands at the name: replaced where the run may, or where this
  // run put it (two entries of one name: the later one's picture stays).
  const int refusal = !run_.replace_existing && !put_in_place_.count(name_key(path)) ? EEXIST : replace_refusal(path);
  if (refusal) {
    drop_unfinished(temporary);
    out_.failed(create_failure, path, refusal);
    return false;
  }
  errno = 0;
  if (commit_temporary(temporary, path, true)) {
    put_in_place_.insert(name_key(path));
    return true;
  }
  const int error_number = errno ? errno : EIO;  // the temporary file went away, say
  drop_unfinished(temporary);
  out_.failed(Failure::write_file, path, error_number);
  return false;
}

Status FileSink::picture(const Picture& picture) {
  if (!format_.has_file(picture)) return Status::ok;
  if (!format_.holds(picture)) {
    // No file, and a word of it in its place among the reports.
    warning(picture.name, format_.no_file_text(picture));
    return Status::ok;
  }
  if (jobs_ == 1) return write_now(picture);
  if (aborted_) return Status::failed;
  if (one_at_a_time_) {
    // Everything before this picture first, then this one, as one job would.
    if (drain(Drain::all) == Status::failed) return Status::failed;
    const Status s = write_now(picture);
    if (s == Status::failed) aborted_ = true;
    return s;
  }

  Job* job = nullptr;
  if (!free_jobs_.empty()) {
    job = free_jobs_.back();
    free_jobs_.pop_back();
  } else {
    all_jobs_.push_back(std::make_unique<Job>());
    job = all_jobs_.back().get();
  }
  job->copy = take_copy();
  if (!job->copy) {
    recycle(job);
    return Status::failed;
  }
  job->fill(picture, format_.reads_tim());
  job->path = output_path(run_.output_prefix, picture.name, picture.index, format_.extension());
  job->temporary.clear();  // named by its worker as it creates the file
  job->state = Job::State::queued;

  Event e;
  e.kind = Event::Kind::picture;
  e.job = job;
  events_.push_back(std::move(e));
  ++pictures_waiting_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.push_back(job);
  }
  work_ready_.notify_one();
  return pump();
}

bool FileSink::ready(const Job& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  return job.state != Job::State::queued;
}

// Commits what is ready; while more pictures wait than the bound allows,
// waits for the oldest.
Status FileSink::pump() {
  if (drain(Drain::ready) == Status::failed) return Status::failed;
  // A written picture waiting to be committed holds only its names: many
  // may wait behind a large one that is still being encoded.
  const std::size_t bound = waiting_per_job * static_cast<std::size_t>(jobs_);
  while (pictures_waiting_ > bound) {
    if (commit(events_.front()) == Status::failed) return Status::failed;
    events_.pop_front();
    if (drain(Drain::ready) == Status::failed) return Status::failed;
  }
  return Status::ok;
}

Status FileSink::drain(Drain how) {
  while (!events_.empty()) {
    Event& e = events_.front();
    if (e.kind == Event::Kind::picture && how == Drain::ready && !ready(*e.job)) break;
    if (commit(e) == Status::failed) return Status::failed;
    events_.pop_front();
  }
  return Status::ok;
}

Status FileSink::commit(Event& e) {
  switch (e.kind) {
    case Event::Kind::progress: out_.progress(e.record, e.percent, e.text); return Status::ok;
    case Event::Kind::damaged: out_.damaged(e.text, e.why); return Status::ok;
    case Event::Kind::warning: out_.warning(e.text, e.why); return Status::ok;
    case Event::Kind::failed: out_.failed(e.failure, e.text, e.error_number); return Status::ok;
    case Event::Kind::completed: out_.completed(); return Status::ok;
    case Event::Kind::picture: break;
  }
  Job* job = e.job;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    job_done_.wait(lock, [job] { return job->state != Job::State::queued; });
  }
  --pictures_waiting_;
  if (!one_at_a_time_ && job->state == Job::State::written && relay_->holding) {
    relay_->picture(job->temporary, job->path, job->name, format_.create_failure(job->view));
    recycle(job);
    e.job = nullptr;
    return Status::ok;
  }
  if (!one_at_a_time_ && job->state == Job::State::written) {
    // The temporary file takes the picture's name.
    const bool settled = settle(job->temporary, job->path, format_.create_failure(job->view));
    recycle(job);
    e.job = nullptr;
    if (!settled) {
      aborted_ = true;
      discard_all();
      return Status::failed;
    }
    ++run_.pictures_written;
    out_.written(job->path, job->name);
    return Status::ok;
  }
  // From here on every picture is written again the way one job writes it.
  one_at_a_time_ = true;
  const Status s = job->state == Job::State::written ? write_again(*job) : write_now(job->view);
  recycle(job);
  e.job = nullptr;
  if (s == Status::failed) {
    aborted_ = true;
    discard_all();  // this event too: the caller returns at once
  }
  return s;
}

// After a failure that ends the run: nothing still waiting is shown or kept.
void FileSink::discard_all() {
  one_at_a_time_ = true;
  for (Event& e : events_) {
    if (!e.job) continue;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      Job* job = e.job;
      job_done_.wait(lock, [job] { return job->state != Job::State::queued; });
    }
    if (e.job->state == Job::State::written) drop_unfinished(e.job->temporary);
    recycle(e.job);
  }
  events_.clear();
  pictures_waiting_ = 0;
}

void FileSink::recycle(Job* job) {
  if (job->copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_copies_.push_back(job->give_back());
  }
  free_jobs_.push_back(job);
}

// A copy for the next picture: one the workers gave back, a new one while
// fewer than the bound are in use, else the first to come back. Meanwhile
// whatever is ready is committed: a copy also comes back when a picture its
// worker did not write is committed. Null when committing failed.
std::unique_ptr<FileSink::Copy> FileSink::take_copy() {
  const std::size_t bound = 2 * static_cast<std::size_t>(jobs_);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_copies_.empty()) {
        std::unique_ptr<Copy> copy = std::move(spare_copies_.back());
        spare_copies_.pop_back();
        return copy;
      }
    }
    if (copies_made_ < bound) {
      ++copies_made_;
      return std::make_unique<Copy>();
    }
    if (drain(Drain::ready) == Status::failed) return nullptr;
    // Every copy not spare belongs to a picture still waiting, so the queue
    // holds a picture here, and the wait ends when its worker is done.
    const Event* front = nullptr;
    for (const Event& e : events_)
      if (e.job) {
        front = &e;
        break;
      }
    std::unique_lock<std::mutex> lock(mutex_);
    job_done_.wait(lock, [this, front] {
      return !spare_copies_.empty() || !front || front->job->state != Job::State::queued;
    });
  }
}

void FileSink::progress(int record, int percent, std::string_view name) {
  if (events_.empty()) return out_.progress(record, percent, name);
  Event e;
  e.kind = Event::Kind::progress;
  e.record = record;
  e.percent = percent;
  e.text.assign(name.data(), name.size());
  events_.push_back(std::move(e));
}

void FileSink::damaged(std::string_view name, std::string_view why) {
  if (events_.empty()) return out_.damaged(name, why);
  Event e;
  e.kind = Event::Kind::damaged;
  e.text.assign(name.data(), name.size());
  e.why.assign(why.data(), why.size());
  events_.push_back(std::move(e));
}

void FileSink::warning(std::string_view name, std::string_view what) {
  if (events_.empty()) return out_.warning(name, what);
  Event e;
  e.kind = Event::Kind::warning;
  e.text.assign(name.data(), name.size());
  e.why.assign(what.data(), what.size());
  events_.push_back(std::move(e));
}

void FileSink::failed(Failure what, const std::string& path, int error_number) {
  if (events_.empty()) return out_.failed(what, path, error_number);
  Event e;
  e.kind = Event::Kind::failed;
  e.failure = what;
  e.text = path;
  e.error_number = error_number;
  events_.push_back(std::move(e));
}

void FileSink::completed() {
  if (events_.empty()) return out_.completed();
  Event e;
  e.kind = Event::Kind::completed;
  events_.push_back(std::move(e));
}

Status FileSink::finish() {
  if (aborted_) return Status::failed;
  return drain(Drain::all);
}

void FileSink::hold() { relay_->holding = true; }

void FileSink::discard() {
  relay_->drop();
  relay_->holding = false;
}

// What committing would have done with each held thing, in order: the
// reports go on, each picture moves onto its name, and the first that
// fails ends it.
Status FileSink::release() {
  relay_->holding = false;
  Reporter& to = relay_->to();
  Status status = Status::ok;
  using Kind = Relay::Held::Kind;
  while (!relay_->held.empty() && status != Status::failed) {
    const Relay::Held h = std::move(relay_->held.front());
    relay_->held.pop_front();
    switch (h.kind) {
      case Kind::damaged: to.damaged(h.text, h.why); break;
      case Kind::warning: to.warning(h.text, h.why); break;
      case Kind::written: to.written(h.text, h.why); break;
      case Kind::completed: to.completed(); break;
      case Kind::failed:
        to.failed(h.failure, h.text, h.error_number);
        status = Status::failed;
        break;
      case Kind::picture: {
        if (!settle(h.temporary, h.text, h.failure)) {
          status = Status::failed;
          break;
        }
        ++run_.pictures_written;
        to.written(h.text, h.why);
        break;
      }
    }
  }
  relay_->drop();  // after a failure, whatever came later
  if (aborted_) status = Status::failed;
  return status;
}
