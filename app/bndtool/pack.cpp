// bndtool pack MANIFEST -o OUT.BND: the archive packer of the encode library.
#include <cstdio>
#include <string>

#include "commands.h"
#include "diagnostics.h"
#include "encode/pack.h"

int run_pack(const ToolArguments& args) {
  std::string error;
  const auto warn = [&](const std::string& line) {
    if (!args.quiet) print_error(concat({"warning: ", escaped(line)}));
  };
  if (!pack_archive(args.input, args.output, error, warn)) {
    print_error(error.empty() ? concat({"cannot pack ", in_quotes(args.input)}) : error);
    return 1;
  }
  const std::string line = concat({"archive written to ", in_quotes(args.output), "\n"});
  std::fwrite(line.data(), 1, line.size(), stdout);
  return finish_standard_output() ? 0 : 1;
}
