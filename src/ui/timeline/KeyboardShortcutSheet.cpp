/*
 * Builds a fixed-size dialog from top to bottom: a header with the close button, the scrolling
 * list of sections, and a footer with the tips check box. The sections come from
 * TimelineShortcuts::sections(), read once in the constructor, and each becomes a title above a
 * ShortcutRows block, which lays out the rows and paints their tint and outline behind them. The
 * check box's changes leave the dialog as tipsShownChanged.
 */
#include "ui/timeline/KeyboardShortcutSheet.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/timeline/TimelineShortcuts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

// Margins included: with 8 on each side, 94 are left for the key text.
constexpr int kKeyCellWidth = 110;

// The colour is worked out from the parent's palette during the call, so the parent must have its
// palette by then.
QLabel *label(const QString &text, double points, QFont::Weight weight, Foreground level,
              QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(QuenlaDesign::systemFont(points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QuenlaDesign::foreground(level, parent->palette()));
    label->setPalette(palette);
    return label;
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The rows of one section: every other one tinted from the first, the block rounded and outlined.
class ShortcutRows : public QWidget {
public:
    // The rows have no margins or spacing around them, so the tinted bands painted behind them
    // fill the block up to its outline.
    ShortcutRows(const TimelineShortcuts::Section &section, QWidget *parent)
        : QWidget(parent)
    {
        auto *rows = new QVBoxLayout(this);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const TimelineShortcuts::Shortcut &shortcut : section.rows) {
            auto *row = new QWidget(this);
            auto *cells = new QHBoxLayout(row);
            cells->setContentsMargins(0, 0, 0, 0);
            cells->setSpacing(0);
            QLabel *key = label(shortcut.keyText, 11, QFont::Medium, Foreground::primary, row);
            key->setFixedWidth(kKeyCellWidth);
            key->setContentsMargins(8, 5, 8, 5);
            QLabel *action = label(shortcut.action, 11, QFont::Normal, Foreground::secondary, row);
            action->setContentsMargins(0, 5, 8, 5);
            action->setWordWrap(true);
            cells->addWidget(key);
            cells->addWidget(action, 1);
            row->setAccessibleName(shortcut.keyText + QStringLiteral(": ") + shortcut.action);
            rows->addWidget(row);
            m_rows.push_back(row);
        }
    }

protected:
    // The row widgets don't fill their own background, so what is painted here shows through
    // behind their labels.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = QuenlaDesign::foreground(Foreground::primary, palette());
        QPainterPath shape;
        // Half a pixel in on each side puts the outline on whole pixels: for a width of 300 the
        // path runs from 0.5 to 299.5, and the 1-wide stroke covers 0 to 1 and 299 to 300.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setClipPath(shape);
        // Tints rows 0, 2, 4 and so on; the clip set above cuts the first and last bands to the
        // rounded corners. The rows are children of this widget, so their geometry is already in
        // its coordinates.
        for (size_t i = 0; i < m_rows.size(); i += 2)
            painter.fillRect(m_rows[i]->geometry(), withOpacity(primary, 0.02));
        // The outer half of the outline lies beyond the path, so the clip would cut it away.
        painter.setClipping(false);
        painter.setPen(QPen(withOpacity(primary, 0.06), 1));
        painter.drawPath(shape);
    }

private:
    // In display order, which the tinting relies on; the widgets are owned by this one as their Qt
    // parent.
    std::vector<QWidget *> m_rows;
};

} // namespace

KeyboardShortcutSheet::KeyboardShortcutSheet(bool tipsShown, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KeyboardShortcutSheet"));
    setWindowTitle(tr("Keyboard Shortcuts"));
    setAccessibleName(tr("Keyboard Shortcuts"));
    setFixedSize(420, 560);
    // A sheet is a window of its own: the keyboard's place needs its own ring (the shortcut list
    // draws none of its own).
    FocusRing::install(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        label(tr("Keyboard Shortcuts"), 14, QFont::DemiBold, Foreground::primary, header));
    titles->addWidget(label(tr("Press ? anytime in the timeline to show this"), 11, QFont::Normal,
                            Foreground::tertiary, header));
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    m_close = new QToolButton(header);
    m_close->setAutoRaise(true);
    m_close->setIcon(QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                                       QuenlaDesign::foreground(Foreground::tertiary, palette())));
    m_close->setIconSize(QSize(16, 16));
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setFocusPolicy(Qt::StrongFocus);
    // Escape also leads to reject() in a QDialog, so both ways of closing end alike.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    layout->addWidget(header);
    layout->addWidget(separator(this));

    auto *scroll = new QScrollArea(this);
    // A Tab stop (arrows scroll the list from it), so a screen reader names it.
    scroll->setAccessibleName(tr("Shortcuts"));
    // The list alone reports the focus it has, not its viewport as well.
    scroll->viewport()->setFocusProxy(nullptr);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long texts wrap instead of needing the horizontal
    // bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(20);
    for (const TimelineShortcuts::Section &section : TimelineShortcuts::sections()) {
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        QLabel *title =
            label(section.title.toUpper(), 9, QFont::Bold, Foreground::tertiary, content);
        QFont font = title->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        title->setFont(font);
        // A screen reader gets the title in its own case, not in the capitals shown.
        title->setAccessibleName(section.title);
        column->addWidget(title);
        column->addWidget(new ShortcutRows(section, content));
        sections->addLayout(column);
    }
    // Window managers keep some of these keys for themselves (openbox's defaults move a window
    // to the next desktop on Shift+Alt+arrow), and then the program never sees them.
    QLabel *desktopKeys = label(tr("Some desktops keep Shift+Alt+\u2190/\u2192 for moving windows "
                                   "between workspaces, as many keep Alt-drag: free them in the "
                                   "desktop's keyboard settings, or nudge by 1s in ten Alt+\u2190/"
                                   "\u2192 steps."),
                                10, QFont::Normal, Foreground::tertiary, content);
    desktopKeys->setWordWrap(true);
    sections->addWidget(desktopKeys);
    sections->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    layout->addWidget(separator(this));

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 10, 20, 10);
    m_tips = new QCheckBox(tr("Show shortcut hint strip in timeline"), footer);
    m_tips->setFont(QuenlaDesign::systemFont(11));
    // Set before the connect below, so opening the sheet with the box ticked doesn't emit
    // tipsShownChanged.
    m_tips->setChecked(tipsShown);
    connect(m_tips, &QCheckBox::toggled, this, &KeyboardShortcutSheet::tipsShownChanged);
    footerRow->addWidget(m_tips);
    footerRow->addStretch(1);
    layout->addWidget(footer);
}

} // namespace quenla
