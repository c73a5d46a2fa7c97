// Files that are no archive, and archives that must stay archives however
// damaged: looks_like_archive on both, and bndtool's commands on files of
// other kinds, each refused with one line before any folder is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "archive/looks_like.h"
#include "files/byte_source.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

Outcome judged(const Bytes& bytes, std::size_t zeros = 0) {
  MemorySource source(bytes.data(), bytes.size(), zeros);
  return looks_like_archive(source, ArchiveEvidence::entries);
}

Bytes noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(random());
  return b;
}

}  // namespace

TEST(LooksLikeArchive, DamagedArchivesStayArchives) {
  const Bytes tim = fixture::n2_literals(fixture::tim16(2, 2, {1, 2, 3, 4}));
  const std::vector<fixture::Entry> entries = {{"BARE", tim}, {"PACK", fixture::pack({tim, tim})}, {"LAST", tim}};
  const Bytes whole = fixture::archive(entries);
  // Cut where the directory ends, in the blank sector, before, in and after
  // the first entry's head, and in the last entry: whatever is left of the
  // entries, the directory's names say what the file was.
  for (std::size_t cut : {std::size_t{14216}, std::size_t{14300}, std::size_t{14367}, std::size_t{16384},
                          std::size_t{16390}, std::size_t{16416}, whole.size() - 1, whole.size()}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Outcome o = judged(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(o.ok()) << o.message;
  }

  // Names no game writes, sizes no entry has, heads that are no entry:
  // one admitted entry is enough.
  std::vector<fixture::Entry> hostile = {{"\x1b[2J", tim, 0}, {"\xff\x80../", tim, 0xFFFFFF}, {"a\x01", Bytes(40, 'j')},
                                         {"OK", tim}};
  EXPECT_TRUE(judged(fixture::archive(hostile)).ok());
  // Nothing admitted at all, but plain names: entries that pack stored raw.
  EXPECT_TRUE(judged(fixture::archive({{"JUNK", Bytes(40, 'j')}, {"MORE", Bytes(3000, 0xFF)}})).ok());
  // Unread bytes drawn from a pattern, blank records of NULs.
  EXPECT_TRUE(judged(fixture::laid_archive({{"A", 40, 9, fixture::pack({tim})}}, 40 * 2048, 3, 7)).ok());
  if (fs::exists(disc::sample_archive())) {  // a cross build draws no sample
    EXPECT_TRUE(judged(fixture::read_file(disc::sample_archive())).ok());
  }

  // The fuzz target's seeds (byte 1 counts the zero sectors appended): none
  // that has its directory in the file is refused for its records.
  for (const auto& seed : fs::directory_iterator(fs::path(BNDPIX_SOURCE_DIR) / "fuzz/corpus/archive_walk")) {
    SCOPED_TRACE(seed.path().filename().string());
    const Bytes input = fixture::read_file(seed.path());
    ASSERT_GE(input.size(), 2u);
    MemorySource source(input.data() + 2, input.size() - 2, std::size_t{input[1]} * 2048);
    const Outcome directory = looks_like_archive(source, ArchiveEvidence::directory);
    const Outcome entries = looks_like_archive(source, ArchiveEvidence::entries);
    EXPECT_EQ(entries.message, directory.message);
  }
}

TEST(LooksLikeArchive, SaysWhatIsMissing) {
  Bytes zeros(20000, 0);
  Bytes text;
  for (int i = 0; i < 2000; ++i)
    for (char c : std::string("some text\n")) text.push_back(static_cast<std::uint8_t>(c));
  text[20] = text[21] = 0;  // its header points at sector 0
  Bytes filler(20000, 0xFF);
  filler[20] = filler[21] = 0;
  const std::string none =
      "no record of the directory its header points at (bytes 2,048 to 14,215) leads to an N2 stream or a PMIT pack "
      "in the file, and ";
  const struct {
    const char* what;
    Bytes bytes;
    std::string why;
  } cases[] = {
      {"empty", {}, "at 0 bytes it is shorter than an archive's header (32 bytes)"},
      {"one byte", Bytes(1, 7), "at 1 byte it is shorter than an archive's header (32 bytes)"},
      {"header only", Bytes(2048, 0),
       "the directory its header points at (bytes 2,048 to 14,215) lies beyond the end of the file (2,048 bytes)"},
      {"zeros", zeros, none + "its 507 records are all blank"},
      {"text", text, none + "record 0 holds no name ('t\\x0Asome t')"},
      {"filler", filler, none + "record 0 holds no name ('\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(judged(c.bytes).message, c.why);
  }
}

#ifdef BNDTOOL_EXE
namespace {

// A Windows program's headers as a linker writes them (MZ stub, PE
// signature, COFF header, optional header, one section) and code.
Bytes minimal_pe() {
  Bytes pe(16384, 0);
  pe[0] = 'M', pe[1] = 'Z';
  fixture::put_le32(pe, 0x3C, 0x80);
  pe[0x80] = 'P', pe[0x81] = 'E';
  fixture::put_le16(pe, 0x84, 0x14C);      // i386
  fixture::put_le16(pe, 0x86, 1);          // one section
  fixture::put_le16(pe, 0x94, 0xE0);       // the optional header's size
  fixture::put_le16(pe, 0x96, 0x0102);     // an executable for 32-bit machines
  fixture::put_le16(pe, 0x98, 0x10B);      // PE32
  fixture::put_le32(pe, 0x98 + 16, 0x1000);  // entry point
  fixture::put_le32(pe, 0x98 + 28, 0x400000);
  const std::size_t section = 0x98 + 0xE0;
  for (int i = 0; i < 5; ++i) pe[section + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(".text"[i]);
  fixture::put_le32(pe, section + 8, 0x3C00);
  fixture::put_le32(pe, section + 12, 0x1000);
  fixture::put_le32(pe, section + 16, 0x3C00);
  fixture::put_le32(pe, section + 20, 0x400);
  fixture::put_le32(pe, section + 36, 0x60000020);
  const std::uint8_t code[] = {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x08, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC9, 0xC3};
  for (std::size_t at = 0x400; at < pe.size(); ++at) pe[at] = code[at % sizeof code];
  return pe;
}

Bytes text_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(NotAnArchive, EveryCommandRefusesOtherFilesWithOneLine) {
  SKIP_ON_WINDOWS("makes its files with POSIX tools");
  fixture::TempDir dir;
  const auto shell = [&](const std::string& command) {
    return fixture::run_command("cd " + fixture::shell_quoted(dir.path.string()) + " && " + command +
                                " >/dev/null 2>&1") == 0;
  };
  std::string left_out;
  // Each file, and how far it got: "header" (too short for one), the
  // "directory" beyond its end, the "records" of a directory that holds
  // nothing, or an image without the archive.
  struct File {
    std::string name, reached;
    std::function<bool()> make;
  };
  const auto bytes = [&](const std::string& name, Bytes b) {
    return [&dir, name, b] {
      fixture::write_file(dir.path / name, b);
      return true;
    };
  };
  const auto random_bytes = [&](std::size_t n) {
    Bytes b = noise(n, static_cast<std::uint32_t>(n));
    if (n >= 22) b[20] = b[21] = 0;  // its header points at sector 0, as far as that helps
    return b;
  };
  const std::vector<File> files = {
      // Noise, so that its size passes the header's directory.
      {"noise.png", "records", [&] { return shell("convert -size 128x128 xc: +noise Random PNG24:noise.png"); }},
      {"photo.jpg", "directory", [&] { return shell("convert -size 256x256 plasma:fractal photo.jpg"); }},
      {"ls", "records", [&] {
         std::error_code ec;
         return fs::copy_file("/bin/ls", dir.path / "ls", ec);
       }},
      {"setup.exe", "records", bytes("setup.exe", minimal_pe())},
      {"stored.zip", "records", [&] {
         fixture::write_file(dir.path / "data.bin", noise(30000, 5));
         return shell("python3 -c \"import zipfile; zipfile.ZipFile('stored.zip', 'w').write('data.bin')\"");
       }},
      {"note.pdf", "directory",
       bytes("note.pdf", text_of("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                 "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                                 "trailer << /Root 1 0 R >>\n%%EOF\n"))},
      {"tone.wav", "records", [&] {
         return shell("python3 -c \"import wave, math; w = wave.open('tone.wav', 'wb'); w.setnchannels(1); "
                      "w.setsampwidth(2); w.setframerate(22050); w.writeframes(b''.join(int(8000 * "
                      "math.sin(i / 9)).to_bytes(2, 'little', signed=True) for i in range(22050))); w.close()\"");
       }},
      {"readme.txt", "directory", [&] {
         std::string text;
         for (int i = 0; i < 100; ++i) text += "Read me first, then the rest.\n";
         fixture::write_file(dir.path / "readme.txt", text_of(text));
         return true;
       }},
      {"other.iso", "image", [&] {
         fs::create_directories(dir.path / "tree");
         fixture::write_file(dir.path / "tree" / "README.TXT", text_of("no archive here\n"));
         return disc::have_tool("genisoimage") && disc::genisoimage(dir.path / "tree", dir.path / "other.iso", "", nullptr);
       }},
      {"r0", "header", bytes("r0", random_bytes(0))},
      {"r1", "header", bytes("r1", random_bytes(1))},
      {"r31", "header", bytes("r31", random_bytes(31))},
      {"r2048", "directory", bytes("r2048", random_bytes(2048))},
      {"r14336", "records", bytes("r14336", random_bytes(14336))},
      {"r1m", "records", bytes("r1m", random_bytes(1 << 20))},
  };
  const std::map<std::string, std::string> reasons = {
      {"header", "shorter than an archive's header"},
      {"directory", "lies beyond the end of the file"},
      {"records", "leads to an N2 stream or a PMIT pack in the file"},
      {"image", "no MJ.BND in 'other.iso'"},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    if (!file.make()) {
      left_out += " " + file.name;
      continue;
    }
    for (const char* command : {"extract", "list", "gallery", "unpack"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command, file.name};
      if (std::string(command) != "list") args.insert(args.end(), {"-o", "out"});
      const fixture::ToolRun run = fixture::run_bndtool(args, dir.path);
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      if (file.reached != "image") {
        EXPECT_EQ(run.err.rfind("bndtool: '" + file.name + "': not an MJ.BND archive or a CD image: ", 0), 0u)
            << run.err;
      }
      EXPECT_NE(run.err.find(reasons.at(file.reached)), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(dir.path / "out"));
    }
  }
  if (!left_out.empty()) GTEST_SKIP() << "could not make" << left_out;
}
#endif
