// Runs the built bndpix the way a user does: the executable in a folder of
// its own (the pictures land beside it), the archive given by a drive
// letter. Outside Windows, "q" opens a file literally named q:\MJ.BND in the
// current directory; on Windows it is the file MJ.BND on drive Q:.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixture {

// The archive where `bndpix q` started in `dir` finds it, while the object
// lives (it is removed after): DIR/q:\MJ.BND outside Windows; on Windows
// Q:\MJ.BND, with the drive held for this test alone (the tests' Wine prefix
// maps Q: to a folder).
class ClassicArchive {
 public:
  ClassicArchive(const std::filesystem::path& dir, const Bytes& archive);
  ~ClassicArchive();
  ClassicArchive(const ClassicArchive&) = delete;
  ClassicArchive& operator=(const ClassicArchive&) = delete;

 private:
  std::filesystem::path path_;
#ifdef _WIN32
  void* lock_ = nullptr;  // the mutex that holds drive Q:
#endif
};

struct ClassicResult {
  int exit_code = -1;
  std::string console;                  // standard output
  std::map<std::string, Bytes> files;   // every picture written beside the exe, by file name
};

// `args` follow the executable's name, e.g. {"q"} or {"q", "p"}.
ClassicResult run_bndpix(const TempDir& dir, const Bytes& archive, const std::vector<std::string>& args);

// Every BMP of a run as an independent decoder (Debian's Python with PIL)
// sees it: size, PIL's mode ("P" paletted, "RGB") and the pixels as RGB hex,
// top row first. The Windows build reads what the native build's run
// recorded (support/recorded.h); empty when the test has been skipped for
// want of a record, which the caller then ends.
struct DecodedBmp {
  int width = 0, height = 0;
  std::string mode, rgb_hex;
};
std::map<std::string, DecodedBmp> read_bmps_back(const TempDir& dir, const ClassicResult& run);

}  // namespace fixture
