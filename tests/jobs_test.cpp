// One job or several: the same files, the same console, the same exit code,
// whatever the archive holds and whatever the disk does. Each case runs the
// built executables twice into fresh folders prepared the same way, with
// one job and with four, and compares everything a user can see.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/run_context.h"
#include "common/workspace.h"
#include "decode/entry.h"
#include "archive/walk.h"
#include "extract/extraction.h"
#include "pipeline/file_sink.h"
#include "support/fixtures.h"
#include "support/recording_reporter.h"
#include "support/windows_skip.h"
#include "bmp/bmp_write.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

Bytes lit(const Bytes& tim) { return fixture::n2_literals(tim); }

std::vector<std::uint16_t> pixels(int w, int h, int seed) {
  std::vector<std::uint16_t> px;
  for (int i = 0; i < w * h; ++i) px.push_back(static_cast<std::uint16_t>((i * 37 + seed * 1013) & 0xFFFF));
  return px;
}

// Enough pictures that several workers have work at once: 40 entries of
// single pictures, packs of three (16-bit and 8-bit) and screens, a few of
// them damaged, and a name written twice.
Bytes busy_archive() {
  std::vector<fixture::Entry> entries;
  std::vector<std::uint16_t> colours;
  for (int i = 0; i < 40; ++i) colours.push_back(static_cast<std::uint16_t>(0x8000 | (i * 811)));
  for (int e = 0; e < 40; ++e) {
    const std::string n = std::to_string(e);
    const int w = 24 + e % 7 * 8, h = 16 + e % 5 * 8;
    Bytes idx;
    for (int i = 0; i < w * h; ++i) idx.push_back(static_cast<std::uint8_t>((i + e) % 40));
    switch (e % 5) {
      case 0: entries.push_back({"S" + n, lit(fixture::tim16(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), pixels(w, h, e)))}); break;
      case 1:
        entries.push_back({"P" + n, fixture::pack({lit(fixture::tim16(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), pixels(w, h, e))),
                                                   lit(fixture::tim8(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), colours, idx)),
                                                   lit(fixture::tim16(8, 8, pixels(8, 8, e + 1)))})});
        break;
      case 2: entries.push_back({"GJ01C", fixture::pack({lit(fixture::tim16(64, 32, pixels(64, 32, e)))})}); break;
      case 3:  // the piece table runs off the entry after one picture
        entries.push_back({"D" + n, [&] {
                             Bytes b = fixture::pack({lit(fixture::tim16(16, 16, pixels(16, 16, e)))});
                             b.resize(b.size() - 4);
                             return b;
                           }()});
        break;
      default: entries.push_back({"E" + n, lit(fixture::tim8(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), colours, idx))}); break;
    }
  }
  return fixture::archive(entries);
}

struct Seen {
  int code = -1;
  std::string out, err;
  std::map<std::string, std::string> entries;  // every name in the output folder: contents, or what it is
  std::map<std::string, std::string> outside;  // the same of the folder beside it
  bool operator==(const Seen&) const = default;
};

std::string describe(const fs::path& p) {
  std::error_code ec;
  const fs::file_status s = fs::symlink_status(p, ec);
  if (fs::is_symlink(s)) {
    std::string what = "link to " + fs::read_symlink(p).filename().string();
    if (fs::is_regular_file(p, ec)) {
      const Bytes b = fixture::read_file(p);
      what += ": " + std::string(b.begin(), b.end());
    }
    return what;
  }
  if (fs::is_directory(s)) return "folder";
  const Bytes b = fixture::read_file(p);
  return std::string(b.begin(), b.end());
}

std::map<std::string, std::string> names_in(const fs::path& folder) {
  std::map<std::string, std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "bndpix") names[name] = describe(entry.path());
  }
  return names;
}

