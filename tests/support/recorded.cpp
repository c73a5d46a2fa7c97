/*
 * Obtains a program's answer about a set of files and ties it to a digest of those files. Outside
 * Windows, the command is run and its exit code and output are saved as a text record; under
 * _WIN32 that record is parsed back and the command string is ignored. Records are found by test
 * name and call number, so both builds must ask in the same order within a test.
 */
#include "support/recorded.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>

#include "support/fixtures.h"

namespace fixture {

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits, over each input's file name, size and bytes.
std::string digest_of(const std::vector<fs::path>& inputs) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&](const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  };
  for (const fs::path& input : inputs) {
    const std::string name = input.filename().string();
    const Bytes bytes = read_file(input);
    // Hashing both sizes first fixes where name and content divide: name "ab" with content "c"
    // would otherwise feed the same bytes as "a" with "bc".
    const std::uint64_t sizes[2] = {name.size(), bytes.size()};
    add(sizes, sizeof sizes);
    add(name.data(), name.size());
    add(bytes.data(), bytes.size());
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// The running test's full name, fit for a file name.
std::string test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
  // Parameterised test names contain slashes, which would turn into subfolders:
  // "Sizes/Pic.Reads/0" becomes "Sizes_Pic.Reads_0".
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return name;
}

fs::path record_of(const std::string& name, int call) {
  return fs::path(BNDPIX_TEST_RECORDS) / (name + "." + std::to_string(call) + ".txt");
}

// The record of this call: the running test's full name and the call's number within it.
fs::path record_path() {
  // Counts from 0 for each test name, so the first call's record is the one that
  // linux_answers_available() looks for.
  static std::map<std::string, int> calls;
  const std::string name = test_name();
  return record_of(name, calls[name]++);
}

#ifdef _WIN32
// GTEST_SKIP returns from the enclosing function without a value, so it needs a void function of
// its own.
void skip_without_record(const fs::path& record) {
  GTEST_SKIP() << "needs a Linux program; no answer recorded by the native build at " << record.string()
               << " (run the native tests first)";
}
#endif

}  // namespace

std::string records_of_this_test() { return record_of(test_name(), 0).string(); }

bool linux_answers_available() {
#ifdef _WIN32
  std::error_code ec;
  return fs::is_regular_file(record_of(test_name(), 0), ec);
#else
  return true;
#endif
}

LinuxAnswer ask_linux_program(const std::string& command, const std::vector<fs::path>& inputs) {
  // Taken once per call, because record_path() advances the counter.
  const fs::path record = record_path();
  const std::string digest = digest_of(inputs);
  LinuxAnswer answer;
#ifndef _WIN32
  answer.exit_code = run_command(command, &answer.out);
  answer.answered = true;
  std::error_code ec;
  fs::create_directories(record.parent_path(), ec);
  // Written under another name and then renamed, so an interrupted write leaves no half record
  // under the final name.
  const fs::path partial = record.string() + ".partial";
  const std::string text = "inputs " + digest + "\ncode " + std::to_string(answer.exit_code) + "\n" + answer.out;
  write_file(partial, Bytes(text.begin(), text.end()));
  fs::rename(partial, record);
#else
  (void)command;
  std::error_code ec;
  if (!fs::is_regular_file(record, ec)) {
    skip_without_record(record);
    return answer;
  }
  const Bytes bytes = read_file(record);
  const std::string text(bytes.begin(), bytes.end());
  std::istringstream head(text);
  std::string word, recorded_digest;
  head >> word >> recorded_digest >> word >> answer.exit_code;
  // The second newline ends the "code" line: in "inputs D\ncode 0\nhi" the output is "hi".
  const std::size_t body = text.find('\n', text.find('\n') + 1);
  if (recorded_digest != digest) {
    ADD_FAILURE() << "the files differ from those the native build gave the Linux program (" << record.string() << ")";
    return answer;
  }
  answer.out = body == std::string::npos ? "" : text.substr(body + 1);
  answer.answered = true;
#endif
  return answer;
}

}  // namespace fixture
