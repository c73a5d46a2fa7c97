#include "support/classic_run.h"

#include <filesystem>

namespace fixture {

namespace fs = std::filesystem;

static std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ClassicResult run_bndpix(const TempDir& dir, const Bytes& archive, const std::vector<std::string>& args) {
  const fs::path bin = dir.path / "bin";
  fs::remove_all(bin);
  fs::create_directories(bin);
  fs::copy_file(BNDPIX_EXE, bin / "bndpix");
  write_file(dir.path / "q:\\MJ.BND", archive);

  std::string command = "cd " + quoted(dir.path.string()) + " && " + quoted((bin / "bndpix").string());
  for (const std::string& a : args) command += " " + quoted(a);
  command += " </dev/null";
  ClassicResult result;
  result.exit_code = run_command(command, &result.console);
  for (const auto& e : fs::directory_iterator(bin))
    if (e.path().filename() != "bndpix") result.files[e.path().filename().string()] = read_file(e.path());
  return result;
}

}  // namespace fixture
