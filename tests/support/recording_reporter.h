// A Reporter that keeps what it was told, for tests.
#pragma once

#include <string>
#include <vector>

#include "common/report.h"

// Events are kept in order within one kind, but their order across kinds is lost. Names and
// reasons are copied into strings, since a string_view need not outlive the call.
struct RecordingReporter : Reporter {
  std::vector<int> percents;
  // Runs parallel to damage_reasons: damaged() appends to both, so equal indexes belong to one
  // call.
  std::vector<std::string> damaged_names;
  std::vector<std::string> damage_reasons;
  std::vector<std::string> warnings;  // the entry's name, a space, the warning's words
  std::vector<std::string> written_paths;
  std::vector<std::pair<Failure, std::string>> failures;
  // Nothing sets this back to false, so a second run needs a fresh recorder.
  bool done = false;

  void progress(int, int percent, std::string_view) override { percents.push_back(percent); }
  void damaged(std::string_view name, std::string_view why) override {
    damaged_names.emplace_back(name);
    damage_reasons.emplace_back(why);
  }
  void warning(std::string_view name, std::string_view what) override {
    warnings.push_back(std::string(name) + " " + std::string(what));
  }
  void written(const std::string& path, std::string_view) override { written_paths.push_back(path); }
  void failed(Failure what, const std::string& path, int) override { failures.emplace_back(what, path); }
  void completed() override { done = true; }
};
