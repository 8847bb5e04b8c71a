// The window definition as data: every control of the window with its kind, name, tab, place,
// size, caption, hint, font and colour, and when it shows. A skin builds its controls from this
// table in its order; the form names a control by its Control.
#pragma once

#include "acquisition/controller_protocol.h"
#include "views/diagnostic_views.h"
#include "views/live_tables.h"

#include <array>
#include <cstddef>
#include <span>

namespace pelvan {

// Every control, in the order of the window definition (the order a skin creates them in).
// The controls of a tab together, as the window definition lists them:
// clang-format off
enum class Control {
    // Tab "Serwis..".
    Panel5, Button4, CheckBox5, CheckBox2, CheckBox3, CheckBox4, CheckBox1, Button5, Label2, Edit1,
    Button12, SaveParameters, ButtonHide, ButtonHelp, ButtonAbout, Memo1,
    // Tab "ZT48K TCP/IP".
    PanelController, Label5, Button9, Button13, Edit7, Label6, ComboBox3, Button14, Button15, Label8,
    Edit9, Label9, Edit10, Label10, Edit11, Label13, ComboBox4, Button16, Edit2, Edit3, Memo2,
    // Tab "MOD.BUS TCP/IP".
    PanelModbus, Label12, Label11, Edit4, Button11, Button3, CheckBox6,
    // Under the tabs, in every state of the window.
    LabelStatus,
};
// clang-format on

enum class ControlKind {
    Panel,  // across the top of its tab; holds the tab's other controls but its memo
    Button,
    CheckBox,
    Label,
    Edit,        // one line of text
    ComboBox,    // a drop-down list; with `editable`, a text field with a list
    Memo,        // read-only lines with a vertical scroll bar, filling its tab below the panel
    StatusLine,  // one label under the tabs, across the window, wrapping its text
};

enum class Tab { Service, Controller, Modbus, Measurements, None };

// A font colour. HotLight is the system's hot-light colour.
enum class Colour { Default, Black, Red, Green, HotLight };

// When a control shows. The tabs "ZT48K TCP/IP" and "MOD.BUS TCP/IP" hide with their controls.
enum class Shown {
    Always,       // in every state
    NotCompact,   // in the definition and the service mode, not in the compact state
    ServiceMode,  // only from the service mode on
    Never,
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Font {
    bool bold = false;
    int points = 0;           // 0: the window's size
    bool fixedPitch = false;  // the system's fixed-pitch font
};

struct ControlDef {
    Control id;
    ControlKind kind;
    const char* name;  // the window definition's name
    Tab tab;
    Rect place;                // in its tab's panel; a panel's height; nothing for a memo
    const char* caption = "";  // caption or initial text
    const char* hint = "";
    Font font = {};
    Colour colour = Colour::Default;
    Shown shown = Shown::Always;
    bool centred = false;  // an edit's text
    bool checked = false;  // a check box at start
    bool tabStop = true;
    bool editable = false;                    // a combo box whose text the operator types
    std::span<const char* const> items = {};  // a combo box's fixed items; none selected at start
    bool fitItems = false;  // widened to its longest item, moved left to stay kRightMargin inside the window
};

struct TabDef {
    Tab id;
    const char* name;
    const char* caption;
};

// The fourth tab, the live plant view, holds no control of the table: a skin draws it from the
// views' live tables and trend chart.
inline constexpr std::array<TabDef, 4> kTabs = {{
    {Tab::Service, "TabSheetService", "Serwis.."},
    {Tab::Controller, "TabSheetController", "ZT48K TCP/IP"},
    {Tab::Modbus, "TabSheetModbus", "MOD.BUS TCP/IP"},
    {Tab::Measurements, "TabSheetMeasurements", kMeasurementsTab},
}};

// The window: caption, font, client area as defined, and the sizes of its two states.
inline constexpr const char* kWindowCaption = "Orvo Pelvan.1";
inline constexpr const char* kWindowFontFamily = "Tahoma";
inline constexpr int kWindowFontPoints = 8;
inline constexpr int kClientWidth = 851;
inline constexpr int kClientHeight = 561;
inline constexpr int kCompactWidth = 350;
inline constexpr int kCompactExtraHeight = 60;  // beyond the height of Panel5
inline constexpr int kServiceWidth = 860;
inline constexpr int kServiceExtraHeight = 445;  // beyond the height of Panel5
inline constexpr int kRightMargin = 12;          // between a fitted combo box and the window's edge
inline constexpr int kStatusLineMargin = 6;      // left and right of the status line

// One control per entry, as the window definition lists them:
// clang-format off
inline constexpr std::array<ControlDef, 45> kControls = [] {
using enum Control;
using enum ControlKind;
return std::array<ControlDef, 45>{{
    // Tab "Serwis..": in the compact state only "Zatrzymaj.." shows.
    {.id = Panel5, .kind = Panel, .name = "Panel5", .tab = Tab::Service, .place = {0, 0, 0, 137}},
    {.id = Button4, .kind = Button, .name = "Button4", .tab = Tab::Service, .place = {8, 8, 100, 25},
     .caption = "Zatrzymaj.."},
    {.id = CheckBox5, .kind = CheckBox, .name = "CheckBox5", .tab = Tab::Service, .place = {8, 42, 260, 20},
     .caption = "Twórz automatycznie listę adresów IP", .shown = Shown::ServiceMode, .checked = true},
    {.id = CheckBox2, .kind = CheckBox, .name = "CheckBox2", .tab = Tab::Service, .place = {8, 64, 260, 20},
     .caption = "Wyswietl dane z MODBUS", .shown = Shown::NotCompact},
    {.id = CheckBox3, .kind = CheckBox, .name = "CheckBox3", .tab = Tab::Service, .place = {8, 86, 260, 20},
     .caption = "Wyswietl dane z ZT48", .shown = Shown::NotCompact},
    {.id = CheckBox4, .kind = CheckBox, .name = "CheckBox4", .tab = Tab::Service, .place = {8, 108, 260, 20},
     .caption = "Wyświetlaj całą historie.", .shown = Shown::ServiceMode},
    {.id = CheckBox1, .kind = CheckBox, .name = "CheckBox1", .tab = Tab::Service, .place = {300, 12, 90, 20},
     .caption = "STOP", .colour = Colour::HotLight, .shown = Shown::ServiceMode, .tabStop = false},
    {.id = Button5, .kind = Button, .name = "Button5", .tab = Tab::Service, .place = {300, 40, 90, 30},
     .caption = "START", .colour = Colour::Black, .shown = Shown::ServiceMode},
    {.id = Label2, .kind = Label, .name = "Label2", .tab = Tab::Service, .place = {440, 12, 250, 16},
     .caption = "Zapisz historię do pliku. ", .shown = Shown::ServiceMode},
    {.id = Edit1, .kind = Edit, .name = "Edit1", .tab = Tab::Service, .place = {440, 32, 250, 22},
     .hint = "Nazwa pliku tworzona manualnie lub automatycznie..", .shown = Shown::ServiceMode},
    {.id = Button12, .kind = Button, .name = "Button12", .tab = Tab::Service, .place = {440, 62, 120, 25},
     .caption = "Zapisz do pliku", .hint = "Zapisz poniższe okno do pliku..", .shown = Shown::ServiceMode},
    {.id = SaveParameters, .kind = Button, .name = "SaveParameters", .tab = Tab::Service,
     .place = {700, 100, 110, 25}, .caption = "SaveParameters", .shown = Shown::Never},
    // Shown while the unattended run polls with its window brought back from the icon.
    {.id = ButtonHide, .kind = Button, .name = "ButtonHide", .tab = Tab::Service, .place = {114, 8, 100, 25},
     .caption = "Ukryj", .hint = "Ukryj okno w obszarze powiadomień; odpytywanie trwa dalej.",
     .shown = Shown::Never},
    // The help (also the key F1) and the program's version.
    {.id = ButtonHelp, .kind = Button, .name = "ButtonHelp", .tab = Tab::Service, .place = {740, 8, 100, 25},
     .caption = "Pomoc", .hint = "Co robi bramka, karty, kody wartości, stany, pliki (F1).",
     .shown = Shown::ServiceMode},
    {.id = ButtonAbout, .kind = Button, .name = "ButtonAbout", .tab = Tab::Service, .place = {740, 38, 100, 25},
     .caption = "O programie", .shown = Shown::ServiceMode},
    {.id = Memo1, .kind = Memo, .name = "Memo1", .tab = Tab::Service, .place = {}, .shown = Shown::NotCompact},

    // Tab "ZT48K TCP/IP". The setting fields get their texts from the settings.
    {.id = PanelController, .kind = Panel, .name = "PanelController", .tab = Tab::Controller,
     .place = {0, 0, 0, 169}},
    {.id = Label5, .kind = Label, .name = "Label5", .tab = Tab::Controller, .place = {8, 8, 180, 18},
     .caption = "VQ_MUX TCP/IP", .font = {.bold = true, .points = 9}, .colour = Colour::Red},
    {.id = Button9, .kind = Button, .name = "Button9", .tab = Tab::Controller, .place = {8, 32, 80, 25},
     .caption = "Połącz."},
    {.id = Button13, .kind = Button, .name = "Button13", .tab = Tab::Controller, .place = {94, 32, 80, 25},
     .caption = "Rozłącz."},
    {.id = Edit7, .kind = Edit, .name = "Edit7", .tab = Tab::Controller, .place = {180, 34, 60, 22},
     .centred = true},
    {.id = Label6, .kind = Label, .name = "Label6", .tab = Tab::Controller, .place = {8, 70, 200, 16},
     .caption = "Wybierz adres IP. "},
    {.id = ComboBox3, .kind = ComboBox, .name = "ComboBox3", .tab = Tab::Controller, .place = {8, 88, 200, 24},
     .editable = true},
    {.id = Button14, .kind = Button, .name = "Button14", .tab = Tab::Controller, .place = {214, 88, 26, 24},
     .caption = "+", .hint = "Dodaj do listy...", .font = {.bold = true}},
    {.id = Button15, .kind = Button, .name = "Button15", .tab = Tab::Controller, .place = {244, 88, 26, 24},
     .caption = "-", .hint = "Usuń z listy...", .font = {.bold = true}},
    {.id = Label8, .kind = Label, .name = "Label8", .tab = Tab::Controller, .place = {300, 8, 200, 16},
     .caption = "Opóźnienie[ms].", .font = {.bold = true}, .colour = Colour::Black},
    {.id = Edit9, .kind = Edit, .name = "Edit9", .tab = Tab::Controller, .place = {300, 30, 60, 22},
     .centred = true},
    {.id = Label9, .kind = Label, .name = "Label9", .tab = Tab::Controller, .place = {366, 33, 220, 16},
     .caption = "Opóźnienie pierwszego łączenia."},
    {.id = Edit10, .kind = Edit, .name = "Edit10", .tab = Tab::Controller, .place = {300, 58, 60, 22},
     .centred = true},
    {.id = Label10, .kind = Label, .name = "Label10", .tab = Tab::Controller, .place = {366, 61, 220, 16},
     .caption = "Opóźnienie aktywnego łączenia."},
    {.id = Edit11, .kind = Edit, .name = "Edit11", .tab = Tab::Controller, .place = {300, 86, 60, 22},
     .centred = true},
    {.id = Label13, .kind = Label, .name = "Label13", .tab = Tab::Controller, .place = {366, 89, 220, 16},
     .caption = "Opóźnienie czytania pomiaru."},
    {.id = ComboBox4, .kind = ComboBox, .name = "ComboBox4", .tab = Tab::Controller, .place = {600, 30, 230, 24},
     .caption = "Wyświetl.", .items = kViewItems, .fitItems = true},
    {.id = Button16, .kind = Button, .name = "Button16", .tab = Tab::Controller, .place = {600, 60, 90, 25},
     .caption = "Powtórz"},
    // Never visible: the port the connections use (it follows Edit7), and the request line.
    {.id = Edit2, .kind = Edit, .name = "Edit2", .tab = Tab::Controller, .place = {}, .shown = Shown::Never},
    {.id = Edit3, .kind = Edit, .name = "Edit3", .tab = Tab::Controller, .place = {}, .caption = kRequestText,
     .shown = Shown::Never},
    // A fixed-pitch font, in which a slave's line of 16 channels fits the window's width.
    {.id = Memo2, .kind = Memo, .name = "Memo2", .tab = Tab::Controller, .place = {},
     .font = {.points = 8, .fixedPitch = true}},

    // Tab "MOD.BUS TCP/IP".
    {.id = PanelModbus, .kind = Panel, .name = "PanelModbus", .tab = Tab::Modbus, .place = {0, 0, 0, 129}},
    {.id = Label12, .kind = Label, .name = "Label12", .tab = Tab::Modbus, .place = {8, 8, 180, 18},
     .caption = "MBUS TCP/IP", .font = {.bold = true, .points = 9}, .colour = Colour::Red},
    {.id = Label11, .kind = Label, .name = "Label11", .tab = Tab::Modbus, .place = {8, 40, 40, 16},
     .caption = "Port:"},
    {.id = Edit4, .kind = Edit, .name = "Edit4", .tab = Tab::Modbus, .place = {50, 36, 60, 22}, .centred = true},
    {.id = Button11, .kind = Button, .name = "Button11", .tab = Tab::Modbus, .place = {120, 34, 80, 25},
     .caption = "Active"},
    {.id = Button3, .kind = Button, .name = "Button3", .tab = Tab::Modbus, .place = {206, 34, 90, 25},
     .caption = "Stop active"},
    {.id = CheckBox6, .kind = CheckBox, .name = "CheckBox6", .tab = Tab::Modbus, .place = {8, 72, 420, 20},
     .caption = "Wyłącz  wysyłanie wartości maksymalnych w SLAVE'ach."},

    {.id = LabelStatus, .kind = StatusLine, .name = "LabelStatus", .tab = Tab::None, .place = {}},
}};
}();
// clang-format on

// The row of `control`.
constexpr const ControlDef& definition(Control control) { return kControls[static_cast<size_t>(control)]; }

// The rows are in the order of Control: a control's row is found by its value.
static_assert([] {
    for (size_t i = 0; i < kControls.size(); ++i)
        if (static_cast<size_t>(kControls[i].id) != i) return false;
    return kControls.back().id == Control::LabelStatus;
}());

// Whether a control shows as the window is defined, before the form sets a state.
constexpr bool shownAsDefined(const ControlDef& control) {
    return control.shown == Shown::Always || control.shown == Shown::NotCompact;
}

}  // namespace pelvan
