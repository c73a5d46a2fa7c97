// Failing disks: a disk that is full (a file size limit that cuts a picture
// off in its middle, a tiny tmpfs; a picture's name linked to /dev/full is
// no full disk, since the link is replaced, never written through), an
// output folder that cannot take files (a directory or a regular file in the
// way, a read-only mount) and files that vanish during the run (the archive
// cut short, the output folder removed). Root ignores permission bits, so
// none of these rely on them; what cannot be arranged here is skipped.
//
// Every failed write must print "file write error![path]" with the picture's
// full path, leave no part of that picture behind and end the run with exit
// code 1; the pictures written before stay byte-identical to those of a
// healthy run, and none is claimed written that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "bndpix/classic_reporter.h"
#include "extract/extraction.h"
#include "support/classic_run.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

using fixture::Bytes;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint16_t> pixels(int w, int h, int seed) {
  std::vector<std::uint16_t> px;
  for (int i = 0; i < w * h; ++i) px.push_back(static_cast<std::uint16_t>((i * 0x0421 + seed * 0x0C63) & 0x7FFF));
  return px;
}

Bytes lit(const Bytes& tim) { return fixture::n2_literals(tim); }

// Record 0: a 24-bit picture; record 1: 24-bit, 8-bit, 24-bit pictures;
// record 2: a composite screen of 380 x 240 (a 273,654-byte BMP); record 3:
// an 8-bit picture.
Bytes disk_archive() {
  std::vector<std::uint16_t> colours;
  for (int i = 0; i < 20; ++i) colours.push_back(static_cast<std::uint16_t>(0x7C00 + i));
  Bytes idx;
  for (int i = 0; i < 12; ++i) idx.push_back(static_cast<std::uint8_t>(i));
  return fixture::archive({
      {"BARE", lit(fixture::tim16(5, 3, pixels(5, 3, 1)))},
      {"PACK", fixture::pack({lit(fixture::tim16(4, 2, pixels(4, 2, 2))), lit(fixture::tim8(6, 2, colours, idx)),
                              lit(fixture::tim16(3, 3, pixels(3, 3, 3)))})},
      {"GJ01C", fixture::pack({lit(fixture::tim16(8, 4, pixels(8, 4, 4)))})},
      {"LAST8", lit(fixture::tim8(4, 3, colours, idx))},
  });
}

// bndpix copied into DIR/bin, where its pictures land, after `prepare` has
// had its way with that folder; the archive is DIR/q:\MJ.BND. `shell` runs
// before the executable in the same shell (limits, traps), and `wrap`, when
// given, is a command that takes the whole run as its last argument.
struct ExeRun {
  int code = -1;
  std::string console;
  fs::path bin;                        // canonical: the prefix bndpix prints
  std::map<std::string, Bytes> files;  // regular files beside the exe, but itself
  std::set<std::string> others;        // anything else there (links, folders)
};

ExeRun run_exe(const fixture::TempDir& dir, const Bytes& archive, const std::vector<std::string>& args,
               const std::function<void(const fs::path&)>& prepare = {}, const std::string& shell = "",
               const std::string& wrap = "") {
  ExeRun run;
  const fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  fs::copy_file(BNDPIX_EXE, bin / "bndpix", fs::copy_options::overwrite_existing);
  const fixture::ClassicArchive placed(dir.path, archive);
  if (prepare) prepare(bin);
  run.bin = fs::canonical(bin);
  std::string inner = "cd ";
  inner += fixture::shell_quoted(dir.path.string());
  inner += " && " + shell + " exec ";
  inner += fixture::shell_quoted((bin / "bndpix").string());
  for (const std::string& a : args) inner += ' ' + fixture::shell_quoted(a);
  const std::string command = (wrap.empty() ? inner : wrap + " " + fixture::shell_quoted(inner)) + " </dev/null";
  run.code = fixture::run_command(command, &run.console);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(bin, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "bndpix") continue;
    if (e.is_regular_file() && !e.is_symlink()) run.files[name] = fixture::read_file(e.path());
    else run.others.insert(name);
  }
  return run;
}

// The pictures of a healthy run of the same archive.
std::map<std::string, Bytes> healthy(const std::vector<std::string>& args) {
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, disk_archive(), args);
  EXPECT_EQ(run.exit_code, 0) << run.console;
  return run.files;
}

