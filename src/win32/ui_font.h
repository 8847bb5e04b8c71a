// The system's font for windows' texts (the message font of the non-client metrics), in the
// size a display of a given DPI shows it, plain or bold.
#pragma once

#include <windows.h>

namespace pelvan {

// The system's UI font for `dpi` (96: 100 %), bold when `bold`. Made on first use and kept for
// the program's life: the caller never deletes it. On the window thread.
HFONT uiFont(UINT dpi, bool bold = false);

}  // namespace pelvan
