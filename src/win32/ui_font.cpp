#include "win32/ui_font.h"

#include <map>
#include <utility>

namespace pelvan {

namespace {

using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// The message font of the non-client metrics for `dpi`: asked for that DPI where the system
// can (Windows 10 1607 and later), else the system DPI's font scaled.
LOGFONTW messageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    const auto forDpi = reinterpret_cast<SystemParametersInfoForDpiFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
        return metrics.lfMessageFont;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        HDC screen = GetDC(nullptr);
        const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
        return metrics.lfMessageFont;
    }
    // No metrics at all: the default GUI font, which has no size of its own to scale.
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    return font;
}

}  // namespace

HFONT uiFont(UINT dpi, bool bold) {
    static std::map<std::pair<UINT, bool>, HFONT> fonts;
    HFONT& font = fonts[{dpi, bold}];
    if (!font) {
        LOGFONTW logFont = messageFont(dpi);
        if (bold) logFont.lfWeight = FW_BOLD;
        font = CreateFontIndirectW(&logFont);
    }
    return font;
}

}  // namespace pelvan
