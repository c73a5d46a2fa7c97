// The run driver: command line, output prefix, archive reading and the walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "bndpix/classic_reporter.h"
#include "bndpix/command_line.h"
#include "extract/extraction.h"
#include "support/fixtures.h"
#include "support/recording_reporter.h"

using fixture::Bytes;

// The element after the program name picks the drive, and only its first character counts, with
// its case kept: "Drive" gives D:\MJ.BND, "d" gives d:\MJ.BND. An empty argument is not the same
// as none: it leaves the path empty and does not ask for the dialog. The format is PIC only when
// the next argument begins with p or P; a "p" further along changes nothing.
TEST(CommandLine, OnlyFirstCharactersCount) {
  struct Case {
    std::vector<const char*> args;
    bool dialog;
    std::string path;
    int pic;
  };
  const Case cases[] = {
      {{"x"}, true, "", 0},
      {{"x", "d"}, false, "d:\\MJ.BND", 0},
      {{"x", "D:"}, false, "D:\\MJ.BND", 0},
      {{"x", "Drive"}, false, "D:\\MJ.BND", 0},
      {{"x", ""}, false, "", 0},
      {{"x", "q", "p"}, false, "q:\\MJ.BND", 1},
      {{"x", "q", "Pic"}, false, "q:\\MJ.BND", 1},
      {{"x", "q", "bmp"}, false, "q:\\MJ.BND", 0},
      {{"x", "q", ""}, false, "q:\\MJ.BND", 0},
      {{"x", "q", "x", "p"}, false, "q:\\MJ.BND", 0},
      {{"x", "q", "p", "x"}, false, "q:\\MJ.BND", 1},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(line.use_dialog, c.dialog) << c.args.size();
    EXPECT_EQ(line.archive_path, c.path);
    EXPECT_EQ(line.format, c.pic ? OutputFormat::pic : OutputFormat::bmp) << c.path;
  }
}

