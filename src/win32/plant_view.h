// The tab "Pomiary" of the window: the plant's controllers and slaves in two list views and
// the trend of the selected slave, refreshed every second while it is shown and not at all
// while it is hidden. What the rows, cells, colours and chart hold comes from the views; this
// only draws.
#pragma once

#include "views/live_tables.h"

#include <windows.h>

#include <functional>

namespace pelvan {

// The plant view's child windows, by control id (GetDlgItem).
inline constexpr int kPlantControllerListId = 1;  // the controller table, a list view
inline constexpr int kPlantSlaveListId = 2;       // the slave table, a list view
inline constexpr int kPlantChartId = 3;           // the trend chart; its window text is the chart's title
inline constexpr int kPlantCopyButtonId = 4;      // "Kopiuj", the menu of what to copy
inline constexpr int kPlantSpanId = 5;            // the trend's span, a drop-down list of kTrendSpanMinutes

// Creates the tab's window as a hidden child of `parent` (the caller moves, shows and hides it;
// it lays its controls out to its size and goes with its parent). `sources` is called on the
// window thread at each refresh: when the window is shown, then once a second while it is
// visible. Ctrl+C in a table copies that table as tab-separated text. Returns nullptr when the
// system refuses the window.
HWND createPlantView(HWND parent, std::function<PlantSources()> sources);

}  // namespace pelvan