// The healthy pictures that a run stopping at `failing` still has: those written before it.
std::map<std::string, Bytes> written_before(const std::map<std::string, Bytes>& all, const std::vector<std::string>& order,
                                            const std::string& failing) {
  std::map<std::string, Bytes> before;
  for (const std::string& name : order) {
    if (name == failing) break;
    before[name] = all.at(name);
  }
  return before;
}

const std::vector<std::string> bmp_order = {"BARE00.BMP", "PACK00.BMP", "PACK01.BMP", "PACK02.BMP", "GJ01C.BMP", "LAST800.BMP"};
const std::vector<std::string> pic_order = {"BARE00.PIC", "PACK00.PIC", "PACK01.PIC", "PACK02.PIC", "GJ01C.PIC", "LAST800.PIC"};
int record_of(const std::string& picture) {
  return picture.rfind("BARE", 0) == 0 ? 0 : picture.rfind("PACK", 0) == 0 ? 1 : picture.rfind("GJ", 0) == 0 ? 2 : 3;
}

// A run that stopped at `failing` with `message`: the console up to that
// record's progress item, then the message; no partial picture; the earlier
// pictures as in a healthy run.
void expect_stopped_at(const ExeRun& run, const std::string& failing, const std::string& message_head, bool pic) {
  SCOPED_TRACE(failing);
  const auto& order = pic ? pic_order : bmp_order;
  const std::map<std::string, Bytes> all = healthy(pic ? std::vector<std::string>{"q", "p"} : std::vector<std::string>{"q"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.console, fixture::progress_items(0, record_of(failing)) + message_head + (run.bin / failing).string() + "]\n");
  EXPECT_TRUE(run.files == written_before(all, order, failing)) << run.files.size() << " files";
  EXPECT_EQ(run.files.count(failing), 0u);
}

}  // namespace