// The prefix runs up to and including the last character that is in the separator set, so
// "A:X.EXE" gives "A:" and a bare name gives an empty prefix. The set is passed in, so both
// platforms' rules are tested on either one.
TEST(OutputPrefix, WindowsAndPosixSeparators) {
  struct Case {
    const char* path;
    const char* separators;
    const char* prefix;
  };
  const Case cases[] = {
      {"D:\\TOOLS\\X.EXE", ":\\", "D:\\TOOLS\\"},
      {"A:X.EXE", ":\\", "A:"},
      {"X.EXE", ":\\", ""},
      {"C:/a/b.exe", ":\\", "C:"},  // '/' is no separator on Windows
      {"/usr/local/bin/bndpix", "/", "/usr/local/bin/"},
      {"/home/u/a:b\\c/bndpix", "/", "/home/u/a:b\\c/"},
      {"bndpix", "/", ""},
      {"/bndpix", "/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(output_prefix_of(c.path, c.separators), c.prefix) << c.path;
}

// A pack needs both marks, "PMIT" at byte 0 and "N2" at byte 16. A bare stream needs only "N2" at
// byte 0, whatever stands at 16. Case matters for both.
TEST(Archive, AdmissionTest) {
  struct Case {
    const char* head;  // first 18 bytes
    EntryForm form;
  };
  const Case cases[] = {
      {"PMIT____________N2", EntryForm::pack},
      {"PMIT____________n2", EntryForm::not_admitted},
      {"PMIT____________XX", EntryForm::not_admitted},
      {"N2______________XX", EntryForm::stream},
      {"N2______________N2", EntryForm::stream},
      {"n2______________N2", EntryForm::not_admitted},
      {"pmit____________N2", EntryForm::not_admitted},
      {"XXXX____________N2", EntryForm::not_admitted},
  };
  for (const Case& c : cases) {
    std::uint8_t head[32] = {};
    // Eighteen bytes reach just past the second mark at 16 and 17; the string's terminator is left
    // out and the rest of the head stays zero.
    std::memcpy(head, c.head, 18);
    EXPECT_EQ(admit_entry(head), c.form) << c.head;
  }
}

// Records are 24 bytes long, so index 1 starts at byte 24. The size is three bytes at 12, low byte
// first: 56 34 12 reads as 0x123456, and the 0xFF behind it must not leak in. The sector is two
// bytes at 20.
TEST(Archive, RecordFieldsAndSectors) {
  std::uint8_t dir[48] = {};
  std::memcpy(dir + 24, "ABCDEFGH", 8);
  dir[24 + 12] = 0x56, dir[24 + 13] = 0x34, dir[24 + 14] = 0x12, dir[24 + 15] = 0xFF;  // byte 15 is not size
  dir[24 + 20] = 0xFF, dir[24 + 21] = 0xFF;
  const DirectoryRecord r = read_directory_record(dir, 1);
  EXPECT_EQ(r.size, 0x123456u);
  EXPECT_EQ(r.sector, 65535);
  // Sector s starts at (s + 1) * 2048, so sector 0 lies one block into the file. The largest
  // sector gives 65536 * 2048 = 134217728, which needs arithmetic wider than 16 bits.
  EXPECT_EQ(sector_offset(0), 2048u);
  EXPECT_EQ(sector_offset(1), 4096u);
  EXPECT_EQ(sector_offset(65535), 134217728u);
}

// A name ends at the first space or zero byte, or after all eight bytes when there is neither.
// What follows the end is ignored, and a leading space gives an empty name.
TEST(Archive, EntryNames) {
  struct Case {
    const char raw[8];
    const char* name;
  };
  const Case cases[] = {
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH"},
      {{'G', 'J', ' ', 'X', 'Y', 'Z', 'Z', 'Z'}, "GJ"},
      {{'A', 'B', 0, 'X', 'Y', 'Z', 'Z', 'Z'}, "AB"},
      {{' ', 'A', 'B', 'C', 'D', 'E', 'F', 'G'}, ""},
  };
  for (const Case& c : cases) {
    DirectoryRecord r{};
    std::memcpy(r.name, c.raw, 8);
    EXPECT_EQ(entry_name(r), c.name);
  }
}

namespace {

// Runs the driver in process on an archive, with the classic console going to a string.
struct ClassicRun {
  std::string console;
  Status status{};
  int damaged = 0;
};

// The console text is collected last because contents_and_close also closes the temporary file the
// reporter writes to.
ClassicRun run_classic(const std::string& archive_path, const std::string& prefix) {
  std::FILE* out = std::tmpfile();
  ClassicReporter reporter(out);
  Workspace ws;
  RunContext context;
  context.reporter = &reporter;
  ClassicRun run;
  run.status = run_extraction({archive_path, prefix}, ws, context);
  run.damaged = context.damaged_entries;
  run.console = fixture::contents_and_close(out);
  return run;
}

}  // namespace

// The one entry carries neither mark, so it is passed over in silence and the run is still ok: an
// entry that is not admitted is not a damaged one.
TEST(Walk, ConsoleCarriesExactlyTheProgressAndCompletion) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "MJ.BND", fixture::archive({{"JUNK", Bytes(64, 'x')}}));
  const ClassicRun run = run_classic((dir.path / "MJ.BND").string(), dir.path.string() + "/");
  EXPECT_EQ(run.status, Status::ok);
  // 507 items, records 0..5 show 0, record 6 shows 1, only record 506 shows 100.
  std::string expected = "  0%\r  0%\r  0%\r  0%\r  0%\r  0%\r  1%\r";
  expected += fixture::progress_items(7, 506);
  expected += "\ncompleted!\n";
  EXPECT_EQ(run.console, expected);
  // Spells out the last 22 characters by hand, so the ending does not rest on progress_items
  // alone. Progress items end in a carriage return, which is why a newline comes before
  // "completed!".
  EXPECT_EQ(run.console.substr(run.console.size() - 22), " 99%\r100%\r\ncompleted!\n");
}

// A failed open prints neither progress nor completion, and the path appears in the brackets as it
// was given, even when empty.
TEST(Walk, OpenFailure) {
  fixture::TempDir dir;
  const std::string missing = (dir.path / "nope.BND").string();
  const ClassicRun run = run_classic(missing, "");
  EXPECT_EQ(run.status, Status::failed);
  EXPECT_EQ(run.console, "file open error![" + missing + "]\n");
  EXPECT_EQ(run_classic("", "").console, "file open error![]\n");
}

