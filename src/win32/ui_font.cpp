#include "win32/ui_font.h"

#include <map>
#include <utility>

namespace pelvan {

HFONT uiFont(UINT dpi, bool bold) {
    static std::map<std::pair<UINT, bool>, HFONT> fonts;
    HFONT& font = fonts[{dpi, bold}];
    if (font) return font;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        // Windows before 10 1607: the metrics at the system's DPI, scaled to `dpi`.
        ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight =
            ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(::GetDpiForSystem()));
    }
    if (bold) metrics.lfMessageFont.lfWeight = FW_BOLD;
    font = ::CreateFontIndirectW(&metrics.lfMessageFont);
    return font;
}

}  // namespace pelvan
