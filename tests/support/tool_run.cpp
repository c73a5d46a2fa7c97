#include "support/tool_run.h"

namespace fixture {

namespace {

[[maybe_unused]] std::string text_of(const std::filesystem::path& p) {
  const Bytes b = read_file(p);
  return std::string(b.begin(), b.end());
}

}  // namespace

#ifdef BNDTOOL_EXE
ToolRun run_bndtool(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  TempDir capture;
  // Piece by piece: a chain of + here draws a false -Wrestrict from g++ 12 at -O2.
  std::string command = "cd ";
  command += shell_quoted(cwd.string());
  command += " && ";
  command += shell_quoted(BNDTOOL_EXE);
  for (const std::string& a : args) {
    command += ' ';
    command += shell_quoted(a);
  }
  command += " </dev/null >";
  command += shell_quoted((capture.path / "out").string());
  command += " 2>";
  command += shell_quoted((capture.path / "err").string());
  ToolRun run;
  run.code = run_command(command);
  run.out = text_of(capture.path / "out");
  run.err = text_of(capture.path / "err");
  return run;
}
#endif

std::map<std::string, Bytes> files_of(const std::filesystem::path& dir) {
  std::map<std::string, Bytes> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path());
  return files;
}

}  // namespace fixture
