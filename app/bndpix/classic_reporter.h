// The console of the classic tool: every message on standard output, in the
// tool's fixed wording (scripts and users compare it byte for byte), flushed
// after every progress item so that the percentage moves as the walk goes.
#pragma once

#include <cstdio>

#include "common/report.h"

class ClassicReporter : public Reporter {
 public:
  explicit ClassicReporter(std::FILE* out) : out_(out) {}
  void progress(int record, int percent, std::string_view name) override;
  void damaged(std::string_view name, std::string_view why) override;
  void failed(Failure what, const std::string& path, int error_number) override;
  void completed() override;

 private:
  void print(std::string_view text);
  std::FILE* out_;
};
