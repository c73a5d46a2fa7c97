#include "files/input_file.h"

#include <cerrno>

#include "common/text.h"
#include "platform/system.h"

namespace {

const char* kind_text(FileKind kind) {
  switch (kind) {
    case FileKind::regular: return "a file";
    case FileKind::directory: return "a folder";
    case FileKind::fifo: return "a FIFO";
    case FileKind::character_device: return "a character device";
    case FileKind::block_device: return "a block device";
    case FileKind::socket: return "a socket";
    case FileKind::other: break;
  }
  return "not a regular file";
}

bool taken(FileKind kind, InputUse use) {
  return kind == FileKind::regular || (kind == FileKind::block_device && use == InputUse::disc);
}

std::string refusal_text(const std::string& path, FileKind kind) {
  return quote_name(path) + ": " + kind_text(kind) + ", not a file";
}

}  // namespace

std::FILE* open_input(const std::string& path, InputUse use, std::string& refusal) {
  refusal.clear();
  FileKind kind = FileKind::other;
  std::FILE* f = open_for_reading(path, use == InputUse::disc, kind);
  if (!f && kind != FileKind::other && !taken(kind, use)) refusal = refusal_text(path, kind);
  if (!f && refusal.empty() && errno == ENXIO) {
    // A socket is refused by the open itself; its kind is then looked up.
    const int error_number = errno;
    refusal = input_refusal(path, use);
    errno = error_number;
  }
  return f;
}

std::string input_refusal(const std::string& path, InputUse use) {
  const FileKind kind = kind_of_path(path);
  if (kind == FileKind::other && !path_exists(path)) return {};
  return taken(kind, use) ? std::string() : refusal_text(path, kind);
}
