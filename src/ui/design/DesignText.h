#pragma once

#include "ui/design/QuenlaDesign.h"

#include <QFont>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPalette;
class QWidget;

namespace quenla::QuenlaDesign {

// The named text styles every screen sets its text in. Sizes are the design's points, drawn as
// device-independent pixels, as `systemFont` does; the table lives in one place so that a style
// reads the same on every screen.
enum class TextRole {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2,
};

struct TextStyle {
    qreal size = 13;
    QFont::Weight weight = QFont::Normal;
    bool operator==(const TextStyle &) const = default;
};

TextStyle textStyle(TextRole role);
// The application font in `role`'s size, at the role's own weight or at `weight`.
QFont font(TextRole role);
QFont font(TextRole role, QFont::Weight weight);

// Sets the widget's text colour to the foreground level of its own palette (palette, not style
// sheet, so that a later palette change of the parent is not overridden by a fixed colour).
void setForeground(QWidget *widget, Foreground level);
void setTextColor(QWidget *widget, const QColor &color);
// A style-sheet colour declaration ("color: rgba(…);") for the level on `palette`, for the widgets
// that are styled by sheet already.
QString foregroundCss(Foreground level, const QPalette &palette);
// "rgba(r, g, b, a)" of `color`, alpha as a fraction, for style sheets.
QString cssColor(const QColor &color);

// A label that never reads its text as markup (file names, titles and user text show as typed),
// in `role`, and in the foreground `level` when one is given (else in the colour it inherits).
QLabel *textLabel(const QString &text, TextRole role, QWidget *parent = nullptr);
QLabel *textLabel(const QString &text, TextRole role, Foreground level, QWidget *parent = nullptr);
QLabel *textLabel(const QString &text, TextRole role, QFont::Weight weight, Foreground level,
                  QWidget *parent = nullptr);
// The same at a size the design gives in points rather than by a style.
QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, QWidget *parent = nullptr);
QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, Foreground level,
                  QWidget *parent = nullptr);

// A new text for a label of `textLabel` whose text changes as the user types, a count for
// example: the label keeps the size of its one line, so a new text as wide as the last lays
// nothing out again (a changed label's size would lay out its whole window). A label whose text
// wraps or is empty keeps no size.
void setCountText(QLabel *label, const QString &text);

// Text laid out in Qt points rather than in the design's sizes (the composer, the language
// sheet). `widget`'s font (the application's without one) at `points` and `weight`.
QFont pointFont(const QWidget *widget, qreal points, QFont::Weight weight = QFont::Normal);
// A size given on the design's 13-point body scale, drawn on the window's own scale, so that
// body text there is the window's body text.
QFont bodyScaledFont(const QWidget *widget, qreal designPoints,
                     QFont::Weight weight = QFont::Normal);
// A plain-text label in the font it inherits at `points` (0: the inherited size) and `weight`,
// in the foreground `level` of the application's palette.
QLabel *pointTextLabel(const QString &text, qreal points, QFont::Weight weight, Foreground level,
                       QWidget *parent = nullptr);
// Lets the mouse select `label`'s text (a path, a command, a reason to copy into a report)
// without making it a focusable label that Tab never reaches, which Qt makes of a selectable one:
// a keyboard user has nothing to do there, and a screen reader reads the text as it is.
void selectableByMouse(QLabel *label);
// Keeps the focus of a multi-line `editor` to the editor itself: Qt lets its viewport stand in
// for it, so a screen reader hears the focus twice, once from an unnamed filler. A click in the
// viewport still gives the editor the focus.
void focusOnEditorOnly(QPlainTextEdit *editor);

} // namespace quenla::QuenlaDesign
