// The window definition: every control with its caption, hint, initial text and place; the setting
// fields get their texts from the gateway's settings.
#include "app/tform4.h"

#include "gateway/auto_start.h"
#include "acquisition/controller_protocol.h"
#include "views/diagnostic_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelvan {

namespace {

// Sizes are in pixels. The client width is also the limit from which the right edge of ComboBox4
// is computed, so changing it can move that box.
constexpr int kClientWidth = 851;
constexpr int kClientHeight = 561;
// The panel heights must leave room for the hand-placed controls inside. On this panel the lowest
// one starts at y 108 and is 20 high, so it ends at 128 of 137.
constexpr int kServicePanelHeight = 137;
constexpr int kControllerPanelHeight = 169;
constexpr int kModbusPanelHeight = 129;
constexpr int kStatusMargin = 6;
constexpr int kViewListRightMargin = 12;

// The children are placed by coordinates, which a parent's size hint ignores. Without the fixed
// height the tab's layout could not tell how much room the panel needs.
QFrame* panel(QWidget* tab, int height) {
    auto* p = new QFrame(tab);
    p->setFrameShape(QFrame::StyledPanel);
    p->setFixedHeight(height);
    return p;
}

// A tab: its panel across the top, then an optional multi-line text box filling the rest.
void layOutTab(QWidget* tab, QFrame* top, QWidget* rest) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    // Stretch 1 gives the text box all spare height, while the spacer below has stretch 0. With no
    // text box the spacer takes that height.
    if (rest) layout->addWidget(rest, 1);
    layout->addStretch(0);  // keeps the panel at the top while the text box is hidden
}

// Coordinates are relative to the widget's parent. The pointer comes back with its own type, so
// one statement can create a control, place it and store it in a typed member.
template <typename W>
W* place(W* widget, int x, int y, int w, int h) {
    widget->setGeometry(x, y, w, h);
    return widget;
}

// With `points` 0 the label keeps the size it already has. Font and palette are copied and
// changed, so attributes not named here stay as they were.
QLabel* colouredLabel(const QString& text, QWidget* parent, bool bold, int points, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(bold);
    if (points > 0) font.setPointSize(points);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

QLineEdit* centredEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

QPushButton* boldButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    return button;
}

// Makes `box` wide enough for its longest item, moved left when it would pass `rightEdge`.
void fitToItems(QComboBox* box, int rightEdge) {
    // This policy makes the size hint follow the items, so the box must be filled before the call.
    // Example with right edge 839: a box at x 600, 230 wide, whose hint is 260, becomes 260 wide
    // and moves to min(600, 579) = 579. With a hint of 230 or less it stays at 600.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const int width = std::max(box->width(), box->sizeHint().width());
    box->setGeometry(std::min(box->x(), rightEdge - width), box->y(), width, box->height());
}

// Without wrapping, each line of text stays one row, and longer lines are reached by scrolling
// sideways.
QPlainTextEdit* memo(QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    return box;
}

}  // namespace

