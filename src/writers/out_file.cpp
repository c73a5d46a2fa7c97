/*
 * Collects output in a buffer and holds back write errors until the end. The first error stays in
 * error_number, after which further bytes are dropped. out_close, valid only after a successful
 * out_create, reports it and removes the file.
 */
#include "writers/out_file.h"

#include <cerrno>
#include <cstring>

OutFile::~OutFile() {
  // Still open means out_close never ran, so the partial file goes.
  if (file) {
    std::fclose(file);
    std::remove(path.c_str());
  }
}

Status out_create(Workspace& ws, OutFile& out, const std::string& path, Failure create_failure) {
  out.path = path;
  out.used = 0;
  out.error_number = 0;
  errno = 0;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) {
    ws.reporter->failed(create_failure, path, errno);
    return Status::failed;
  }
  return Status::ok;
}

static void flush_buffer(OutFile& out) {
  if (out.used == 0) return;
  if (out.error_number == 0) {
    errno = 0;
    // errno may stay 0 on a short write; EIO keeps the failure from reading as none.
    if (std::fwrite(out.buffer, 1, out.used, out.file) != out.used) out.error_number = errno ? errno : EIO;
  }
  out.used = 0;
}

void out_write_slow(OutFile& out, const void* bytes, std::size_t count) {
  // Earlier bytes go first to keep file order.
  flush_buffer(out);
  if (count < sizeof out.buffer) {
    std::memcpy(out.buffer, bytes, count);
    out.used = count;
    return;
  }
  if (out.error_number == 0) {
    errno = 0;
    if (std::fwrite(bytes, 1, count, out.file) != count) out.error_number = errno ? errno : EIO;
  }
}

Status out_close(Workspace& ws, OutFile& out) {
  flush_buffer(out);
  errno = 0;
  if (std::fflush(out.file) != 0 && out.error_number == 0) out.error_number = errno ? errno : EIO;
  errno = 0;
  if (std::fclose(out.file) != 0 && out.error_number == 0) out.error_number = errno ? errno : EIO;
  // Null keeps the destructor from closing again and deleting the finished file.
  out.file = nullptr;
  if (out.error_number != 0) {
    std::remove(out.path.c_str());
    ws.reporter->failed(Failure::write_file, out.path, out.error_number);
    return Status::failed;
  }
  ++ws.pictures_written;
  ws.reporter->written(out.path);
  return Status::ok;
}
