/*
 * Builds an archive from a manifest. pack_archive runs pack_into on a temporary file and renames
 * that at the end; pack_into parses the manifest, then has build_entry make each entry's bytes and
 * adds them in manifest order, holding one entry's at a time. Reasons travel up through why, and
 * pack_into puts the manifest's path and line, or the archive's path, in front.
 */
#include "encode/pack.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/types.h"
#include "encode/archive_write.h"
#include "encode/entry_build.h"
#include "encode/manifest.h"
#include "encode/repack.h"

namespace {

namespace fs = std::filesystem;

bool read_whole_file(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

// Builds the bytes of one entry; on failure `error` names the file at fault.
bool build_entry(const ManifestEntry& entry, const fs::path& folder, std::vector<std::uint8_t>& bytes,
                 std::string& error, const std::function<void(const std::string&)>& warn) {
  if (!entry.original.empty()) {
    if (!build_unpacked_entry(entry, folder, bytes, error, warn)) return false;
    if (bytes.size() > entry_buffer_bytes) {
      error = "entry '" + entry.name + "' takes " + std::to_string(bytes.size()) + " bytes, more than the " +
              std::to_string(entry_buffer_bytes) + " an entry may hold";
      return false;
    }
    return true;
  }
  std::vector<std::vector<std::uint8_t>> streams;
  for (const std::string& name : entry.files) {
    std::vector<std::uint8_t> file;
    // The / operator drops folder when name is absolute: with folder sets, icons/a.bmp becomes
    // sets/icons/a.bmp, while on POSIX /tmp/a.bmp stays as it is.
    if (!read_whole_file(folder / fs::path(name), file)) {
      error = name + ": cannot read the file";
      return false;
    }
    if (entry.form == EntryFormat::raw) {
      bytes = std::move(file);
      // A raw entry lists one file, as parse_manifest makes sure; neither form test below then
      // touches bytes.
      break;
    }
    std::vector<std::uint8_t> stream;
    std::string why;
    if (!build_piece(file, stream, why)) {
      error = name + ": " + why;
      return false;
    }
    streams.push_back(std::move(stream));
  }
  // front() needs a stream: parse_manifest lets a stream entry through only with exactly one file,
  // and the loop has either added its stream or returned.
  if (entry.form == EntryFormat::stream) bytes = std::move(streams.front());
  if (entry.form == EntryFormat::pack) bytes = build_pack(streams);
  // walk_archive calls an admitted record above this size damaged, so a larger entry could be
  // written but not read back.
  if (bytes.size() > entry_buffer_bytes) {
    error = "entry '" + entry.name + "' takes " + std::to_string(bytes.size()) + " bytes, more than the " +
            std::to_string(entry_buffer_bytes) + " an entry may hold";
    return false;
  }
  return true;
}

bool pack_into(const std::string& manifest_path, const std::string& out_path, const std::string& part_path,
               std::string& error, const std::function<void(const std::string&)>& warn) {
  std::vector<std::uint8_t> text;
  if (!read_whole_file(fs::path(manifest_path), text)) {
    error = manifest_path + ": cannot read the manifest";
    return false;
  }
  std::vector<ManifestEntry> entries;
  int line = 0;
  std::string why;
  if (!parse_manifest(std::string(text.begin(), text.end()), entries, line, why)) {
    error = manifest_path + ":" + std::to_string(line) + ": " + why;
    return false;
  }

  // Empty for a manifest named without a folder; relative file names then count from the current
  // directory.
  const fs::path folder = fs::path(manifest_path).parent_path();
  // A bad manifest line has already returned by now, before begin_archive is reached. archive is
  // destroyed on return, so before pack_archive renames or removes part_path.
  ArchiveOut archive;
  if (!begin_archive(archive, part_path, why)) {
    error = out_path + ": " + why;
    return false;
  }
  for (const ManifestEntry& entry : entries) {
    std::vector<std::uint8_t> bytes;
    const auto warn_line = [&](const std::string& text) {
      // Calling an empty std::function throws, so the test lets a caller pass no warn.
      if (warn) warn(manifest_path + ":" + std::to_string(entry.line) + ": " + text);
    };
    if (!build_entry(entry, folder, bytes, why, warn_line)) {
      error = manifest_path + ":" + std::to_string(entry.line) + ": " + why;
      return false;
    }
    if (!add_archive_entry(archive, entry.name, bytes, why)) {
      error = manifest_path + ":" + std::to_string(entry.line) + ": " + why;
      return false;
    }
  }
  if (!finish_archive(archive, why)) {
    error = out_path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace

// The archive is written beside its destination under a temporary name and
// takes the destination's name only once it is complete, so a failed run
// leaves no half-written archive and keeps an earlier one of the same name.
bool pack_archive(const std::string& manifest_path, const std::string& out_path, std::string& error,
                  const std::function<void(const std::string&)>& warn) {
  // In the destination's own folder, so that the rename need not cross file systems.
  const std::string part_path = out_path + ".part";
  bool done = false;
  try {
    done = pack_into(manifest_path, out_path, part_path, error, warn);
    if (done) {
      std::error_code ec;
      fs::rename(fs::path(part_path), fs::path(out_path), ec);
      if (ec) {  // some systems will not rename onto an existing file
        // The second rename overwrites ec, so its outcome alone decides below.
        fs::remove(fs::path(out_path), ec);
        fs::rename(fs::path(part_path), fs::path(out_path), ec);
      }
      if (ec) {
        error = out_path + ": cannot create the file (" + ec.message() + ")";
        done = false;
      }
    }
  } catch (const std::bad_alloc&) {
    error = manifest_path + ": out of memory";
  } catch (const std::exception& e) {
    error = manifest_path + ": " + e.what();
  } catch (...) {
    error = manifest_path + ": unexpected failure";
  }
  if (!done) {
    std::error_code ec;
    // With ec this does not throw over a file it cannot remove, and the result is dropped: there
    // may be no temporary file yet, and error already holds the reason.
    fs::remove(fs::path(part_path), ec);
  }
  return done;
}