// Builds the window from the outside in: the tab widget and status line first, then each page with
// its panel, controls and optional text box. Qt's parent links own the widgets, so none is deleted
// by hand. The edit fields made without a text stay empty here.
void TForm4::createControls() {
    setWindowTitle(QStringLiteral("Orvo Pelvan.1"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kClientWidth, kClientHeight);

    // Pages get indexes 0 to 3 in the order of the addTab calls below, so a page inserted between
    // them shifts the index of those after it.
    PageControl1 = new QTabWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetNoConstraint);  // the window's sizes are set, not derived
    // The tabs take the spare height. The status label below gets what its text needs and, since
    // it wraps, a long message grows downwards instead of demanding a wider window.
    outer->addWidget(PageControl1, 1);
    LabelStatus = new QLabel(this);
    LabelStatus->setWordWrap(true);
    LabelStatus->setContentsMargins(kStatusMargin, 0, kStatusMargin, 0);
    outer->addWidget(LabelStatus);

    // Tab "Serwis..": the controls of the service mode start hidden; only "Zatrzymaj.."
    // and the log's check boxes belong to the definition's visible set.
    TabSheetService = new QWidget;
    // The page has no parent until addTab hands it to the tab widget. The panel and its controls
    // belong to the page from the start.
    Panel5 = panel(TabSheetService, kServicePanelHeight);
    Button4 = place(new QPushButton(QStringLiteral("Zatrzymaj.."), Panel5), 8, 8, 100, 25);
    CheckBox5 = place(new QCheckBox(QStringLiteral("Twórz automatycznie listę adresów IP"), Panel5), 8, 42, 260, 20);
    // The box was created just above, so nothing can be connected to it yet and this change of
    // state triggers no handler.
    CheckBox5->setChecked(true);
    CheckBox2 = place(new QCheckBox(QStringLiteral("Wyswietl dane z MODBUS"), Panel5), 8, 64, 260, 20);
    CheckBox3 = place(new QCheckBox(QStringLiteral("Wyswietl dane z ZT48"), Panel5), 8, 86, 260, 20);
    CheckBox4 = place(new QCheckBox(QStringLiteral("Wyświetlaj całą historie."), Panel5), 8, 108, 260, 20);
    CheckBox1 = place(new QCheckBox(QStringLiteral("STOP"), Panel5), 300, 12, 90, 20);
    // The keyboard focus skips this box, but a mouse click still toggles it.
    CheckBox1->setFocusPolicy(Qt::NoFocus);
    {
        // Starting from the box's own palette changes the caption colour alone.
        QPalette pal = CheckBox1->palette();
        pal.setColor(QPalette::WindowText, QColor(0x00, 0x66, 0xCC));  // the system's hot-light colour
        CheckBox1->setPalette(pal);
    }
    Button5 = place(new QPushButton(QStringLiteral("START"), Panel5), 300, 40, 90, 30);
    {
        QPalette pal = Button5->palette();
        pal.setColor(QPalette::ButtonText, Qt::black);
        Button5->setPalette(pal);
    }
    Label2 = place(new QLabel(QStringLiteral("Zapisz historię do pliku. "), Panel5), 440, 12, 250, 16);
    Edit1 = place(new QLineEdit(Panel5), 440, 32, 250, 22);
    Edit1->setToolTip(QStringLiteral("Nazwa pliku tworzona manualnie lub automatycznie.."));
    Button12 = place(new QPushButton(QStringLiteral("Zapisz do pliku"), Panel5), 440, 62, 120, 25);
    Button12->setToolTip(QStringLiteral("Zapisz poniższe okno do pliku.."));
    SaveParameters = place(new QPushButton(QStringLiteral("SaveParameters"), Panel5), 700, 100, 110, 25);
    // The casts give the list one element type, which the loop cannot deduce from different
    // pointer types. An explicit hide outlasts the showing of the parent, so these eight stay
    // hidden until code shows them. They are placed by coordinates, so the visible controls do not
    // move when that happens.
    for (QWidget* w : {static_cast<QWidget*>(CheckBox5), static_cast<QWidget*>(CheckBox4),
                       static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(Button5),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit1),
                       static_cast<QWidget*>(Button12), static_cast<QWidget*>(SaveParameters)})
        w->setVisible(false);
    Memo1 = memo(TabSheetService);
    Memo1->setMaximumBlockCount(static_cast<int>(EventLog::kMaxLines));  // as many as the log keeps
    layOutTab(TabSheetService, Panel5, Memo1);
    PageControl1->addTab(TabSheetService, QStringLiteral("Serwis.."));

    // Tab "ZT48K TCP/IP".
    TabSheetController = new QWidget;
    PanelController = panel(TabSheetController, kControllerPanelHeight);
    Label5 = place(colouredLabel(QStringLiteral("VQ_MUX TCP/IP"), PanelController, true, 9, Qt::red), 8, 8, 180, 18);
    Button9 = place(new QPushButton(QStringLiteral("Połącz."), PanelController), 8, 32, 80, 25);
    Button13 = place(new QPushButton(QStringLiteral("Rozłącz."), PanelController), 94, 32, 80, 25);
    Edit7 = place(centredEdit(PanelController), 180, 34, 60, 22);
    Label6 = place(new QLabel(QStringLiteral("Wybierz adres IP. "), PanelController), 8, 70, 200, 16);
    ComboBox3 = place(new QComboBox(PanelController), 8, 88, 200, 24);
    // The user may type an address that is not in the list. NoInsert keeps Enter from adding the
    // typed text as an item.
    ComboBox3->setEditable(true);
    ComboBox3->setInsertPolicy(QComboBox::NoInsert);
    Button14 = place(boldButton(QStringLiteral("+"), PanelController), 214, 88, 26, 24);
    Button14->setToolTip(QStringLiteral("Dodaj do listy..."));
    Button15 = place(boldButton(QStringLiteral("-"), PanelController), 244, 88, 26, 24);
    Button15->setToolTip(QStringLiteral("Usuń z listy..."));
    Label8 = place(colouredLabel(QStringLiteral("Opóźnienie[ms]."), PanelController, true, 0, Qt::black), 300, 8, 200, 16);
    Edit9 = place(centredEdit(PanelController), 300, 30, 60, 22);
    Label9 = place(new QLabel(QStringLiteral("Opóźnienie pierwszego łączenia."), PanelController), 366, 33, 220, 16);
    Edit10 = place(centredEdit(PanelController), 300, 58, 60, 22);
    Label10 = place(new QLabel(QStringLiteral("Opóźnienie aktywnego łączenia."), PanelController), 366, 61, 220, 16);
    Edit11 = place(centredEdit(PanelController), 300, 86, 60, 22);
    Label13 = place(new QLabel(QStringLiteral("Opóźnienie czytania pomiaru."), PanelController), 366, 89, 220, 16);
    ComboBox4 = place(new QComboBox(PanelController), 600, 30, 230, 24);
    for (const auto& item : kViewItems) ComboBox4->addItem(QString::fromUtf8(item));
    // Qt makes the first item added to an empty box current, so the index has to be set after the
    // loop to replace that choice.
    ComboBox4->setCurrentIndex(kNoViewSelected);
    // The limit is 851 - 12 = 839. The box as placed ends at 830, so it moves left only when its
    // items need more than 239 pixels.
    fitToItems(ComboBox4, kClientWidth - kViewListRightMargin);
    // Qt draws this text only while no item is current.
    ComboBox4->setPlaceholderText(QStringLiteral("Wyświetl."));
    {
        // The prompt is a prompt, not a disabled control: drawn in the text's own colour.
        QPalette pal = ComboBox4->palette();
        pal.setColor(QPalette::PlaceholderText, pal.color(QPalette::ButtonText));
        ComboBox4->setPalette(pal);
    }
    Button16 = place(new QPushButton(QStringLiteral("Powtórz"), PanelController), 600, 60, 90, 25);
    // This field and the next get no geometry because they are not shown. They need the explicit
    // hide, or they would appear together with the panel.
    Edit2 = new QLineEdit(PanelController);
    Edit2->setVisible(false);
    Edit3 = new QLineEdit(QString::fromUtf8(kRequestText), PanelController);
    Edit3->setVisible(false);
    Memo2 = memo(TabSheetController);
    // A fixed-pitch font in which a slave's line of 16 channels fits the window's width.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system chooses the fixed-pitch family and its default size; only the size is overridden.
    // Equal character widths keep columns aligned from line to line.
    fixed.setPointSize(8);
    Memo2->setFont(fixed);
    layOutTab(TabSheetController, PanelController, Memo2);
    PageControl1->addTab(TabSheetController, QStringLiteral("ZT48K TCP/IP"));

    // Tab "MOD.BUS TCP/IP".
    TabSheetModbus = new QWidget;
    PanelModbus = panel(TabSheetModbus, kModbusPanelHeight);
    Label12 = place(colouredLabel(QStringLiteral("MBUS TCP/IP"), PanelModbus, true, 9, Qt::red), 8, 8, 180, 18);
    Label11 = place(new QLabel(QStringLiteral("Port:"), PanelModbus), 8, 40, 40, 16);
    Edit4 = place(centredEdit(PanelModbus), 50, 36, 60, 22);
    Button11 = place(new QPushButton(QStringLiteral("Active"), PanelModbus), 120, 34, 80, 25);
    Button3 = place(new QPushButton(QStringLiteral("Stop active"), PanelModbus), 206, 34, 90, 25);
    CheckBox6 = place(new QCheckBox(QStringLiteral("Wyłącz  wysyłanie wartości maksymalnych w SLAVE'ach."), PanelModbus),
                      8, 72, 420, 20);
    // This page has no text box, so the spacer fills everything below the panel.
    layOutTab(TabSheetModbus, PanelModbus, nullptr);
    PageControl1->addTab(TabSheetModbus, QStringLiteral("MOD.BUS TCP/IP"));

    // The view receives a function instead of data, so each call collects the gateway's addresses,
    // controllers and store as they are at that moment. The function captures `this` and must not
    // be called once the form or its gateway_ is gone.
    TabSheetMeasurements = new PlantView([this] {
        return PlantSources{gateway_.addresses().fileItems(), gateway_.cycle().controllers(), gateway_.store()};
    });
    PageControl1->addTab(TabSheetMeasurements, QString::fromUtf8(kMeasurementsTab));

    // Timeouts arrive through the event loop, so starting the timer here cannot interrupt the
    // building of the controls. It repeats until it is stopped or made single-shot.
    Timer2 = new QTimer(this);
    Timer2->setTimerType(Qt::PreciseTimer);  // the auto-start's timeline holds to the millisecond
    Timer2->setInterval(kAutoStartFirstIntervalMs);
    Timer2->start();
}

}  // namespace pelvan
