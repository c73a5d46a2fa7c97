// bndtool inject ARCHIVE --into IMAGE (-o NEW_IMAGE | --in-place | --patch
// FILE): the archive written into a disc image in place of its MJ.BND (see
// disc/inject.h); one line on standard output says where. With --patch,
// the lines after it are what a team publishes beside the patch: the file
// it applies to, with its size and checksums, and the command that applies
// it.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/unicode.h"
#include "commands.h"
#include "diagnostics.h"
#include "output_folder.h"
#include "archive/archive.h"
#include "archive/looks_like.h"
#include "disc/inject.h"
#include "common/text.h"
#include "patch/checksums.h"

namespace {

// A file name for a command line that a player types, in sh or cmd: in
// double quotes unless it is letters, digits and . _ - alone.
std::string command_word(const std::string& name) {
  for (const char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return "\"" + name + "\"";
  return name;
}

// What a team publishes beside a patch.
std::string patch_notes(const InjectReport& report) {
  const std::string source = path_text(fs_path(report.source_file).filename());
  const std::string patch = path_text(fs_path(report.patch_file).filename());
  const std::string patched = patched_file_name(report.source_file);
  const PublishedChecksums& sums = report.source_sums;
  return concat({"The patch applies to ", quote_path(source), " (the data file of the image):\n",
                 "  size   ", grouped(report.source_size), " bytes\n",
                 "  CRC32  ", crc32_text(sums.crc32), "\n",
                 "  MD5    ", hex_digits(sums.md5.data(), sums.md5.size()), "\n",
                 "  SHA-1  ", hex_digits(sums.sha1.data(), sums.sha1.size()), "\n",
                 "Players apply it with: xdelta3 -d -s ", command_word(source), " ", command_word(patch), " ",
                 command_word(patched), "\n"});
}

}  // namespace

int run_inject(const ToolArguments& args) {
  InjectRequest request;
  request.archive = args.input;
  request.image = args.into;
  request.output = args.output;
  request.in_place = args.in_place;
  request.force = args.force;
  request.inside_path = args.inside_path;
  request.patch = args.patch;
  request.checksum = !args.no_checksum;
  request.relocate = args.relocate;
  request.growth = [](const std::vector<std::uint8_t>& was, const std::vector<std::uint8_t>& now) {
    std::string text;
    for (const EntryGrowth& g : entries_that_grew(was, now)) {
      const std::uint32_t more = g.sectors_now - g.sectors_before;
      text += concat({text.empty() ? "" : ", ", quote_name(g.name), " by ", grouped(more),
                      more == 1 ? " sector" : " sectors"});
    }
    return text.empty() ? text : "the entries that grew: " + text;
  };
  // The evidence the other commands ask of an archive: a damaged one is
  // taken, as they read one, but zeros, a disc image or another file are
  // not put into the image.
  request.check = [](const std::vector<std::uint8_t>& archive) {
    if (std::string fault = archive_shape_fault(archive.data(), archive.size()); !fault.empty()) return fault;
    MemorySource bytes(archive.data(), archive.size());
    const Outcome evidence = looks_like_archive(bytes, ArchiveEvidence::entries);
    return evidence.ok() ? std::string() : evidence.message;
  };
  request.largest_archive = largest_archive_bytes;
  request.largest_archive_is = "an entry of the largest size, " + grouped(0xFFFFFF) + " bytes, at the last sector, " +
                               grouped(0xFFFF);
  // One run at a time where the new image goes: a lock of its own in that
  // folder (never the image, whose name the run's rename gives a new file).
  // A folder of the new image that is missing is created, as extract
  // creates its own, and taken away again when the run writes nothing.
  const std::string target = args.in_place ? args.into : !args.patch.empty() ? args.patch : args.output;
  const std::string folder = path_text(fs_path(target).parent_path());
  const std::string created = folder.empty() ? std::string() : first_missing_folder(folder);
  if (!created.empty() && !make_output_directory(folder)) return 1;
  FolderLock lock;
  const auto give_up = [&] {
    lock.release();
    if (!created.empty()) remove_created_folders(folder, created);
    return 1;
  };
  if (!lock_output_folder(folder.empty() ? "." : folder, lock)) return give_up();
  InjectReport report;
  if (const Outcome injected = inject_archive(request, report); !injected.ok()) {
    print_error(injected.message);
    return give_up();
  }
  if (report.relocated)
    print_error(concat({"warning: ", shown_path(report.file_path), " moved from sector ",
                        grouped(report.old_first_sector), " to ", grouped(report.first_sector),
                        ", after the data track's last sector: a game that reads this file at a fixed sector "
                        "instead of through the file system will not find it moved"}));
  for (const std::string& warning : report.warnings) print_error(concat({"warning: ", warning}));
  if (!args.quiet) {
    const std::string written = report.patch_file.empty()
                                    ? " of " + quote_path(report.cue_file.empty() ? report.data_file : report.cue_file)
                                    : " of " + quote_path(report.source_file) + " in the patch " +
                                          quote_path(report.patch_file);
    const std::string room = report.relocated ? concat({" sectors, relocated from sector ",
                                                        grouped(report.old_first_sector), "; the image grows by ",
                                                        grouped(report.added_sectors)})
                                              : concat({" sectors of ", grouped(report.room_sectors)});
    std::string text =
        concat({quote_path(args.input), " (", grouped(report.new_size), " bytes, ", grouped(report.written_sectors),
                room, ") written as ", shown_path(report.file_path), " at sector ", grouped(report.first_sector),
                written, "\n"});
    for (const std::string& note : report.notes) text += concat({"  ", note, "\n"});
    if (!report.patch_file.empty()) text += patch_notes(report);
    if (!report.patch_file.empty() && !report.cue_file.empty())
      text += concat({"Publish both ", quote_path(report.patch_file), " and the new cue sheet ",
                      quote_path(report.cue_file), ", which names ", quote_path(patched_file_name(report.source_file)),
                      ": the tracks behind the data track moved\n"});
    write_text(stdout, text);
  }
  return finish_standard_output() ? 0 : 1;
}
