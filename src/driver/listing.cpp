#include "driver/listing.h"

#include <cerrno>
#include <cstdio>

#include "common/bytes.h"
#include "decode/entry.h"
#include "decode/layouts.h"
#include "decode/n2.h"
#include "driver/archive.h"
#include "writers/names.h"

namespace {

constexpr std::uint8_t tim_16bit = 2;
constexpr std::uint8_t tim_8bit = 9;

struct Archive {
  std::FILE* file = nullptr;
  ~Archive() {
    if (file) std::fclose(file);
  }
};

long long file_length(std::FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
  return _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return static_cast<long long>(ftello(f));
#endif
}

bool read_at(std::FILE* f, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  // Sector offsets reach at most 65,536 x 2048 = 2^27 bytes: a long holds them everywhere.
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return count == 0 || std::fread(into, 1, count, f) == count;
}

// The limits the extraction's walk holds an admitted entry to: its head at
// least, no more than entry_buffer, and wholly inside the file.
bool entry_fits(const DirectoryRecord& record, std::uint64_t start, long long length) {
  return record.size >= entry_head_bytes && record.size <= entry_buffer_bytes &&
         (length < 0 || start + record.size <= static_cast<std::uint64_t>(length));
}

// A 16-bit piece: its size, and whether its pixels fit piece_buffer and its
// placement fits the canvas (place_piece decides, on the scratch canvas).
void describe_16bit(Workspace& ws, LayoutKind kind, PieceListing& piece) {
  const std::uint8_t* tim = ws.piece_buffer;
  piece.width = read_le16(tim, 16);
  piece.height = read_le16(tim, 18);
  if (20 + std::int64_t{piece.width} * piece.height * 2 > static_cast<std::int64_t>(piece_buffer_bytes)) {
    piece.damaged = true;
    return;
  }
  ws.image_width = piece.width;
  ws.image_height = piece.height;
  if (!place_piece(ws, kind, piece.index)) piece.damaged = true;
}

// An 8-bit piece: the colour table and the image block must lie inside
// piece_buffer, and the picture on the canvas as its writer widens it.
void describe_8bit(Workspace& ws, int pic_mode, PieceListing& piece) {
  const std::uint8_t* tim = ws.piece_buffer;
  const std::uint64_t table_block = read_le32(tim, 8);
  const std::uint32_t colours = read_le16(tim, 16);
  const std::uint64_t b = 8 + table_block;
  if (colours > palette_entries || b + 12 > piece_buffer_bytes) {
    piece.damaged = true;
    return;
  }
  piece.width = 2 * read_le16(tim, static_cast<std::size_t>(b + 8));
  piece.height = read_le16(tim, static_cast<std::size_t>(b + 10));
  const std::uint64_t pixels = std::uint64_t(piece.width) * std::uint64_t(piece.height);
  const std::uint64_t canvas_need = pic_mode & 1 ? 2 * pixels : pixels;
  if (b + 12 + pixels > piece_buffer_bytes || canvas_need > canvas_bytes) piece.damaged = true;
}

// The pieces of the entry loaded in entry_buffer, in the order and with the
// indexes of decode_entry, and the files it would write.
void describe_entry(Workspace& ws, int pic_mode, RecordListing& row) {
  const std::string_view extension = pic_mode & 1 ? ".PIC" : ".BMP";
  row.kind = choose_kind(row.name, ws.entry_buffer);
  const LayoutKind kind = row.kind;

  int index = 0;
  std::size_t cursor = kind == -1 ? 0 : read_le24(ws.entry_buffer, 8);
  for (;;) {
    std::int32_t offset = 0;
    if (kind != -1) {
      if (cursor + 4 > ws.entry_size) {  // the piece table runs off the entry
        row.damaged = true;
        break;
      }
      offset = static_cast<std::int32_t>(read_le24(ws.entry_buffer, cursor));
      cursor += 4;
    }
    const std::int32_t produced = n2_decompress(ws, offset);
    if (produced == n2_no_stream) break;
    if (produced == n2_damaged) {
      row.damaged = true;
      break;
    }

    PieceListing piece;
    piece.flags = ws.piece_buffer[4];
    if (piece.flags == tim_16bit) {
      piece.type = PieceType::bits16;
      piece.index = index++;
      describe_16bit(ws, kind, piece);
      if (!piece.damaged && kind <= 0) piece.file = output_path(ws, row.name, piece.index, extension);
    } else if (piece.flags == tim_8bit) {
      piece.type = PieceType::bits8;
      piece.index = index++;
      describe_8bit(ws, pic_mode, piece);
      if (!piece.damaged) piece.file = output_path(ws, row.name, piece.index, extension);
    }
    if (!piece.file.empty()) row.files.push_back(piece.file);
    const bool stop = piece.damaged;
    row.pieces.push_back(std::move(piece));
    if (stop) {
      row.damaged = true;
      break;
    }
    if (kind == -1) break;
  }

  // A composite screen is written after the walk, damaged or not.
  if (kind >= first_kind && kind <= last_kind) row.files.push_back(output_path(ws, row.name, -1, extension));
}

}  // namespace

