// How bndtool shows a run: the progress bar, and one line on standard error
// for every damaged entry and for the failure that stops a run.
#pragma once

#include "common/report.h"
#include "progress_bar.h"

class ToolReporter : public Reporter {
 public:
  // `tell_damage`: print a line for every damaged entry (extract does; list
  // shows the damage in its listing instead).
  ToolReporter(ProgressBar& bar, bool tell_damage) : bar_(bar), tell_damage_(tell_damage) {}
  void progress(int record, int percent, std::string_view name) override;
  void damaged(std::string_view name, std::string_view why) override;
  void failed(Failure what, const std::string& path, int error_number) override;
  void completed() override;

 private:
  ProgressBar& bar_;
  bool tell_damage_;
};

// The message of a failure, without the program name:
// "cannot open 'MJ.BND': No such file or directory".
std::string failure_message(Failure what, const std::string& path, int error_number);
