#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

// Small pieces the script editor's popovers share.
namespace quenla::ScriptPopoverParts {

// A symbol of the icon set at `size` pixels in `color` (the palette's secondary text without one).
QLabel *symbol(const QString &name, qreal size, const QColor &color, QWidget *parent);
// A filled circle of `diameter` pixels.
QWidget *dot(const QColor &color, int diameter, QWidget *parent);
// Fills the circle within `rect` with `color`.
void fillCircle(QPainter &painter, const QRectF &rect, const QColor &color);
QFrame *divider(QWidget *parent);
// A borderless field whose Return and Escape go to the handlers instead of the popup.
QLineEdit *plainField(const QString &placeholder, qreal size, QFont::Weight weight,
                      QWidget *parent);
// Calls `onReturn` and `onEscape` for those keys in `field` (either may be empty).
void onKeys(QLineEdit *field, std::function<void()> onReturn, std::function<void()> onEscape);
// Makes Escape anywhere in `content` call `onEscape` and puts the keyboard in `field` whenever
// `content` is shown.
void escapeAndFocus(QWidget *content, QLineEdit *field, std::function<void()> onEscape);
// A frameless list on a transparent ground that never takes the keyboard and scrolls only down.
QListView *rowList(const QString &accessibleName, QWidget *parent);

} // namespace quenla::ScriptPopoverParts
