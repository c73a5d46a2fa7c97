// bndtool: the everyday front end over the core that bndpix uses.
//
//   bndtool extract ARCHIVE [-o DIR] [--format F]   the pictures into DIR (BMP, PIC, PNG, TIM)
//   bndtool list ARCHIVE [--format F] [--json]      what every directory record holds
//   bndtool pack MANIFEST -o OUT.BND           an archive from pictures, or from what unpack wrote
//   bndtool gallery ARCHIVE -o DIR             a page of every picture, DIR/index.html
//   bndtool unpack ARCHIVE -o DIR              files and a manifest that pack rebuilds ARCHIVE from
//   bndtool inject ARCHIVE --into IMAGE -o NEW  the archive put into a disc image
//
// Exit codes: 0 success, 1 a failure or a damaged entry, 2 a wrong command line.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "diagnostics.h"
#include "files/temporary.h"
#include "platform/system.h"
#include "platform/unicode.h"

#ifndef BNDTOOL_VERSION
#define BNDTOOL_VERSION "unknown"
#endif

namespace {
int run_command(const ToolArguments& args);
}  // namespace

bool finish_standard_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  print_error(concat({"cannot write to standard output: ", reason_text(errno)}));
  return false;
}

int main(int argc, char** argv) {
  // Before any thread starts: an interrupt removes what the run has not
  // finished and ends it by the same signal.
  install_interrupt_handler(remove_unfinished_files, "bndtool: interrupted; the files not finished are removed\n");
  // The arguments as UTF-8, whatever the system's code page.
  const std::vector<std::string> words = program_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  ToolArguments args;
  std::string error;
  if (!parse_arguments(static_cast<int>(pointers.size()), pointers.data(), args, error)) {
    print_error(error);
    std::fputs("Try 'bndtool --help' for more information.\n", stderr);
    return 2;
  }
  // An allocation that fails on the command's own thread is one message and
  // exit 1, never an abort: what it had not finished is removed as its
  // files unwind.
  try {
    return run_command(args);
  } catch (const std::bad_alloc&) {
    print_error("out of memory");
  } catch (const std::exception& e) {
    print_error(e.what());
  }
  return 1;
}

namespace {

int run_command(const ToolArguments& args) {
  switch (args.command) {
    case CommandKind::help:
      write_text(stdout, help_text(args.help_topic));
      return finish_standard_output() ? 0 : 1;
    case CommandKind::version:
      std::fputs("bndtool " BNDTOOL_VERSION "\n", stdout);
      return finish_standard_output() ? 0 : 1;
    case CommandKind::extract: return run_extract(args);
    case CommandKind::list: return run_list(args);
    case CommandKind::pack: return run_pack(args);
    case CommandKind::gallery: return run_gallery(args);
    case CommandKind::unpack: return run_unpack(args);
    case CommandKind::inject: return run_inject(args);
  }
  return 2;
}

}  // namespace
