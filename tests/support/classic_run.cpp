/*
 * Puts an archive where bndpix looks for it, runs the program through the shell and collects its
 * exit code, console text and the files it leaves. run_bndpix rebuilds the bin folder under the
 * test's directory, and read_bmps_back later hands the pictures in that same folder to a decoder,
 * so no other run may use the directory in between. On Windows a ClassicArchive holds the shared
 * drive for the length of one run.
 */
#include "support/classic_run.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/recorded.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fixture {

namespace fs = std::filesystem;

#ifndef _WIN32

ClassicArchive::ClassicArchive(const fs::path& dir, const Bytes& archive) : path_(dir / "q:\\MJ.BND") {
  write_file(path_, archive);
}

ClassicArchive::~ClassicArchive() {
  std::error_code ec;
  fs::remove(path_, ec);
}

#else

// Drive Q: is one for all the tests that run at once: a named mutex lets one
// of them have it at a time.
ClassicArchive::ClassicArchive(const fs::path&, const Bytes& archive) : path_("q:\\MJ.BND") {
  if (GetDriveTypeA("Q:\\") == DRIVE_NO_ROOT_DIR)
    throw std::runtime_error("no drive Q: (the tests' Wine prefix maps it: cmake/windows_tests.cmake)");
  lock_ = CreateMutexA(nullptr, FALSE, "bndpix-tests-drive-q");
  // The mutex is created unowned, so the wait is what takes it. If a holder ended without
  // releasing it, the wait reports it as abandoned but still grants ownership, and the test goes
  // on.
  if (!lock_ || WaitForSingleObject(lock_, INFINITE) == WAIT_FAILED)
    throw std::runtime_error("cannot take drive Q: for the test");
  write_file(path_, archive);
}

ClassicArchive::~ClassicArchive() {
  std::error_code ec;
  // The file goes before the mutex is released: the next holder writes the same path, and a later
  // removal could delete its archive.
  fs::remove(path_, ec);
  ReleaseMutex(lock_);
  CloseHandle(lock_);
}

#endif

ClassicResult run_bndpix(const TempDir& dir, const Bytes& archive, const std::vector<std::string>& args) {
  const fs::path bin = dir.path / "bin";
  // Files left by an earlier run would otherwise be counted as this run's output.
  fs::remove_all(bin);
  fs::create_directories(bin);
  fs::copy_file(BNDPIX_EXE, bin / "bndpix");
#ifdef _WIN32
  const ClassicArchive placed(dir.path, archive);  // drive Q: is shared: held for this run only
#else
  write_file(dir.path / "q:\\MJ.BND", archive);  // stays in the test's folder, as a user's would
#endif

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
  std::vector<fs::path> inputs;
  for (const auto& [name, bytes] : run.files)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".BMP") {
      inputs.push_back(dir.path / "bin" / name);
      command += ' ';
      command += fixture::shell_quoted(inputs.back().string());
    }
  const LinuxAnswer answer = ask_linux_program(command, inputs);
  if (!answer.answered) return {};
  if (answer.exit_code != 0) throw std::runtime_error("the BMP reader failed: " + answer.out);
  std::map<std::string, DecodedBmp> all;
  std::istringstream lines(answer.out);
  std::string name;
  DecodedBmp d;
  while (lines >> name >> d.width >> d.height >> d.mode) {
    d.rgb_hex.clear();
    // A picture without pixels has no hex field; reading one would swallow the next picture's
    // name.
    if (d.width > 0 && d.height > 0) lines >> d.rgb_hex;
    all[name] = d;
  }
  return all;
}

}  // namespace fixture
