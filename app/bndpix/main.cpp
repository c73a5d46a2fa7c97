// bndpix: every picture of the archive MJ.BND as BMP or PIC files, written
// beside this executable.
//
//   bndpix            pick the archive in the open-file dialog; BMP files
//   bndpix D          the archive D:\MJ.BND; BMP files
//   bndpix D p        the same, as PIC files
//   bndpix PATH       an existing file given by its path (a file dropped onto
//                     bndpix.exe arrives so): read as the dialog's choice
//   bndpix --help     the usage; bndpix --version, the version
//
// Standard output is the classic console. Outside Windows, where a program
// started through PATH lies somewhere its user may not think of, one line on
// standard error then says where the pictures went. A console window that
// Windows opened for bndpix alone waits for Enter before it closes.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <set>
#include <system_error>
#endif

#include "common/workspace.h"
#include "files/folder_lock.h"
#include "files/temporary.h"
#include "platform/system.h"
#include "bndpix/classic_reporter.h"
#include "bndpix/command_line.h"
#include "extract/extraction.h"
#include "pipeline/file_sink.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "input/archive_input.h"
#include "common/paths.h"
#include "common/text.h"
#include "disc/disc_reader.h"
#include "files/byte_source.h"

#ifndef BNDPIX_VERSION
#define BNDPIX_VERSION "unknown"
#endif

namespace {

constexpr char usage[] =
    "usage: bndpix [DRIVE [p]]\n"
    "       bndpix FILE\n"
    "\n"
    "Writes every picture of the archive MJ.BND as BMP files (PIC files with p)\n"
    "into the folder that holds bndpix.\n"
    "\n"
    "  bndpix            choose the archive in the open-file dialog\n"
    "  bndpix D          the archive D:\\MJ.BND (only the first character counts)\n"
    "  bndpix D p        the same, as PIC files\n"
    "  bndpix FILE       the archive, or the game's disc image (.cue, .bin, .iso,\n"
    "                    .chd), at FILE's path; a file dropped onto bndpix\n"
    "  bndpix --help     this text\n"
    "  bndpix --version  the version\n";

// A disc image, whose archive is read from the image's file system: a CHD
// image or a .cue sheet by their own marks, a raw or ISO track by a volume
// descriptor at sector 16. Any other file is read as the classic tool reads
// its archive, with its console, files and exit code, whatever it holds.
bool is_disc_image(const std::string& path) {
  if (is_chd_file(path)) return true;
  if (ascii_lower(path_text(fs_path(path).extension())) == ".cue") return true;
  const std::unique_ptr<ByteSource> file = open_file_source(path);
  DataTrackLayout layout;
  return file && detect_image_layout(*file, path, layout).ok();
}

// Before a window that Windows opened for this run alone closes with it:
// what the run said stays readable until the user presses Enter (or the
// input ends). The prompt is not part of the classic console.
void wait_for_enter() {
  std::fflush(stdout);
  std::fputs("press Enter to close this window\n", stderr);
  std::fflush(stderr);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

#ifndef _WIN32
// The classic console, keeping the files written (a name written twice is
// one file on the disk).
class CountingReporter : public ClassicReporter {
 public:
  using ClassicReporter::ClassicReporter;
  void written(const std::string& path, std::string_view) override { files.insert(path); }
  std::set<std::string> files;
};

// The folder that the output prefix names. An empty prefix (the tool's own
// path was unknown) put the pictures into the current folder.
std::string folder_of(const std::string& prefix) {
  if (prefix.size() > 1 && prefix.back() == '/') return prefix.substr(0, prefix.size() - 1);
  if (!prefix.empty()) return prefix;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string(".") : here.string();
}

// "3 pictures (BMP) written to '/opt/bndpix/bin'", after a run that wrote
// pictures or walked the whole archive; nothing after one that stopped
// before its first picture.
void say_where_the_pictures_went(const RunOptions& options, Status status, int pictures) {
  if (status == Status::failed && pictures == 0) return;
  const std::string folder = folder_of(options.output_prefix);
  std::fprintf(stderr, "%d picture%s (%s) written to '%s'\n", pictures, pictures == 1 ? "" : "s",
               options.format == OutputFormat::pic ? "PIC" : "BMP", printable(folder).c_str());
}
#endif

// The whole run; its exit code. `cancelled` is set when the dialog was
// cancelled: the classic tool then ends in silence.
int run(int argc, char** argv, bool& cancelled) {
  // The words as UTF-8 (on Windows from the wide command line), so that a
  // dropped file's path names it whatever its characters.
  const std::vector<std::string> words = program_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  CommandLine line = parse_command_line(static_cast<int>(pointers.size()), pointers.data(), names_existing_file);
  // A drive letter is the first byte of the argument as the system passed
  // it, in its code page, as the classic tool has always read it.
  if (!line.named_file && !line.use_dialog && !line.archive_path.empty() && argc >= 2 && argv[1][0] != '\0')
    line.archive_path[0] = argv[1][0];
  if (line.asked == Asked::help) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (line.asked == Asked::version) {
    std::fputs("bndpix " BNDPIX_VERSION "\n", stdout);
    return 0;
  }
  RunOptions options;
  options.archive_path = line.archive_path;
  options.format = line.format;
  // One job per processor the process may use: `taskset -c 0 bndpix` (on
  // Windows, an affinity of one processor) writes one picture at a time.
  options.jobs = default_job_count();
  if (line.use_dialog && !open_file_dialog(options.archive_path)) {
    cancelled = true;
    return 1;
  }
  // A file given by its path, and outside Windows the console dialog's
  // choice, may be a disc image: the archive is then read from it. (The
  // Windows dialog lists files named MJ.BND: its choice is the archive.)
  const bool may_be_image = line.named_file || (line.use_dialog && native_path_syntax == PathSyntax::posix);
  ArchiveInput input;
  if (may_be_image && is_disc_image(options.archive_path)) {
    if (const Outcome opened = open_archive_input(options.archive_path, "", input); !opened.ok()) {
      write_text(stderr, "bndpix: " + opened.message + "\n");
      return 1;
    }
    options.source = input.source.get();
  }
  options.output_prefix = output_prefix_of(module_path(argc > 0 ? argv[0] : nullptr), native_separators);

#ifdef _WIN32
  ClassicReporter reporter(stdout);
#else
  CountingReporter reporter(stdout);
#endif
  // One run at a time beside the executable, a second one waiting its turn;
  // the lock file goes with the run.
  FolderLock lock;
  std::string note;
  if (const Outcome taken = lock.take_in_turn(options.output_prefix, note); !taken.ok()) {
    write_text(stderr, "bndpix: " + taken.message + "\n");
    return 1;
  }
  if (!note.empty()) write_text(stderr, "bndpix: " + note + "\n");
  Workspace ws;
  RunContext run;
  run.reporter = &reporter;
  const Status status = run_extraction(options, ws, run);
#ifndef _WIN32
  std::fflush(stdout);  // the classic console first, where both go to one place
  say_where_the_pictures_went(options, status, static_cast<int>(reporter.files.size()));
#endif
  return status == Status::ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: an interrupt removes what the run has not
  // finished and ends it by the same signal.
  install_interrupt_handler(remove_unfinished_files, "bndpix: interrupted; the files not finished are removed\n");
  bool cancelled = false;
  const int code = run(argc, argv, cancelled);
  // A cancelled dialog leaves nothing to read.
  if (!cancelled && console_is_own_window()) wait_for_enter();
  return code;
}
