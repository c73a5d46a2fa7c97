// The output folder of the commands that write files (extract, gallery,
// unpack), and what they say of their input.
#pragma once

#include <string>

#include <set>

#include "files/folder_lock.h"
#include "progress_bar.h"
#include "tool_reporter.h"

// DIR with its separator, the form the output file names start with; empty for empty.
std::string directory_prefix(const std::string& dir);

// Creates DIR and its missing parents; true when DIR is a directory
// afterwards, else false with the reason printed.
bool make_output_directory(const std::string& dir);

// The outermost folder of `dir` that is not there yet (what creating it
// creates), or empty when it is there.
std::string first_missing_folder(const std::string& dir);

// Takes away the empty folders from `dir` up to `top`, those a run created
// (`top` from first_missing_folder before the run).
void remove_created_folders(const std::string& dir, const std::string& top);

// Takes the lock of the output folder DIR (files/folder_lock.h) for the
// run; false, with the reason printed, when another run holds it.
bool lock_output_folder(const std::string& dir, FolderLock& lock);

// The message of an input that could not be opened: its kind where it is
// no file (a FIFO, a device), else the reason of `error_number`.
void print_open_failure(const std::string& path, int error_number);

// "1 picture", "2 pictures".
std::string counted(int n, const char* one, const char* many);

// The tool's reporter, with one warning more: a picture whose file name was
// a device's on Windows, written under a safe name (files/names.h), is
// named in both forms, "warning: 'NUL.BMP' is a device on Windows; the
// picture of 'NUL' is written as 'NUL_.BMP'". Elsewhere names are never
// changed so, and it says nothing more than the reporter.
class DeviceNameWarnings : public Reporter {
 public:
  DeviceNameWarnings(ToolReporter& to, ProgressBar& bar) : to_(to), bar_(bar) {}
  void progress(int record, int percent, std::string_view name) override { to_.progress(record, percent, name); }
  void damaged(std::string_view name, std::string_view why) override { to_.damaged(name, why); }
  void warning(std::string_view name, std::string_view what) override { to_.warning(name, what); }
  void written(const std::string& path, std::string_view name) override;
  void failed(Failure what, const std::string& path, int error_number) override {
    to_.failed(what, path, error_number);
  }
  void completed() override { to_.completed(); }

 private:
  ToolReporter& to_;
  ProgressBar& bar_;
  std::set<std::string> warned_;
};
