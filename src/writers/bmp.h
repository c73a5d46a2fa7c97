// Windows BMP files from the canvas.
//
//   0     "BM", file size, 0, offset of the pixel rows           (14 bytes)
//   14    40, width, height (positive: bottom row first), planes 1,
//         bits per pixel, compression 0, image size 0,
//         resolutions 0 and 0, colours used, important colours 0  (40 bytes)
//   54    8-bit only: 256 entries of blue, green, red, 0          (1024 bytes)
//   ...   pixel rows from the bottom row up, each padded with zero
//         bytes to a multiple of 4
//
// A Color15 component v (5 bits) becomes the byte v x 8.
#pragma once

#include <string_view>

#include "common/workspace.h"

// The canvas holds image_width x image_height palette indices; `colours`
// palette entries go into the colour table (every caller passes 256).
// The canvas is left unchanged.
Status write_bmp8(Workspace& ws, std::string_view name, int index, int colours);

// The canvas holds image_width x image_height Color15 pixels; they are
// converted in place to 3-byte pixels (blue, green, red), which stay there.
Status write_bmp24(Workspace& ws, std::string_view name, int index);

// The in-place conversion of write_bmp24, from the last pixel back.
void convert_to_bgr24(std::uint8_t* canvas, std::size_t pixels);