Seen look(int code, const fs::path& out_file, const fs::path& err_file, const fs::path& folder, const fs::path& outside) {
  Seen seen;
  seen.code = code;
  const Bytes o = fixture::read_file(out_file), e = fixture::read_file(err_file);
  seen.out.assign(o.begin(), o.end());
  seen.err.assign(e.begin(), e.end());
  seen.entries = names_in(folder);
  seen.outside = names_in(outside);
  return seen;
}

struct Case {
  const char* what;
  // Before the run; `ext` is the pictures' extension.
  std::function<void(const fs::path& folder, const fs::path& outside, const std::string& ext)> prepare;
  std::string shell;   // before the executable, in the same shell
  std::string stops;   // the picture the message that stops the run names (one of a|b); empty: the run goes to its end
  std::string linked;  // a picture whose name was a link: the run replaces the link, never writes through it
};

const Case cases[] = {
    {"healthy, into an empty folder", {}, "", "", ""},
    {"older pictures and a link to a file outside are replaced",
     [](const fs::path& folder, const fs::path& outside, const std::string& ext) {
       fixture::write_file(folder / ("S0" + ext), Bytes(10, 'o'));
       fixture::write_file(folder / ("GJ01C" + ext), Bytes(3, 'o'));
       fixture::write_file(outside / "target", Bytes(5, 't'));
       fs::create_symlink(outside / "target", folder / ("P100" + ext));
     },
     "", "", "P100"},
    {"a link to /dev/full in place of one picture is replaced, not written into",
     [](const fs::path& folder, const fs::path&, const std::string& ext) {
       fs::create_symlink("/dev/full", folder / ("E1400" + ext));
     },
     "", "", "E1400"},
    {"a folder in the way of one picture",
     [](const fs::path& folder, const fs::path&, const std::string& ext) {
       fs::create_directories(folder / ("P2101" + ext));
     },
     "", "P2101", ""},
    {"a file size limit that cuts a larger picture", {}, "trap '' XFSZ; ulimit -f 4;", "P100.BMP|GJ01C.PIC", ""},
};

// bndtool extract into DIR/out with `jobs` jobs.
Seen run_bndtool(const Case& c, const Bytes& archive, const std::string& jobs, const std::string& format) {
  fixture::TempDir dir;
  const fs::path folder = dir.path / "out", outside = dir.path / "outside";
  fs::create_directories(folder);
  fs::create_directories(outside);
  fixture::write_file(dir.path / "MJ.BND", archive);
  if (c.prepare) c.prepare(folder, outside, format.empty() ? ".BMP" : ".PIC");
  const std::string command = "cd " + fixture::shell_quoted(dir.path.string()) + " && " + c.shell + " exec " +
                              fixture::shell_quoted(BNDTOOL_EXE) + " extract MJ.BND -o out --force --jobs " + jobs + format +
                              " >stdout 2>stderr </dev/null";
  const int code = fixture::run_command(command);
  return look(code, dir.path / "stdout", dir.path / "stderr", folder, outside);
}

// Classic bndpix beside its pictures, on the processors `cpus` (taskset's list).
Seen run_classic(const Case& c, const Bytes& archive, const std::string& cpus, const std::string& format) {
  fixture::TempDir dir;
  const fs::path bin = dir.path / "bin", outside = dir.path / "outside";
  fs::create_directories(bin);
  fs::create_directories(outside);
  fs::copy_file(BNDPIX_EXE, bin / "bndpix");
  fixture::write_file(dir.path / "q:\\MJ.BND", archive);
  if (c.prepare) c.prepare(bin, outside, format.empty() ? ".BMP" : ".PIC");
  const std::string command = "cd " + fixture::shell_quoted(dir.path.string()) + " && " + c.shell +
                              " exec taskset -c " + cpus + " " + fixture::shell_quoted((bin / "bndpix").string()) +
                              " q" + format + " >stdout 2>stderr </dev/null";
  const int code = fixture::run_command(command);
  Seen seen = look(code, dir.path / "stdout", dir.path / "stderr", bin, outside);
  // The console names the folder of the run; the two runs have folders of their own.
  for (std::string* text : {&seen.out, &seen.err})
    for (std::size_t at; (at = text->find(dir.path.string())) != std::string::npos;)
      text->replace(at, dir.path.string().size(), "DIR");
  return seen;
}