TEST(Walk, MemoryFailureClosesAndReports) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "MJ.BND", fixture::archive({}));
  RecordingReporter rec;
  Workspace ws;
  RunContext run;
  run.reporter = &rec;
  // The lambda below captures nothing, so its counter is a static; it is set to zero separately
  // because a static keeps its value if the test is repeated in one process.
  static int calls;
  calls = 0;
  ws.allocate = [](std::size_t bytes) -> void* { return ++calls == 3 ? nullptr : Workspace::zeroed_allocation(bytes); };
  EXPECT_EQ(run_extraction({(dir.path / "MJ.BND").string(), ""}, ws, run), Status::failed);
  EXPECT_EQ(calls, 4);  // all four requested before any is tested
  ASSERT_EQ(rec.failures.size(), 1u);
  EXPECT_EQ(rec.failures[0].first, Failure::out_of_memory);
  // No percentage was reported, so the failure came before the walk reached a record.
  EXPECT_TRUE(rec.percents.empty());
}

TEST(Walk, HeaderOrDirectoryCutShort) {
  fixture::TempDir dir;
  const Bytes whole = fixture::archive({});
  // 0, 10 and 31 end inside the header, 2048 ends where the directory begins, and 2048 + 12167 is
  // one byte short of the directory's 507 * 24 = 12168 bytes.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{31}, std::size_t{2048}, std::size_t{2048 + 12167}}) {
    const auto path = (dir.path / "MJ.BND").string();
    fixture::write_file(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    const ClassicRun run = run_classic(path, "");
    EXPECT_EQ(run.status, Status::failed) << cut;
    EXPECT_EQ(run.console, "file read error![" + path + "]\n") << cut;
  }
}

TEST(Walk, DamagedRecordsArePassedOverAndCounted) {
  fixture::TempDir dir;
  const Bytes stream = fixture::n2_literals(fixture::tim_other(7));
  // A third value overrides the size written in the record, while the stream itself stays sound.
  // 745472 is the largest size accepted, so PAST gets through the size check and fails on the
  // file's length instead.
  Bytes a = fixture::archive({
      {"SMALL", stream, 31},                      // below its own head
      {"HUGE", stream, 745473},                   // above entry_buffer
      {"PAST", stream, 745472},                   // runs past the end of the file
      {"OK", stream},                             //
      {std::string("\x1b[2J", 4), stream, 20},  // escape bytes in the name are not sent to the terminal
  });
  // A record whose head lies beyond the end of the file.
  const std::size_t r = 2048 + 24 * 5;
  std::memcpy(&a[r], "GONE    ", 8);
  // Sector 0x7FFF puts the head at 32768 * 2048 = 67108864, far beyond this small file.
  a[r + 20] = 0xFF, a[r + 21] = 0x7F;
  const auto path = (dir.path / "MJ.BND").string();
  fixture::write_file(path, a);
  const ClassicRun run = run_classic(path, dir.path.string() + "/");
  // Damage changes the final status but does not stop the walk, which still reaches 100% and
  // completion below.
  EXPECT_EQ(run.status, Status::damaged);
  EXPECT_EQ(run.damaged, 5);
  const std::string item0 = "  0%\r";
  // Records 0 to 5 all show 0%, so the same item precedes each message. The doubled item0 is the
  // sound OK entry, which prints nothing, followed by the record with the escape byte, shown as
  // "?".
  EXPECT_NE(run.console.find(item0 + "damaged entry![SMALL]\n" + item0 + "damaged entry![HUGE]\n" + item0 +
                             "damaged entry![PAST]\n" + item0 + item0 + "damaged entry![?[2J]\n" + item0 +
                             "damaged entry![GONE]\n"),
            std::string::npos)
      << run.console;
  EXPECT_EQ(run.console.substr(run.console.size() - 17), "100%\r\ncompleted!\n");
}

// The lower limit is inclusive: a declared size of 32 is accepted here, where SMALL with 31 counts
// as damaged above.
TEST(Walk, ExactSizesAreNotDamage) {
  fixture::TempDir dir;
  // A bare stream whose whole entry is its 32-byte head: "N2", flags, end word.
  Bytes head = fixture::n2_literals({});
  head.resize(32, 0);
  const auto path = (dir.path / "MJ.BND").string();
  fixture::write_file(path, fixture::archive({{"HEAD", head, 32}}));
  const ClassicRun run = run_classic(path, dir.path.string() + "/");
  EXPECT_EQ(run.status, Status::ok) << run.console;
}
