// The system's user-interface font (the message font of the desktop's settings) at a DPI.
#pragma once

#include <windows.h>

namespace pelvan {

// The system's message font for `dpi`, bold when asked; made once per (dpi, bold) and kept
// for the program's life: the caller never deletes it.
HFONT uiFont(UINT dpi, bool bold = false);

}  // namespace pelvan
