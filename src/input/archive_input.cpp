#include "input/archive_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/bytes.h"
#include "archive/archive.h"
#include "chd/chd_input.h"
#include "disc/disc_reader.h"
#include "disc/iso9660.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

constexpr char not_archive[] = "not an MJ.BND archive or a CD image: ";

std::string extension_of(const std::string& path) { return ascii_lower(fs::path(path).extension().string()); }

bool image_extension(const std::string& ext) { return ext == ".iso" || ext == ".bin" || ext == ".img"; }

// The MJ.BND in a folder: that exact name, else one that differs in case.
std::string archive_in_folder(const std::string& folder) {
  std::error_code ec;
  const fs::path exact = fs::path(folder) / archive_file_name;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (ascii_lower(it->path().filename().string()) == ascii_lower(archive_file_name)) return it->path().string();
  return {};
}

// Why a file that is no disc image is no archive either; empty when its
// header and directory are where an archive has them.
std::string not_archive_reason(ByteSource& file) {
  const long long length = file.length();
  if (length < 0) return {};
  const std::uint64_t size = static_cast<std::uint64_t>(length);
  if (size < header_bytes)
    return "no ISO 9660 volume descriptor at sector 16, and at " + grouped(size) + (size == 1 ? " byte" : " bytes") +
           " it is shorter than an archive's header (" + std::to_string(header_bytes) + " bytes)";
  std::uint8_t header[header_bytes];
  if (!file.read(0, header, sizeof header)) return {};
  const std::uint64_t directory = sector_offset(directory_sector(header));
  const std::uint64_t directory_end = directory + directory_records * record_bytes;
  if (directory_end <= size) return {};
  return "no ISO 9660 volume descriptor at sector 16, and the directory its header points at (bytes " +
         grouped(directory) + " to " + grouped(directory_end - 1) + ") lies beyond the end of the file (" +
         grouped(size) + " bytes)";
}

std::string listed(const std::vector<std::string>& names, std::size_t most) {
  std::string out;
  const std::size_t shown = std::min(names.size(), most);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
    out += names[i];
  }
  if (shown < names.size()) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

}  // namespace

ArchiveInput archive_in_image(const std::string& path, std::unique_ptr<ByteSource> file, const DataTrackLayout& layout,
                              const std::string& inside_path, const ChdData* chd, bool check_as_read) {
  ArchiveInput in;
  in.path = path;
  const std::string image = quote_name(path);
  auto disc = std::make_shared<DiscReader>(std::move(file), layout);
  IsoSearch found;
  std::string why;
  if (!search_iso(*disc, layout.first_lba, archive_file_name, inside_path, found, why)) {
    in.error = image + ": " + (chd && !chd->read_error().empty() ? chd->read_error() : why);
    return in;
  }
  if (found.matches.empty()) {
    if (!inside_path.empty()) {
      in.error = "no " + quote_name(inside_path) + " in " + image;
    } else {
      in.error = std::string("no ") + archive_file_name + " in " + image + "; " +
                 (found.root_names.empty() ? std::string("its root folder is empty")
                                           : "its root folder holds " + listed(found.root_names, 40));
    }
    return in;
  }
  if (found.matches.size() > 1) {
    std::vector<std::string> paths;
    for (const IsoEntry& e : found.matches) paths.push_back(e.path);
    in.error = (found.matches.size() == 2 ? std::string("two") : std::to_string(found.matches.size())) +
               " files named " + archive_file_name + " in " + image + ": " + listed(paths, paths.size());
    in.several = true;
    return in;
  }
  const IsoEntry& archive = found.matches.front();
  if (archive.interleaved) {
    in.error = quote_name(archive.path) + " in " + image + " is stored interleaved, not as one run of sectors";
    return in;
  }
  const std::uint64_t sectors = sectors_for(archive.size);
  const std::uint64_t last = archive.sector + (sectors ? sectors - 1 : 0);
  if (archive.sector < layout.first_lba) {
    in.error = image + ": the directory record of " + quote_name(archive.path) + " points before the data track (sector " +
               grouped(archive.sector) + ")";
    return in;
  }
  if (last >= disc->end_sector()) {
    in.error = image + ": the image ends at sector " + grouped(disc->end_sector() - 1) + "; " + printable(archive.path) +
               " needs sectors up to " + grouped(last);
    return in;
  }
  in.description = printable(archive.path) + " in " + printable(path) + ": " +
                   (layout.track ? "track " + std::to_string(layout.track) + ", " : std::string()) + "sector " +
                   grouped(archive.sector) + ", " + grouped(archive.size) + " bytes";
  in.sector = archive.sector;
  if (chd) {
    std::string broken = chd->watch_extent(archive.sector, archive.size);
    if (broken.empty() && !check_as_read) broken = chd->check_extent();
    if (!broken.empty()) {
      in.error = image + ": " + broken;
      return in;
    }
    if (check_as_read)
      in.check_rest = [image, check = chd->check_extent] {
        const std::string why = check();
        return why.empty() ? why : image + ": " + why;
      };
  }
  in.source = open_extent_source(disc, archive.sector, archive.size);
  return in;
}

ArchiveInput open_archive_input(const std::string& path, const std::string& inside_path, int jobs,
                                bool check_as_read) {
  ArchiveInput in;
  in.path = path;
  std::error_code ec;
  if (!path.empty() && fs::is_directory(path, ec)) {
    in.path = archive_in_folder(path);
    if (in.path.empty()) {
      in.error = std::string("no ") + archive_file_name + " in the folder " + quote_name(path);
      return in;
    }
  }

  if (is_chd_file(in.path)) {
    ChdData chd;
    if (!open_chd_data(in.path, jobs, chd, in.error)) {
      in.error = quote_name(in.path) + ": " + in.error;
      return in;
    }
    return archive_in_image(in.path, std::move(chd.frames), chd.layout, inside_path, &chd, check_as_read);
  }

  if (extension_of(in.path) == ".cue") {
    DataTrackLayout layout;
    if (!cue_image_layout(in.path, layout, in.error)) return in;
    std::unique_ptr<ByteSource> file = open_file_source(layout.file);
    if (!file) {
      in.error = "cannot open " + quote_name(layout.file) + ": " + std::strerror(errno);
      return in;
    }
    return archive_in_image(in.path, std::move(file), layout, inside_path);
  }

  std::unique_ptr<ByteSource> file = open_file_source(in.path);
  if (!file) return in;  // the caller's own "cannot open" message
  DataTrackLayout layout;
  std::string reason;
  if (detect_image_layout(*file, in.path, layout, reason)) return archive_in_image(in.path, std::move(file), layout, inside_path);

  if (!inside_path.empty()) {
    in.error = quote_name(in.path) + " is not a disc image, so there is no " + quote_name(inside_path) + " in it";
    return in;
  }
  if (image_extension(extension_of(in.path))) {
    in.error = quote_name(in.path) + ": " + not_archive + reason;
    return in;
  }
  const std::string why = not_archive_reason(*file);
  if (!why.empty()) {
    in.error = quote_name(in.path) + ": " + not_archive + why;
    return in;
  }
  in.source = std::move(file);
  return in;
}
