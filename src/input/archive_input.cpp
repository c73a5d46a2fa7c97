/*
 * Turns a user's path into one readable archive source, trying the possible containers in a fixed
 * order. A folder is first replaced by the MJ.BND in it; then come the CHD test, the .cue
 * extension, detection of a raw image and last the loose archive. The three image routes meet in
 * archive_in_image, which searches the ISO file system, checks that the file's sectors lie inside
 * the data track and opens that extent. The source is set last on both routes, so a failure leaves
 * it null.
 */
#include "input/archive_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/bytes.h"
#include "common/paths.h"
#include "archive/looks_like.h"
#include "chd/chd_input.h"
#include "disc/disc_reader.h"
#include "disc/iso9660.h"
#include "platform/unicode.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

constexpr char not_archive[] = "not an MJ.BND archive or a CD image: ";

// Lower-cased and with its dot, so "GAME.CUE" gives ".cue".
std::string extension_of(const std::string& path) { return ascii_lower(path_text(fs_path(path).extension())); }

bool image_extension(const std::string& ext) { return ext == ".iso" || ext == ".bin" || ext == ".img"; }

// The MJ.BND in a folder: that exact name, else one that differs in case.
std::string archive_in_folder(const std::string& folder) {
  std::error_code ec;
  const fs::path exact = fs_path(folder) / archive_file_name;
  if (fs::is_regular_file(exact, ec)) return path_text(exact);
  // Reached on file systems that tell case apart, or when the exact name is no regular file. The
  // first match in list_folder's order wins; a folder that cannot be listed gives the same empty
  // result as one without a match.
  std::vector<std::string> names;
  if (!list_folder(folder, names)) return {};
  for (const std::string& name : names)
    if (ascii_lower(name) == ascii_lower(archive_file_name)) return path_text(fs_path(folder) / fs_path(name));
  return {};
}


}  // namespace

// `path` must not refer to in.path: the first statement resets `in`, which would empty the name
// before it is used.
Outcome archive_in_image(const std::string& path, std::unique_ptr<ByteSource> file, const DataTrackLayout& layout,
                         const std::string& inside_path, ArchiveInput& in, const ChdData* chd, ChdCheck check) {
  in = ArchiveInput{};
  in.path = path;
  const std::string image = quote_path(path);
  auto disc = std::make_shared<DiscReader>(std::move(file), layout);
  IsoSearch found;
  if (Outcome searched = search_iso(*disc, layout.first_lba, archive_file_name, inside_path, found); !searched.ok()) {
    // A search can fail because a CHD read failed underneath it. The reader's own message then
    // names the cause and is preferred; other images get the search's message.
    const Outcome read = chd ? chd->last_read() : Outcome{};
    return Outcome::failure(image + ": " + (read.ok() ? searched.message : read.message));
  }
  if (found.matches.empty()) {
    if (!inside_path.empty()) return Outcome::failure("no " + quote_path(inside_path) + " in " + image);
    return Outcome::failure(std::string("no ") + archive_file_name + " in " + image + "; " +
                            (found.root_names.empty() ? std::string("its root folder is empty")
                                                      : "its root folder holds " + listed(found.root_names, 40)));
  }
  if (found.matches.size() > 1) {
    std::vector<std::string> paths;
    for (const IsoEntry& e : found.matches) paths.push_back(shown_cut(e.path));
    in.several = true;
    return Outcome::failure((found.matches.size() == 2 ? std::string("two") : std::to_string(found.matches.size())) +
                            " files named " + archive_file_name + " in " + image + ": " + listed(paths, 10));
  }
  const IsoEntry& archive = found.matches.front();
  if (archive.interleaved)
    return Outcome::failure(quote_path(archive.path) + " in " + image +
                            " is stored interleaved, not as one run of sectors");
  const std::uint64_t sectors = sectors_for(archive.size);
  // The last sector, inclusive: 3 sectors from sector 100 end at 102. An empty file counts as
  // ending where it starts, since 0 - 1 would wrap. The sum is 64-bit, so a huge start sector
  // cannot wrap round and pass the end test below.
  const std::uint64_t last = archive.sector + (sectors ? sectors - 1 : 0);
  if (archive.sector < layout.first_lba)
    return Outcome::failure(image + ": the directory record of " + quote_path(archive.path) +
                            " points before the data track (sector " + grouped(archive.sector) + ")");
  // end_sector() is one past the last sector: with an end of 500, sector 499 is accepted and 500
  // refused, and the message names 499.
  if (last >= disc->end_sector())
    return Outcome::failure(image + ": the image ends at sector " + grouped(disc->end_sector() - 1) + "; " +
                            printable(archive.path) + " needs sectors up to " + grouped(last));
  in.description = printable(archive.path) + " in " + printable(path) + ": " +
                   (layout.track ? "track " + std::to_string(layout.track) + ", " : std::string()) + "sector " +
                   grouped(archive.sector) + ", " + grouped(archive.size) + " bytes";
  in.sector = archive.sector;
  if (chd) {
    // The extent has to be registered before check_extent can be called, here or later through
    // check_rest.
    Outcome sound = chd->watch_extent(archive.sector, archive.size);
    if (sound.ok() && check == ChdCheck::before_reading) sound = chd->check_extent();
    if (!sound.ok()) return Outcome::failure(image + ": " + sound.message);
    // The lambda holds its own copies of the name and of check_extent. It runs after
    // open_archive_input has returned, when the ChdData that `chd` points to is gone, so capturing
    // the pointer would leave it dangling.
    if (check == ChdCheck::as_read)
      in.check_rest = [image, check_extent = chd->check_extent] {
        Outcome rest = check_extent();
        return rest.ok() ? rest : Outcome::failure(image + ": " + rest.message);
      };
  }
  in.source = open_extent_source(disc, archive.sector, archive.size);
  return {};
}

