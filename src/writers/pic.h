// PIC files, the picture format of the X68000 computer, from the canvas.
#pragma once

#include <string_view>

#include "common/workspace.h"

// mode 8: the canvas holds image_width x image_height palette indices and
// `palette` their colours; any other mode (15): Color15 pixels. On return the
// first 2N bytes of the canvas hold the picture's cells, high byte first,
// with every change mark clear.
Status write_pic(Workspace& ws, std::string_view name, int index, int mode);
