// PIC files, the picture format of the X68000 computer, from the canvas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/report.h"
#include "picture/file_format.h"

// Paletted files (mode 8) for 8-bit pictures, direct-colour files (mode 15)
// for the others. The encoder works on 2-byte cells, one a pixel: an 8-bit
// picture widened that way must fit the canvas, and under a composite screen
// its cells are what later placements leave showing.
class PicFormat : public FileFormat {
 public:
  std::string_view extension() const override { return ".PIC"; }
  bool encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const override;
  bool widens_indexed_pictures() const override { return true; }
  void leave_on_canvas(const Picture& picture, std::uint8_t* canvas) const override;
};

// The file of `picture`, its cells prepared in `cells` (cells_bytes long, at
// least 2 bytes a pixel). Failed, writing nothing, when the cells do not fit.
Outcome encode_pic(const Picture& picture, OutFile& out, std::uint8_t* cells, std::size_t cells_bytes);

// The cells an 8-bit picture of n pixels leaves on the canvas where its
// indexes lay: index x 2, high byte first, every change mark clear.
void pic_leave_cells(std::uint8_t* canvas, std::size_t n);
