#include "bndpix/classic_reporter.h"
#include "common/text.h"
#include "platform/unicode.h"

#include <string>

void ClassicReporter::print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void ClassicReporter::progress(int record, int percent, std::string_view name) {
  (void)record, (void)name;
  // The number right-aligned in three characters, a percent sign, a carriage return.
  char item[16];
  const int n = std::snprintf(item, sizeof item, "%3d%%\r", percent);
  print(std::string_view(item, static_cast<std::size_t>(n)));
}

void ClassicReporter::damaged(std::string_view name, std::string_view) { print("damaged entry![" + printable(name) + "]\n"); }

void ClassicReporter::failed(Failure what, const std::string& utf8_path, int error_number) {
  (void)error_number;
  // Paths as the classic console has always printed them: on Windows in
  // the system's code page, which scripts reading it expect.
  const std::string path = system_bytes_from_text(utf8_path);
  switch (what) {
    case Failure::open_archive: print("file open error![" + path + "]\n"); break;
    case Failure::out_of_memory: print("insufficient memory!\n"); break;
    case Failure::read_archive: print("file read error![" + path + "]\n"); break;
    case Failure::create_bmp8: print("file create errror.[" + path + "]\n"); break;
    case Failure::create_file: print("file create error![" + path + "]\n"); break;
    case Failure::write_file: print("file write error![" + path + "]\n"); break;
  }
}

void ClassicReporter::completed() { print("\ncompleted!\n"); }