const char* form_text(RecordForm form) {
  switch (form) {
    case RecordForm::pack: return "pack";
    case RecordForm::stream: return "stream";
    case RecordForm::damaged: return "damaged";
    case RecordForm::not_admitted: break;
  }
  return "not admitted";
}

const char* piece_type_text(PieceType type) {
  switch (type) {
    case PieceType::bits16: return "16-bit";
    case PieceType::bits8: return "8-bit";
    case PieceType::other: break;
  }
  return "other";
}

Status list_archive(const std::string& archive_path, int pic_mode, Workspace& ws, std::vector<RecordListing>& records) {
  records.clear();
  Archive archive;
  errno = 0;
  archive.file = std::fopen(archive_path.c_str(), "rb");
  if (!archive.file) {
    ws.reporter->failed(Failure::open_archive, archive_path, errno);
    return Status::failed;
  }
  if (!allocate_buffers(ws)) {
    ws.reporter->failed(Failure::out_of_memory, {}, ENOMEM);
    return Status::failed;
  }
  const long long length = file_length(archive.file);

  errno = 0;
  if (!read_at(archive.file, 0, ws.entry_buffer, header_bytes) ||
      !read_at(archive.file, sector_offset(directory_sector(ws.entry_buffer)), ws.directory_buffer,
               directory_buffer_bytes)) {
    const int error_number = errno;
    release_buffers(ws);
    ws.reporter->failed(Failure::read_archive, archive_path, error_number);
    return Status::failed;
  }

  records.reserve(directory_records);
  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord record = read_directory_record(ws.directory_buffer, k);
    RecordListing row;
    row.number = k;
    row.name = entry_name(record);
    row.size = record.size;
    row.sector = record.sector;
    const std::uint64_t start = sector_offset(record.sector);

    const bool head_read = read_at(archive.file, start, ws.entry_buffer, entry_head_bytes);
    ws.reporter->progress(k, k * 100 / 506, row.name);
    const EntryForm form = head_read ? admit_entry(ws.entry_buffer) : EntryForm::not_admitted;
    if (!head_read) {
      row.form = RecordForm::damaged;
    } else if (form == EntryForm::not_admitted) {
      row.form = RecordForm::not_admitted;
    } else if (!entry_fits(record, start, length) ||
               !read_at(archive.file, start + entry_head_bytes, ws.entry_buffer + entry_head_bytes,
                        record.size - entry_head_bytes)) {
      row.form = RecordForm::damaged;
    } else {
      row.form = form == EntryForm::pack ? RecordForm::pack : RecordForm::stream;
      ws.entry_size = record.size;
      describe_entry(ws, pic_mode, row);
    }
    if (row.form == RecordForm::damaged) row.damaged = true;
    if (row.damaged) report_damaged(ws, row.name);
    records.push_back(std::move(row));
  }

  ws.reporter->completed();
  release_buffers(ws);
  return ws.damaged_entries > 0 ? Status::damaged : Status::ok;
}