// The run stopped where the case says, or went to its end.
void expect_outcome(const Case& c, const Seen& s, const std::string& completed) {
  const std::string console = s.out + s.err;
  if (c.stops.empty()) {
    EXPECT_NE(console.find(completed), std::string::npos) << console;
  } else {
    EXPECT_EQ(console.find(completed), std::string::npos);
    const std::size_t bar = c.stops.find('|');
    const bool named = console.find(c.stops.substr(0, bar)) != std::string::npos ||
                       (bar != std::string::npos && console.find(c.stops.substr(bar + 1)) != std::string::npos);
    EXPECT_TRUE(named) << console;
  }
  if (!c.linked.empty()) {
    for (const auto& [name, what] : s.entries) {
      if (name.rfind(c.linked + ".", 0) == 0) {
        EXPECT_EQ(what.rfind("link to", 0), std::string::npos) << name;
      }
    }
    const auto target = s.outside.find("target");
    if (target != s.outside.end()) {
      EXPECT_EQ(target->second, "ttttt");
    }
  }
}

bool no_leftovers(const Seen& s) {
  for (const auto& [name, what] : s.entries)
    if (name.rfind(".bndpix-", 0) == 0) return false;
  return true;
}

}  // namespace

TEST(Jobs, BndtoolOneJobAndFourAgree) {
  SKIP_ON_WINDOWS("its cases link files, fill /dev/full and limit the file size with ulimit");
  const Bytes archive = busy_archive();
  for (const char* format : {"", " --pic"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + format);
      const Seen one = run_bndtool(c, archive, "1", format);
      const Seen four = run_bndtool(c, archive, "4", format);
      EXPECT_TRUE(one == four) << "one job:\n" << one.err << one.out << "\nfour jobs:\n" << four.err << four.out;
      EXPECT_TRUE(no_leftovers(four));
      expect_outcome(c, one, "pictures (");
    }
  }
}

TEST(Jobs, ClassicOnOneProcessorAndOnFourAgree) {
  if (fixture::run_command("taskset -c 0 true") != 0) GTEST_SKIP() << "no taskset";
  if (std::thread::hardware_concurrency() < 4) GTEST_SKIP() << "fewer than 4 processors";
  const Bytes archive = busy_archive();
  for (const char* format : {"", " p"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + format);
      const Seen one = run_classic(c, archive, "0", format);
      const Seen four = run_classic(c, archive, "0-3", format);
      EXPECT_TRUE(one == four) << "one job:\n" << one.out << "\nfour jobs:\n" << four.out;
      EXPECT_TRUE(no_leftovers(four));
      expect_outcome(c, one, "completed!");
    }
  }
}

namespace {

// The BMP format, but a write from a worker thread fails the first
// `failures` times (as a disk that fills and is then freed again would).
struct FlakyBmp : BmpFormat {
  std::thread::id decoding_thread = std::this_thread::get_id();
  mutable std::atomic<int> failures;
  explicit FlakyBmp(int n) : failures(n) {}
  bool encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const override {
    const bool ok = BmpFormat::encode(picture, out, scratch);
    if (std::this_thread::get_id() != decoding_thread && failures.fetch_sub(1) > 0) out.error_number = 5;
    return ok;
  }
};

struct Extraction {
  Status status;
  RecordingReporter rec;
  std::map<std::string, Bytes> files;
};

void extract_with(const FileFormat& format, int jobs, const fs::path& archive, const fs::path& folder, Extraction& x) {
  Workspace ws;
  RunContext run;
  run.reporter = &x.rec;
  run.output_prefix = folder.string() + "/";
  run.jobs = jobs;
  FileSink sink(format, run);
  run.reporter = &sink;
  struct Decode : EntryVisitor {
    Workspace& ws;
    RunContext& run;
    PictureSink& sink;
    Decode(Workspace& w, RunContext& r, PictureSink& s) : ws(w), run(r), sink(s) {}
    Status admitted(int k, const DirectoryRecord&, const std::string& name, EntryForm) override {
      return decode_entry(ws, run, k, name, sink).status;
    }
  } decode(ws, run, sink);
  x.status = walk_archive(archive.string(), ws, run, decode);
  if (sink.finish() == Status::failed) x.status = Status::failed;
  for (const auto& e : fs::directory_iterator(folder)) x.files[e.path().filename().string()] = fixture::read_file(e.path());
}

}  // namespace

