// What the front ends take as "the archive": a loose MJ.BND, a folder that
// holds one, or a disc image that holds one (a .cue sheet with its files, a
// raw .bin/.img without a cue, an .iso, a CHD image), opened as one byte source.
//
// A loose file is the archive unless it is a disc image. It is told apart
// from a file that is neither by what every archive shows
// (archive/looks_like.h): at the least a header (32 bytes) whose directory
// field points at a directory (507 records of 24 bytes) inside the file,
// and, where the caller asks for it, an admitted entry in the file or a
// directory of names. Any file that passes is read as an archive, so an
// archive, damaged or not, gives the messages it always gave.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/looks_like.h"
#include "common/report.h"
#include "files/byte_source.h"

struct ArchiveInput {
  // The archive's bytes. Null, the opening having gone well, when the file
  // cannot be opened: the caller then opens `path` as a plain archive, and
  // reports its failure the way it always has.
  std::unique_ptr<ByteSource> source;
  std::string path;         // names the archive in the walk's messages: the file given, or the folder's MJ.BND
  std::string description;  // where an image holds it, "MJ.BND in game.cue: track 1, sector 24,512,
                            // 69,812,224 bytes"; empty for a loose archive
  std::uint32_t sector = 0;  // the image's sector where the archive begins
  // Set beside a failed opening (the Outcome that open_archive_input
  // returns holds the message) when that message names several files that
  // could be the archive: a front end may add how to choose one.
  bool several = false;
  // Set when the archive's bytes are checked only as they are read (a CHD
  // image opened with ChdCheck::as_read): to be called once the walk is
  // over, before anything made from the bytes is kept. It checks what no
  // read has checked yet and says whether the whole archive was sound: a
  // failure has the message that the check before reading gives. A read
  // that met a broken hunk has failed (the walk took it for a damaged
  // entry). Only while `source` lives.
  std::function<Outcome()> check_rest;
};

// When a CHD image's hunks under the archive are decompressed and checked:
// all of them before the source is handed out, or each when a read
// decompresses it, `check_rest` doing the rest (one pass over the image
// instead of two).
enum class ChdCheck { before_reading, as_read };

// Opens `path` into `input`. `inside_path`, when not empty, names the file inside a disc
// image ("DATA/MJ.BND"; folders parted by '/' or '\', matched without case
// and without ";1"); without it the image's one file named MJ.BND, in any
// folder, is taken. `jobs` threads decompress a CHD image (0: one per
// processor), whose hunks are checked as `check` says; a loose file must
// show `evidence` of being an archive. A failure is bad input: its message
// is the whole message, one line without the program's name.
Outcome open_archive_input(const std::string& path, const std::string& inside_path, ArchiveInput& input, int jobs = 0,
                           ChdCheck check = ChdCheck::before_reading,
                           ArchiveEvidence evidence = ArchiveEvidence::directory);

// The archive in a disc image that is already open: `file` holds its data
// track as `layout` says (see disc_reader.h); `path` names the image. A CHD
// image (`chd`, see chd_input.h) has the archive's sectors checked as
// `check` says, and names what broke when a read fails.
struct DataTrackLayout;
struct ChdData;
Outcome archive_in_image(const std::string& path, std::unique_ptr<ByteSource> file, const DataTrackLayout& layout,
                         const std::string& inside_path, ArchiveInput& input, const ChdData* chd = nullptr,
                         ChdCheck check = ChdCheck::before_reading);

// The archive's file name, looked for in folders and in disc images.
inline constexpr char archive_file_name[] = "MJ.BND";
