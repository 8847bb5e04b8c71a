// The widgets of the window definition: each row of kControls becomes one widget, placed in its
// tab's panel; a tab is its panel across the top and its memo, if any, filling the rest.
#include "qt/qt_window.h"

#include "base/event_log.h"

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

QString fromUtf8(const char* text) { return QString::fromUtf8(text); }

// A tab: its panel across the top, then an optional memo filling the rest.
void layOutTab(QWidget* tab, QWidget* top, QWidget* rest) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    // The memo alone has a stretch factor, so it takes the height left by the panel, which
    // buildControl fixed.
    if (rest) layout->addWidget(rest, 1);
    layout->addStretch(0);  // keeps the panel at the top while the memo is hidden
}

// Makes `box` wide enough for its longest item, moved left when it would pass `rightEdge`.
void fitToItems(QComboBox* box, int rightEdge) {
    // The size hint comes from the items and the font, so both must be in place before this runs.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const int width = std::max(box->width(), box->sizeHint().width());
    // Never narrower than defined. A box at x = 500 that needs 200 pixels with a right edge of 650
    // moves to x = 450; one that fits stays where it is.
    box->setGeometry(std::min(box->x(), rightEdge - width), box->y(), width, box->height());
}

QComboBox* comboBox(const ControlDef& control, QWidget* parent) {
    auto* box = new QComboBox(parent);
    if (control.editable) {
        box->setEditable(true);
        // Pressing Enter on a typed text then doesn't add it to the list.
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    if (control.items.empty()) return box;
    for (const char* item : control.items) box->addItem(fromUtf8(item));
    // The first item added to an empty box becomes the current one by itself; this undoes it, so
    // the box starts with nothing chosen and can show its prompt.
    box->setCurrentIndex(-1);
    return box;
}

QPlainTextEdit* memo(QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // When the limit is reached the oldest lines are dropped from the top.
    box->setMaximumBlockCount(static_cast<int>(EventLog::kMaxLines));  // as many lines as the log keeps
    return box;
}

void applyFont(QWidget* widget, const Font& font) {
    // A definition that asks for nothing sets no font, so the widget goes on following the
    // window's.
    if (!font.bold && font.points == 0 && !font.fixedPitch) return;
    // Starting from an existing font keeps whatever the definition leaves open: with points at 0
    // the size stays that of the widget's font, or of the system's fixed-pitch one.
    QFont f = font.fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : widget->font();
    f.setBold(font.bold);
    if (font.points > 0) f.setPointSize(font.points);
    widget->setFont(f);
}

}  // namespace

// Turns one definition row into a widget owned by `parent`. The steps after the switch are common
// to all kinds but the panel, and they rely on their order: place and font come before fitToItems,
// which measures with them.
QWidget* QtWindow::buildControl(const ControlDef& control, QWidget* parent) {
    const QString caption = fromUtf8(control.caption);
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::Panel: {
            auto* frame = new QFrame(parent);
            frame->setFrameShape(QFrame::StyledPanel);
            // A panel fixes only its height, its width following the tab's layout, and returns
            // here without the steps below.
            frame->setFixedHeight(control.place.height);
            return frame;
        }
        case ControlKind::Memo: widget = memo(parent); break;
        case ControlKind::Button: widget = new QPushButton(caption, parent); break;
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(caption, parent);
            box->setChecked(control.checked);
            widget = box;
            break;
        }
        case ControlKind::Label:
        case ControlKind::StatusLine: widget = new QLabel(caption, parent); break;
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(caption, parent);
            if (control.centred) edit->setAlignment(Qt::AlignCenter);
            widget = edit;
            break;
        }
        case ControlKind::ComboBox: widget = comboBox(control, parent); break;
    }
    // A width of 0 means no place of its own; such a widget is left to a layout.
    if (control.place.width > 0)
        widget->setGeometry(control.place.x, control.place.y, control.place.width, control.place.height);
    if (!control.tabStop) widget->setFocusPolicy(Qt::NoFocus);
    applyFont(widget, control.font);
    if (control.colour != Colour::Default) setTextColour(widget, control.kind, control.colour);
    // The hint is dereferenced, as the caption is below, so neither may be null; an empty text
    // stands for none.
    if (*control.hint) widget->setToolTip(fromUtf8(control.hint));
    // The cast is unchecked, so fitItems may be set only on combo box rows.
    if (control.fitItems) fitToItems(static_cast<QComboBox*>(widget), kClientWidth - kRightMargin);
    if (control.kind == ControlKind::ComboBox && !control.editable && *control.caption) {
        // The caption is the prompt while nothing is selected, drawn in the text's own colour:
        // a prompt, not a disabled control.
        auto* box = static_cast<QComboBox*>(widget);
        box->setPlaceholderText(caption);
        QPalette pal = box->palette();
        pal.setColor(QPalette::PlaceholderText, pal.color(QPalette::ButtonText));
        box->setPalette(pal);
    }
    return widget;
}

