// How bndtool shows a run: the progress bar, and one line on standard error
// for every damaged entry, for every warning of the walk ("warning: 'SMALL16'
// picture 0 is 0 x 46: no PNG file for it"), for a file that two entries
// write, and for the failure that stops a run.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/report.h"
#include "progress_bar.h"

// Whether a run prints a line for every damaged entry: extract and gallery
// do; list shows the damage in its listing instead, and unpack in its
// warnings.
enum class DamageLines { shown, not_shown };

class ToolReporter : public Reporter {
 public:
  ToolReporter(ProgressBar& bar, DamageLines lines) : bar_(bar), tell_damage_(lines == DamageLines::shown) {}
  void progress(int record, int percent, std::string_view name) override;
  void damaged(std::string_view name, std::string_view why) override;
  void warning(std::string_view name, std::string_view what) override;
  void written(const std::string& path, std::string_view name) override;
  void failed(Failure what, const std::string& path, int error_number) override;
  void completed() override;

  // Only the entries it chooses are told of (and counted); all when empty.
  std::function<bool(std::string_view)> chosen;
  // Warnings (the walk's, a file written twice) are not shown.
  bool quiet = false;

  int damaged_entries() const { return damaged_; }
  // Files on disk: a file written twice counts once.
  int files_written() const { return static_cast<int>(writers_.size()); }

 private:
  ProgressBar& bar_;
  bool tell_damage_;
  int damaged_ = 0;
  std::map<std::string, std::string> writers_;  // each file written, and the entry that wrote it last
};

// The message of a failure, without the program name:
// "cannot open 'MJ.BND': No such file or directory".
std::string failure_message(Failure what, const std::string& path, int error_number);
