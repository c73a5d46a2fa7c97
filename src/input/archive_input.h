// What the front ends take as "the archive": a loose MJ.BND, a folder that
// holds one, or a disc image that holds one (a .cue sheet with its files, a
// raw .bin/.img without a cue, an .iso, a CHD image), opened as one byte source.
//
// A loose file is the archive unless it is a disc image. It is told apart
// from a file that is neither by the one thing every archive has: a header
// (32 bytes) whose directory field points at a directory (507 records of
// 24 bytes) inside the file. Any file that passes is read as an archive, so
// an archive, damaged or not, gives the messages it always gave.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "files/byte_source.h"

struct ArchiveInput {
  // The archive's bytes. Null with an empty `error` when the file cannot be
  // opened: the caller then opens `path` as a plain archive, and reports its
  // failure the way it always has.
  std::unique_ptr<ByteSource> source;
  std::string path;         // names the archive in the walk's messages: the file given, or the folder's MJ.BND
  std::string description;  // where an image holds it, "MJ.BND in game.cue: track 1, sector 24,512,
                            // 69,812,224 bytes"; empty for a loose archive
  std::uint32_t sector = 0;  // the image's sector where the archive begins
  std::string error;        // bad input: the whole message, one line without the program's name
  bool several = false;     // the error names several files that could be the archive
  // Set when the archive's bytes are checked only as they are read (a CHD
  // image opened with `check_as_read`): to be called once the walk is over,
  // before anything made from the bytes is kept. It checks what no read
  // has checked yet and says whether the whole archive was sound: empty
  // when it was, else the whole message, the one the check before reading
  // gives. A read that met a broken hunk has failed (the walk took it for a
  // damaged entry). Only while `source` lives.
  std::function<std::string()> check_rest;
};

// Opens `path`. `inside_path`, when not empty, names the file inside a disc
// image ("DATA/MJ.BND"; folders parted by '/' or '\', matched without case
// and without ";1"); without it the image's one file named MJ.BND, in any
// folder, is taken. `jobs` threads decompress a CHD image (0: one per
// processor). A CHD image's hunks under the archive are all decompressed
// and checked before the source is handed out, unless `check_as_read`:
// then each is checked when a read decompresses it, and `check_rest` does
// the rest (one pass over the image instead of two).
ArchiveInput open_archive_input(const std::string& path, const std::string& inside_path, int jobs = 0,
                                bool check_as_read = false);

// The archive in a disc image that is already open: `file` holds its data
// track as `layout` says (see disc_reader.h); `path` names the image. A CHD
// image (`chd`, see chd_input.h) has the archive's sectors checked before
// they are handed out, or as they are read (`check_as_read`, as above), and
// names what broke when a read fails.
struct DataTrackLayout;
struct ChdData;
ArchiveInput archive_in_image(const std::string& path, std::unique_ptr<ByteSource> file, const DataTrackLayout& layout,
                              const std::string& inside_path, const ChdData* chd = nullptr, bool check_as_read = false);

// The archive's file name, looked for in folders and in disc images.
inline constexpr char archive_file_name[] = "MJ.BND";