// Called by the plant view each time it needs data. form_ must exist by the first such call, but
// not yet when the view is built, since its constructor only stores the function.
PlantSources QtWindow::plantSources() {
    Gateway& gateway = form_->gateway();
    return PlantSources{gateway.addresses().fileItems(), gateway.cycle().controllers(), gateway.store(),
                        gateway.cycle().running()};
}

void QtWindow::buildControls() {
    setWindowTitle(fromUtf8(kWindowCaption));
    // Set before any control is made, as the children inherit this font and applyFont starts from
    // it.
    setFont(QFont(fromUtf8(kWindowFontFamily), kWindowFontPoints));
    QWidget::resize(kClientWidth, kClientHeight);

    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName(QStringLiteral("PageControl1"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetNoConstraint);  // the window's sizes are set, not derived
    outer->addWidget(pageControl_, 1);

    // The pages come first because the controls below need them as parents. They have no parent
    // yet; addTab hands them to the tab widget at the end.
    for (const TabDef& tab : kTabs) {
        QWidget* sheet =
            tab.id == Tab::Measurements ? new PlantView([this] { return plantSources(); }) : new QWidget;
        sheet->setObjectName(fromUtf8(tab.name));
        tabs_[static_cast<size_t>(tab.id)] = sheet;
    }
    // Filled while the loop runs. A tab's panel must therefore come before the controls that lie
    // on it in kControls, or they would get a null parent.
    QWidget* panels[kTabs.size()] = {};
    QWidget* memos[kTabs.size()] = {};
    for (const ControlDef& control : kControls) {
        const auto tab = static_cast<size_t>(control.tab);
        // The status line belongs to the window itself and so stays in view on every tab; panels
        // and memos sit directly on the page, all else on the tab's panel.
        QWidget* parent = control.kind == ControlKind::StatusLine ? static_cast<QWidget*>(this)
                          : control.kind == ControlKind::Panel || control.kind == ControlKind::Memo
                              ? tabs_[tab]
                              : panels[tab];
        QWidget* widget = widgets_[static_cast<size_t>(control.id)] = buildControl(control, parent);
        widget->setObjectName(fromUtf8(control.name));
        // Only hiding is done explicitly; the other widgets appear together with their parent.
        if (!shownAsDefined(control)) widget->setVisible(false);
        if (control.kind == ControlKind::Panel) panels[tab] = widget;
        if (control.kind == ControlKind::Memo) memos[tab] = widget;
        if (control.kind == ControlKind::StatusLine) {
            auto* label = static_cast<QLabel*>(widget);
            label->setWordWrap(true);
            label->setContentsMargins(kStatusLineMargin, 0, kStatusLineMargin, 0);
            // Added after the tab widget, so it lies below it, and without stretch, so it takes
            // only the height it needs.
            outer->addWidget(label);
        }
    }
    // Runs after all controls exist, since the layout needs both panel and memo whatever their
    // order in the table. A page without a panel is added as it is. The arrays are indexed by the
    // tab's id, while the tabs appear in the order of kTabs.
    for (const TabDef& tab : kTabs) {
        const auto i = static_cast<size_t>(tab.id);
        if (panels[i]) layOutTab(tabs_[i], panels[i], memos[i]);
        pageControl_->addTab(tabs_[i], fromUtf8(tab.caption));
    }

    // The reference makes the loop fill the array itself. The timers are created but not started
    // here, and they have to exist before timer() is used below.
    for (QTimer*& timer : timers_) timer = new QTimer(this);
    timer(Timer::Timer2)
        ->setTimerType(Qt::PreciseTimer);  // the auto-start's timeline holds to the millisecond
}

}  // namespace pelvan
