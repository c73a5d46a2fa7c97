/*
 * Creates and locks the folder a command writes into, takes created folders away again, and words
 * the messages around that. To undo a creation, first_missing_folder has to run before
 * make_output_directory, since afterwards nothing is missing; its result is then the top that
 * remove_created_folders stops at.
 */
#include "output_folder.h"

#include <filesystem>
#include <system_error>

#include "diagnostics.h"
#include "common/paths.h"
#include "common/text.h"
#include "files/input_file.h"
#include "files/names.h"
#include "tool_reporter.h"

namespace {

#ifdef _WIN32
constexpr char separator = '\\';
bool ends_with_separator(const std::string& dir) {
  const char last = dir.back();
  // After a bare "C:" an added separator would turn the drive's current folder into its root.
  return last == '\\' || last == '/' || last == ':';
}
#else
constexpr char separator = '/';
bool ends_with_separator(const std::string& dir) { return dir.back() == '/'; }
#endif

}  // namespace

std::string directory_prefix(const std::string& dir) {
  if (dir.empty()) return {};
  return ends_with_separator(dir) ? dir : dir + separator;
}

bool make_output_directory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = fs_path(dir);
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  // A second error_code keeps the reason from create_directories for the message below.
  std::error_code check;
  if (!ec && fs::is_directory(path, check)) return true;
  const std::string reason = ec ? trimmed_message(ec.message()) : std::string("a file of that name is in the way");
  print_error(concat({"cannot create ", quote_path(dir), ": ", reason}));
  return false;
}

std::string first_missing_folder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs_path(dir), missing;
  while (!path.empty() && !fs::exists(path, ec)) {
    missing = path;
    // A root is its own parent, so on a missing drive the loop would not end without this.
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path_text(missing);
}

void remove_created_folders(const std::string& dir, const std::string& top) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // remove takes only an empty folder, so the climb stops at the first that holds something. An
  // empty top matches nothing and would let it go on into folders that were there before.
  for (fs::path path = fs_path(dir); !path.empty(); path = path.parent_path()) {
    if (!fs::remove(path, ec) || path == fs_path(top) || path == path.parent_path()) break;
  }
}

std::string counted(int n, const char* one, const char* many) {
  return concat({std::to_string(n), " ", n == 1 ? one : many});
}

void print_open_failure(const std::string& path, int error_number) {
  const std::string refusal = input_refusal(path, InputUse::disc);
  print_error(refusal.empty() ? failure_message(Failure::open_archive, path, error_number) : refusal);
}

bool lock_output_folder(const std::string& dir, FolderLock& lock) {
  std::string note;
  const Outcome taken = lock.take(dir, note);
  if (!note.empty()) print_error(note);
  if (taken.ok()) return true;
  print_error(taken.message);
  return false;
}

void DeviceNameWarnings::written(const std::string& path, std::string_view name) {
  to_.written(path, name);
  const std::string file = path_text(fs_path(path).filename());
  std::string device_form;
  // insert comes last, so a path is remembered only once its warning is really due.
  if (to_.quiet || !renamed_from_device_name(file, name, device_form) || !warned_.insert(path).second) return;
  bar_.clear();
  print_error(concat({"warning: ", in_quotes(device_form), " is a device on Windows; the picture of ",
                      in_quotes(name), " is written as ", in_quotes(file)}));
}
