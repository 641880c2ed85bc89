#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace quenla::QuenlaIcons {

// The application's own line icons, named like the symbols they stand for ("play.fill",
// "chevron.down", "waveform", ...), drawn in one colour. An invalid colour draws in the
// application palette's text colour, so the icon follows the theme.
//
// A name the set does not hold still draws something: its nearest shipped ancestor
// ("xmark.circle.fill" -> "xmark.circle" -> "xmark"), else the neutral `fallbackSymbol`.
QIcon icon(const QString &symbol, const QColor &color = {});
// The same, drawn in `disabledColor` while its control is disabled.
QIcon icon(const QString &symbol, const QColor &color, const QColor &disabledColor);
// The icon at `size` device-independent pixels for a screen of `devicePixelRatio`.
QPixmap pixmap(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio = 1.0);
// True when an icon of exactly that name ships with the application.
bool exists(const QString &symbol);
// The shipped name `icon(symbol)` draws.
QString resolvedSymbol(const QString &symbol);
// Every shipped name, sorted.
QStringList allSymbols();

inline constexpr auto fallbackSymbol = u"square.dashed";

} // namespace quenla::QuenlaIcons
