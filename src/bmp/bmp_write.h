// Windows BMP files from the canvas (the layout: bmp/bmp.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/file_format.h"

// An 8-bit picture: the 8-bit file with its whole palette as colour table
// (a file that cannot be created gets "file create errror."); any other
// picture: the 24-bit file.
class BmpFormat : public FileFormat {
 public:
  std::string_view extension() const override { return ".BMP"; }
  Failure create_failure(const Picture& picture) const override;
  bool encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const override;
};

// The 8-bit file of `picture`: its pixels as they are, `picture.palette` as colour table.
void encode_bmp8(const Picture& picture, OutFile& out);
// The 24-bit file of `picture`, Color15 pixels converted row by row.
void encode_bmp24(const Picture& picture, OutFile& out);

// Color15 pixels to 3-byte pixels (blue, green, red), `pixels` of them from `from` into `to`.
void convert_to_bgr24(std::uint8_t* to, const std::uint8_t* from, std::size_t pixels);
