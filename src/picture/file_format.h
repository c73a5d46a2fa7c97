// How one output format turns a picture into the bytes of its file. The
// file itself (its name, creating it, checking every write, replacing an
// older file, the messages) is the pipeline's; a format only encodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/report.h"
#include "picture/picture.h"
#include "files/out_file.h"

struct FileFormat {
  virtual ~FileFormat() = default;
  // ".BMP", ".PIC", ...
  virtual std::string_view extension() const = 0;
  // Which message a file that cannot be created gets.
  virtual Failure create_failure(const Picture& picture) const { (void)picture; return Failure::create_file; }
  // Whether the encoder reads the piece's TIM bytes (a parallel pipeline then copies them).
  virtual bool reads_tim() const { return false; }
  // Whether the picture gets a file in this format: by default single
  // pictures and screens, but not the pieces that make up a screen.
  virtual bool has_file(const Picture& picture) const { return picture.place != PicturePlace::screen_piece; }
  // Writes the picture's file through `out`. `scratch` holds scratch_bytes
  // bytes that the call may use as it likes. False when the picture cannot
  // be encoded at all (a guard: the decoder hands on only pictures that fit).
  virtual bool encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const = 0;
  static constexpr std::size_t scratch_bytes = canvas_bytes;

  // The decoder's side of the format (see PictureSink).
  virtual bool widens_indexed_pictures() const { return false; }
  virtual void leave_on_canvas(const Picture& picture, std::uint8_t* canvas) const { (void)picture, (void)canvas; }
  virtual bool holds_empty_pictures() const { return true; }
};
