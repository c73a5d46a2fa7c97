#include "support/classic_run.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fixture {

namespace fs = std::filesystem;

ClassicResult run_bndpix(const TempDir& dir, const Bytes& archive, const std::vector<std::string>& args) {
  const fs::path bin = dir.path / "bin";
  fs::remove_all(bin);
  fs::create_directories(bin);
  fs::copy_file(BNDPIX_EXE, bin / "bndpix");
  write_file(dir.path / "q:\\MJ.BND", archive);

  std::string command = "cd ";
  command += fixture::shell_quoted(dir.path.string());
  command += " && ";
  command += fixture::shell_quoted((bin / "bndpix").string());
  for (const std::string& a : args) {
    command += ' ';
    command += fixture::shell_quoted(a);
  }
  command += " </dev/null";
  ClassicResult result;
  result.exit_code = run_command(command, &result.console);
  for (const auto& e : fs::directory_iterator(bin))
    if (e.path().filename() != "bndpix") result.files[e.path().filename().string()] = read_file(e.path());
  return result;
}

std::map<std::string, DecodedBmp> read_bmps_back(const TempDir& dir, const ClassicResult& run) {
  std::string command = "/usr/bin/python3 " BNDPIX_SOURCE_DIR "/tests/support/read_bmp.py";
  for (const auto& [name, bytes] : run.files)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".BMP") {
      command += ' ';
      command += fixture::shell_quoted((dir.path / "bin" / name).string());
    }
  std::string out;
  if (run_command(command, &out) != 0) throw std::runtime_error("the BMP reader failed: " + out);
  std::map<std::string, DecodedBmp> all;
  std::istringstream lines(out);
  std::string name;
  DecodedBmp d;
  while (lines >> name >> d.width >> d.height >> d.mode) {
    d.rgb_hex.clear();
    if (d.width > 0 && d.height > 0) lines >> d.rgb_hex;
    all[name] = d;
  }
  return all;
}

}  // namespace fixture