Outcome open_archive_input(const std::string& path, const std::string& inside_path, ArchiveInput& in, int jobs,
                           ChdCheck check, ArchiveEvidence evidence) {
  in = ArchiveInput{};
  in.path = path;
  std::error_code ec;
  if (!path.empty() && fs::is_directory(fs_path(path), ec)) {
    // The file found takes the folder's place and passes through the same tests below as a path
    // given directly.
    in.path = archive_in_folder(path);
    if (in.path.empty())
      return Outcome::failure(std::string("no ") + archive_file_name + " in the folder " + quote_path(path));
  }

  if (is_chd_file(in.path)) {
    ChdData chd;
    if (Outcome opened = open_chd_data(in.path, jobs, chd); !opened.ok())
      return Outcome::failure(quote_path(in.path) + ": " + opened.message);
    // A copy, because archive_in_image clears `in` before it reads its path argument. The .cue and
    // raw image branches copy for the same reason.
    const std::string image = in.path;
    // `frames` is moved out while &chd is still passed along, so archive_in_image may use the
    // other members of ChdData but not that one.
    return archive_in_image(image, std::move(chd.frames), chd.layout, inside_path, in, &chd, check);
  }

  if (extension_of(in.path) == ".cue") {
    DataTrackLayout layout;
    if (Outcome placed = cue_image_layout(in.path, layout); !placed.ok()) return placed;
    std::unique_ptr<ByteSource> file = open_file_source(layout.file);
    if (!file) return Outcome::failure("cannot open " + quote_path(layout.file) + ": " + std::strerror(errno));
    const std::string image = in.path;
    return archive_in_image(image, std::move(file), layout, inside_path, in);
  }

  std::unique_ptr<ByteSource> file = open_file_source(in.path);
  if (!file) return {};  // the caller's own "cannot open" message
  DataTrackLayout layout;
  // Tried whatever the extension is, so an image under an unusual name can still be opened as a
  // disc. A failure is no error yet: its message is kept for files whose extension claims an
  // image.
  const Outcome detected = detect_image_layout(*file, in.path, layout);
  if (detected.ok()) {
    const std::string image = in.path;
    return archive_in_image(image, std::move(file), layout, inside_path, in);
  }

  // A path inside the image was asked for, so a loose file is refused even if it is an archive,
  // instead of the request being ignored.
  if (!inside_path.empty())
    return Outcome::failure(quote_path(in.path) + " is not a disc image, so there is no " + quote_path(inside_path) +
                            " in it");
  // For these extensions the reason detection failed says more than the archive test would, so
  // looks_like_archive is not run on them.
  if (image_extension(extension_of(in.path)))
    return Outcome::failure(quote_path(in.path) + ": " + not_archive + detected.message);
  if (Outcome shape = looks_like_archive(*file, evidence); !shape.ok())
    return Outcome::failure(quote_path(in.path) + ": " + not_archive + "no ISO 9660 volume descriptor at sector 16, and " +
                            shape.message);
  in.source = std::move(file);
  return {};
}