// Workers that fail to write change nothing: the pictures not yet committed
// are written again one at a time, with the one-job run's result.
TEST(Jobs, WorkersThatCannotWriteAreInvisible) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "MJ.BND", busy_archive());
  fs::create_directories(dir.path / "one");
  Extraction one;
  extract_with(BmpFormat(), 1, dir.path / "MJ.BND", dir.path / "one", one);
  for (int failures : {1, 5, 1000}) {
    SCOPED_TRACE(failures);
    const fs::path folder = dir.path / ("flaky" + std::to_string(failures));
    fs::create_directories(folder);
    Extraction flaky;
    extract_with(FlakyBmp(failures), 4, dir.path / "MJ.BND", folder, flaky);
    EXPECT_EQ(flaky.status, one.status);
    EXPECT_TRUE(flaky.files == one.files) << flaky.files.size() << " files against " << one.files.size();
    EXPECT_EQ(flaky.rec.percents, one.rec.percents);
    EXPECT_EQ(flaky.rec.damaged_names, one.rec.damaged_names);
    EXPECT_EQ(flaky.rec.failures, one.rec.failures);
    EXPECT_EQ(flaky.rec.done, one.rec.done);
    std::vector<std::string> written_one, written_flaky;
    for (const std::string& p : one.rec.written_paths) written_one.push_back(fs::path(p).filename().string());
    for (const std::string& p : flaky.rec.written_paths) written_flaky.push_back(fs::path(p).filename().string());
    EXPECT_EQ(written_flaky, written_one);
  }
}

// A picture its worker wrote is committed from its temporary file. When that
// file is gone by then (a disk that lost it), the picture's file cannot be
// written: the run stops with that failure, as one job stops at a file it
// cannot write, and leaves nothing of the picture behind.
TEST(Jobs, ALostTemporaryFileStopsTheRunAtItsPicture) {
  SKIP_ON_WINDOWS("removes a file its worker may still hold open");
  // Its worker encodes only once the picture is handed over, so that the
  // handing over cannot commit it already.
  struct Watched : BmpFormat {
    mutable std::atomic<bool> go{false}, encoded{false};
    bool encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const override {
      while (!go) std::this_thread::yield();
      const bool ok = BmpFormat::encode(picture, out, scratch);
      encoded = true;
      return ok;
    }
  } format;
  fixture::TempDir dir;
  Workspace ws;
  ASSERT_TRUE(allocate_buffers(ws));
  ws.image_width = 8;
  ws.image_height = 4;
  RecordingReporter rec;
  RunContext run;
  run.reporter = &rec;
  run.output_prefix = dir.path.string() + "/";
  run.jobs = 2;
  Status finished;
  {
    FileSink sink(format, run);
    const Status handed = sink.picture(canvas_picture(ws, "LOST", 0, PixelKind::color15));
    format.go = true;
    ASSERT_EQ(handed, Status::ok);
    while (!format.encoded) std::this_thread::yield();
    for (const auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
    finished = sink.finish();
  }
  EXPECT_EQ(finished, Status::failed);
  ASSERT_EQ(rec.failures.size(), 1u);
  EXPECT_EQ(rec.failures[0].first, Failure::write_file);
  EXPECT_EQ(fs::path(rec.failures[0].second).filename(), "LOST00.BMP");
  EXPECT_TRUE(rec.written_paths.empty());
  EXPECT_TRUE(fs::is_empty(dir.path));
}
