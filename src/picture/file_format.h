// How one output format turns a picture into the bytes of its file. The
// file itself (its name, creating it, checking every write, replacing an
// older file, the messages) is the pipeline's; a format only encodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

  // Whether a picture of no pixels (width or height 0) can be a file of
  // this format. Where it cannot (PNG), such a picture gets no file and a
  // warning (no_file_text); the decoder never hears of it, so that every
  // format decodes the same pictures and the same damage.
  virtual bool holds_empty_pictures() const { return true; }
  bool holds(const Picture& picture) const { return holds_empty_pictures() || picture.pixel_count() != 0; }
  // The warning of a picture that has_file() but that the format cannot
  // hold, after the entry's name: "picture 0 is 0 x 46: no PNG file for it".
  std::string no_file_text(const Picture& picture) const {
    const std::string_view ext = extension();
    return "picture " + std::to_string(picture.index) + " is " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height) + ": no " + std::string(ext.substr(ext.empty() ? 0 : 1)) + " file for it";
  }
};