TEST(FullDisk, PictureNameLinkedToDevFullIsReplaced) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A link in the place of a picture is replaced by the picture, never
  // written through: the run writes what a healthy one writes, and the
  // device behind the link is left as it is.
  struct Case {
    std::string picture;
    bool pic;
  };
  const Case cases[] = {{"BARE00.BMP", false}, {"PACK01.BMP", false}, {"GJ01C.BMP", false}, {"LAST800.BMP", false},
                        {"PACK01.PIC", true},  {"GJ01C.PIC", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    fixture::TempDir dir;
    const std::vector<std::string> args = c.pic ? std::vector<std::string>{"q", "p"} : std::vector<std::string>{"q"};
    const ExeRun run = run_exe(dir, disk_archive(), args,
                               [&](const fs::path& bin) { fs::create_symlink("/dev/full", bin / c.picture); });
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_TRUE(run.files == healthy(args)) << run.files.size() << " files";
    EXPECT_TRUE(run.others.empty());
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

TEST(FullDisk, FileSizeLimitCutsAPictureInItsMiddle) {
  SKIP_ON_WINDOWS("needs the shell's ulimit and the signal SIGXFSZ");
  // With a file size limit of 100 KiB (and the signal that it raises
  // ignored) the composite screen, 273,654 bytes, fails part way through.
  for (bool pic : {false, true}) {
    fixture::TempDir dir;
    const std::vector<std::string> args = pic ? std::vector<std::string>{"q", "p"} : std::vector<std::string>{"q"};
    if (pic) {
      // The PIC of the mostly black screen is small: cut it off at 512 bytes instead.
      const ExeRun run = run_exe(dir, disk_archive(), args, {}, "trap '' XFSZ && ulimit -f 1 &&");
      const std::map<std::string, Bytes> all = healthy(args);
      const auto too_big = std::find_if(pic_order.begin(), pic_order.end(),
                                        [&](const std::string& n) { return all.at(n).size() > 512; });
      ASSERT_NE(too_big, pic_order.end());
      expect_stopped_at(run, *too_big, "file write error![", true);
    } else {
      const ExeRun run = run_exe(dir, disk_archive(), args, {}, "trap '' XFSZ && ulimit -f 200 &&");
      expect_stopped_at(run, "GJ01C.BMP", "file write error![", false);
    }
  }
}

TEST(FullDisk, TinyFilesystem) {
  // A tmpfs with room for the executable and 32 KiB more, in a mount
  // namespace of its own so that nothing outlives the run.
  if (fixture::run_command("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespaces here";
  const std::uintmax_t exe_pages = (fs::file_size(BNDPIX_EXE) + 4095) / 4096;
  const std::string size = std::to_string((exe_pages + 8) * 4);
  fixture::TempDir dir;
  const ExeRun run = run_exe(dir, disk_archive(), {"q"}, {}, "",
                             "unshare -m sh -c 'mount -t tmpfs -o size=" + size +
                                 "k tmpfs \"$0\"/bin && cp \"$1\" \"$0\"/bin/bndpix && exec sh -c \"$2\"' " +
                                 fixture::shell_quoted(dir.path.string()) + " " + fixture::shell_quoted(BNDPIX_EXE));
  // The pictures went into the tmpfs, gone with its namespace: only the console tells.
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.console, fixture::progress_items(0, 2) + "file write error![" + (run.bin / "GJ01C.BMP").string() + "]\n");
}

TEST(UnwritableFolder, NameTakenByAFolder) {
  // A folder where a picture should go cannot be opened for writing, not even by root.
  struct Case {
    std::string picture, message;
    bool pic;
  };
  const Case cases[] = {{"BARE00.BMP", "file create error![", false},
                        {"PACK01.BMP", "file create errror.[", false},  // the 8-bit writer's own message
                        {"GJ01C.BMP", "file create error![", false},
                        {"PACK01.PIC", "file create error![", true}};
  for (const Case& c : cases) {
    fixture::TempDir dir;
    const ExeRun run = run_exe(dir, disk_archive(), c.pic ? std::vector<std::string>{"q", "p"} : std::vector<std::string>{"q"},
                               [&](const fs::path& bin) { fs::create_directory(bin / c.picture); });
    expect_stopped_at(run, c.picture, c.message, c.pic);
    EXPECT_EQ(run.others, std::set<std::string>{c.picture});  // the folder is left alone
  }
}

TEST(UnwritableFolder, ReadOnlyMount) {
  if (fixture::run_command("unshare -m sh -c 'mount --bind /mnt /mnt && mount -o remount,ro,bind /mnt /mnt' 2>/dev/null") != 0)
    GTEST_SKIP() << "no read-only bind mounts here";
  fixture::TempDir dir;
  const ExeRun run = run_exe(dir, disk_archive(), {"q"}, {}, "",
                             "unshare -m sh -c 'mount --bind \"$0\"/bin \"$0\"/bin && mount -o remount,ro,bind \"$0\"/bin "
                             "\"$0\"/bin && exec sh -c \"$1\"' " +
                                 fixture::shell_quoted(dir.path.string()));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.console, fixture::progress_items(0, 0) + "file create error![" + (run.bin / "BARE00.BMP").string() + "]\n");
  EXPECT_TRUE(run.files.empty());
}

namespace {

// The walk in process with the classic console captured, and a hook that
// runs after the progress item of every record.
struct HookedReporter : ClassicReporter {
  std::function<void(int)> hook;
  std::vector<std::string> written_paths;
  HookedReporter(std::FILE* out, std::function<void(int)> h) : ClassicReporter(out), hook(std::move(h)) {}
  void progress(int record, int percent, std::string_view name) override {
    ClassicReporter::progress(record, percent, name);
    if (hook) hook(record);
  }
  void written(const std::string& path, std::string_view) override { written_paths.push_back(path); }
};

struct InProcessRun {
  Status status{};
  std::string console;
  std::vector<std::string> written;
};

InProcessRun run_in_process(const std::string& archive, const std::string& prefix, int pic_mode,
                            std::function<void(int)> hook = {}) {
  std::FILE* out = std::tmpfile();
  HookedReporter reporter(out, std::move(hook));
  InProcessRun run;
  {
    Workspace ws;
    RunContext context;
    context.reporter = &reporter;
    run.status = run_extraction({archive, prefix, pic_mode & 1 ? OutputFormat::pic : OutputFormat::bmp}, ws, context);
  }
  run.written = reporter.written_paths;
  run.console = fixture::contents_and_close(out);
  return run;
}

}  // namespace

TEST(UnwritableFolder, PrefixThroughARegularFile) {
  // The output folder's parent is a regular file: nothing can be created
  // below it. The first picture's writer says so, each with its own message.
  struct Case {
    int pic_mode;
    Bytes archive;
    std::string first, message;
  };
  const Bytes eight = fixture::archive({{"EIGHT", lit(fixture::tim8(2, 1, {0x1F}, {0, 0}))}});
  const Case cases[] = {{0, disk_archive(), "BARE00.BMP", "file create error!["},
                        {0, eight, "EIGHT00.BMP", "file create errror.["},
                        {1, eight, "EIGHT00.PIC", "file create error!["}};
  for (const Case& c : cases) {
    fixture::TempDir dir;
    fixture::write_file(dir.path / "MJ.BND", c.archive);
    fixture::write_file(dir.path / "file", Bytes(10, 'x'));
    const std::string prefix = (dir.path / "file" / "pictures").string() + "/";
    const InProcessRun run = run_in_process((dir.path / "MJ.BND").string(), prefix, c.pic_mode);
    EXPECT_EQ(run.status, Status::failed);
    EXPECT_EQ(run.console, fixture::progress_items(0, 0) + c.message + prefix + c.first + "]\n");
    EXPECT_TRUE(run.written.empty());
  }
}

TEST(VanishingFiles, ArchiveCutShortDuringTheWalk) {
  // At record 0's progress item the archive loses everything from 4 KiB into
  // record 1's entry on. Record 1 is 12 KiB that the walk passes over (what
  // the stream buffer already holds of it may still be read), so the heads of
  // records 2 to 4 must come from the file itself: they are gone, and those
  // records are damaged.
  fixture::TempDir dir;
  std::vector<fixture::Entry> entries = {
      {"BARE", lit(fixture::tim16(5, 3, pixels(5, 3, 1)))},
      {"FILL", Bytes(12288, 'x')},
  };
  const fixture::Entry rest[] = {{"PACK", fixture::pack({lit(fixture::tim16(4, 2, pixels(4, 2, 2)))})},
                                 {"GJ01C", fixture::pack({lit(fixture::tim16(8, 4, pixels(8, 4, 4)))})},
                                 {"LAST8", lit(fixture::tim8(4, 3, {0x1F}, Bytes(12, 0)))}};
  entries.insert(entries.end(), std::begin(rest), std::end(rest));
  const fs::path path = dir.path / "MJ.BND";
  fixture::write_file(path, fixture::archive(entries));
  fs::create_directory(dir.path / "out");
  const std::string prefix = (dir.path / "out").string() + "/";
  const InProcessRun run = run_in_process(path.string(), prefix, 0, [&](int record) {
    if (record == 0) fs::resize_file(path, 9 * 2048 + 4096);  // record 1's entry starts at 9 x 2048
  });
  EXPECT_EQ(run.status, Status::damaged);
  EXPECT_EQ(run.console, fixture::progress_items(0, 2) + "damaged entry![PACK]\n" + fixture::progress_items(3, 3) + "damaged entry![GJ01C]\n" + fixture::progress_items(4, 4) +
                             "damaged entry![LAST8]\n" + fixture::progress_items(5, 506) + "\ncompleted!\n");
  EXPECT_EQ(run.written, std::vector<std::string>{prefix + "BARE00.BMP"});
  EXPECT_EQ(fixture::read_file(dir.path / "out" / "BARE00.BMP"), healthy({"q"}).at("BARE00.BMP"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path / "out")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(VanishingFiles, OutputFolderRemovedDuringTheWalk) {
  // The folder goes away before record 2's screen is written: its creation
  // fails, the run stops there, and only the pictures before were claimed.
  fixture::TempDir dir;
  const fs::path path = dir.path / "MJ.BND";
  fixture::write_file(path, disk_archive());
  const fs::path out = dir.path / "out";
  fs::create_directory(out);
  const std::string prefix = out.string() + "/";
  const InProcessRun run = run_in_process(path.string(), prefix, 0, [&](int record) {
    if (record == 2) fs::remove_all(out);
  });
  EXPECT_EQ(run.status, Status::failed);
  EXPECT_EQ(run.console, fixture::progress_items(0, 2) + "file create error![" + prefix + "GJ01C.BMP]\n");
  std::vector<std::string> claimed;
  for (const char* n : {"BARE00.BMP", "PACK00.BMP", "PACK01.BMP", "PACK02.BMP"}) claimed.push_back(prefix + n);
  EXPECT_EQ(run.written, claimed);
  EXPECT_FALSE(fs::exists(out));
}

#ifdef BNDTOOL_EXE
TEST(FailingDisksWithBndtool, FullDiskAndBlockedFolder) {
  // Each output format, with the names of its files: a single picture, the
  // composite GJ01C (whose one piece is all a TIM extraction writes of it)
  // and the last picture of the run.
  struct Format {
    const char* options;
    const char* pack01;
    const char* screen;
    const char* last;
  };
  const Format formats[] = {{"", "PACK01.BMP", "GJ01C.BMP", "LAST800.BMP"},
                            {"--format png", "PACK01.PNG", "GJ01C.PNG", "LAST800.PNG"},
                            {"--format png --alpha", "PACK01.PNG", "GJ01C.PNG", "LAST800.PNG"},
                            {"--format tim", "PACK01.TIM", "GJ01C00.TIM", "LAST800.TIM"}};
  struct Case {
    std::string what;
    std::function<void(const fs::path& work, const Format& f)> prepare;
    std::string shell;  // runs before bndtool in the same shell
    std::string out_dir;
    std::function<std::string(const Format& f)> must_mention;
  };
  const auto nothing = [](const fs::path&, const Format&) {};
  const std::string size_limit = "a file size limit";
  const Case cases[] = {
      {"a folder in a picture's place",
       [](const fs::path& w, const Format& f) { fs::create_directories(w / "out" / f.screen); }, "", "out",
       [](const Format& f) { return std::string(f.screen); }},
      {"the output folder below a regular file",
       [](const fs::path& w, const Format&) { fixture::write_file(w / "file", Bytes(3, 'x')); }, "", "file/out",
       [](const Format&) { return std::string("file/out"); }},
      // A file size limit of 512 bytes (its signal ignored) cuts the first larger picture off in its middle.
      {size_limit, nothing, "trap '' XFSZ && ulimit -f 1 &&", "out", [](const Format&) { return std::string("cannot write '"); }},
  };
  for (const Format& f : formats) {
    fixture::TempDir healthy_run;
    fixture::write_file(healthy_run.path / "MJ.BND", disk_archive());
    ASSERT_EQ(fixture::run_command("cd " + fixture::shell_quoted(healthy_run.path.string()) + " && " +
                                   fixture::shell_quoted(BNDTOOL_EXE) + " extract MJ.BND -o out " + f.options + " >/dev/null 2>&1"),
              0);
    const std::map<std::string, Bytes> healthy_files = fixture::files_of(healthy_run.path / "out");
    const bool one_above_512 = std::any_of(healthy_files.begin(), healthy_files.end(),
                                           [](const auto& file) { return file.second.size() > 512; });
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + " (" + (*f.options ? f.options : "BMP") + ")");
      if (c.what == size_limit && !one_above_512) continue;  // the TIM files here are all smaller
#ifdef _WIN32
      if (!c.shell.empty()) {
        std::printf("(case left out on Windows: needs the shell's ulimit) %s\n", c.what.c_str());
        continue;
      }
#endif
      fixture::TempDir work;
      fixture::write_file(work.path / "MJ.BND", disk_archive());
      c.prepare(work.path, f);
      const std::string command = "cd " + fixture::shell_quoted(work.path.string()) + " && " + c.shell + " " +
                                  fixture::shell_quoted(BNDTOOL_EXE) + " extract MJ.BND --force -o " + fixture::shell_quoted(c.out_dir) +
                                  " " + f.options + " </dev/null 2>&1";
      std::string output;
      EXPECT_EQ(fixture::run_command(command, &output), 1);
      EXPECT_NE(output.find(c.must_mention(f)), std::string::npos) << output;
      std::error_code ec;
      // No picture from after the failure, none cut short: what is there is as a healthy run wrote it.
      EXPECT_FALSE(fs::exists(work.path / "out" / f.last, ec));
      for (const auto& [name, bytes] : fixture::files_of(work.path / "out")) EXPECT_TRUE(bytes == healthy_files.at(name)) << name;
    }
  }
}
#endif
