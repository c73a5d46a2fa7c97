/*
 * Measures a child's peak memory by having a short Python script start it, wait for it and write
 * the figure to a file in a temporary folder, which is read back once the script has ended.
 */
#include "support/peak_memory.h"

#include "support/tool_run.h"

namespace fixture {

namespace {

// argv: the file for the figure, then the command. ru_maxrss is in KiB on
// Linux.
const char measure_script[] = R"PY(
import resource, subprocess, sys
code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL).returncode
with open(sys.argv[1], "w") as f:
    f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024))
sys.exit(code if code >= 0 else 128 - code)
)PY";

}  // namespace

MeasuredRun run_measured(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  TempDir figure;
  const std::filesystem::path peak = figure.path / "peak";
  std::vector<std::string> command = {"-c", measure_script, peak.string(), exe};
  command.insert(command.end(), args.begin(), args.end());
  const ToolRun run = run_tool("python3", command, cwd);
  MeasuredRun out;
  // The script's exit code, passed on from the child: one killed by signal 9 gives -9 in Python
  // and 137 here.
  out.code = run.code;
  out.err = run.err;
  const Bytes text = read_file(peak);
  // Empty text counts as 0 because stoull throws when it finds no digits.
  out.peak_bytes = text.empty() ? 0 : std::stoull(std::string(text.begin(), text.end()));
  return out;
}

}  // namespace fixture
