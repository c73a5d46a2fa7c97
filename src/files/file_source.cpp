#include <cerrno>
#include <cstdio>

#include "files/byte_source.h"
#include "files/input_file.h"

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* f) : file_(f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) == 0) length_ = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) == 0) length_ = static_cast<long long>(ftello(f));
#endif
  }
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    errno = 0;
    // The file position is kept: a read that continues where the last one
    // ended needs no seek.
    if (offset != position_) {
#ifdef _WIN32
      if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) != 0) return lost();
#else
      if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return lost();
#endif
      position_ = offset;
    }
    if (count == 0) return true;
    const std::size_t got = std::fread(into, 1, count, file_);
    position_ += got;
    if (got == count) return true;
    std::clearerr(file_);
    return false;
  }

  long long length() const override { return length_; }

 private:
  bool lost() {
    position_ = ~std::uint64_t{0};
    return false;
  }
  std::FILE* file_;
  long long length_ = -1;
  std::uint64_t position_ = ~std::uint64_t{0};  // unknown until the first seek
};

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const std::string& path) {
  // A disc image may be a drive's block device; a FIFO or another device is
  // refused before anything waits on it.
  errno = 0;
  std::string refusal;
  std::FILE* f = open_input(path, InputUse::disc, refusal);
  if (!f) return nullptr;
  return std::make_unique<FileSource>(f);
}
