/*
 * Turns a symbol name into a QIcon. icon() asks QuenlaIcons first and falls back to a table of SVG
 * drawings held here, which renderedIcon() colours and paints at several sizes. exists() makes the
 * same two lookups without painting anything. The table is built on first use and is not changed
 * afterwards.
 */
#include "ui/player/AudioGlyphs.h"

#include "ui/design/QuenlaIcons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace quenla::AudioGlyphs {
namespace {

// Line drawings on a 24-unit grid, stroked or filled in "currentColor".
const QHash<QString, QByteArray> &drawings()
{
    // The lambda runs once, on the first call. Later calls return the same table, so references
    // and iterators into it stay valid.
    static const QHash<QString, QByteArray> table = [] {
        // Only attributes, not an element: they go on a group, and the shapes inside inherit them
        // unless they set their own.
        const QByteArray stroke =
            R"(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";
        // The viewBox maps the 24-unit grid onto whatever size is painted, so the coordinates
        // below are never pixels.
        auto svg = [&](const QByteArray &body) {
            return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") +
                   body + QByteArray("</svg>");
        };
        // For drawings made of strokes alone. One that mixes strokes with filled parts calls svg()
        // and opens its own group.
        auto lines = [&](const QByteArray &paths) {
            return svg(QByteArray("<g ") + stroke + ">" + paths + "</g>");
        };
        QHash<QString, QByteArray> t;
        // The group closes before the digit, so the text is filled without an outline that would
        // clog it at small sizes.
        t.insert(
            QStringLiteral("gobackward.5"),
            svg(QByteArray("<g ") + stroke +
                R"(><path d="M4 12a8 8 0 1 0 2.3-5.6"/><path d="M6 2.5v4.2h4.2"/></g>)"
                R"(<text x="12.5" y="16" font-size="8.5" font-family="sans-serif" font-weight="bold" text-anchor="middle" fill="currentColor">5</text>)"));
        // The mirror image of the drawing above, with each x taken from 24: the arc starts at 20
        // instead of 4 and the digit sits at 11.5 instead of 12.5. The arc's sweep flag flips from
        // 0 to 1 as well. A change to one should be mirrored in the other.
        t.insert(
            QStringLiteral("goforward.5"),
            svg(QByteArray("<g ") + stroke +
                R"(><path d="M20 12a8 8 0 1 1-2.3-5.6"/><path d="M18 2.5v4.2h-4.2"/></g>)"
                R"(<text x="11.5" y="16" font-size="8.5" font-family="sans-serif" font-weight="bold" text-anchor="middle" fill="currentColor">5</text>)"));
        t.insert(QStringLiteral("checkmark"), lines(R"(<path d="M4.5 12.5l5 5 10-11"/>)"));
        t.insert(QStringLiteral("chevron.left"), lines(R"(<path d="M15 4.5L7.5 12l7.5 7.5"/>)"));
        // The disc comes first and the cross is painted over it. The cross is plain white rather
        // than currentColor, since in the icon's own colour it would vanish into the disc.
        t.insert(
            QStringLiteral("xmark.circle.fill"),
            svg(R"(<circle cx="12" cy="12" r="10" fill="currentColor"/>)"
                R"(<path d="M8.5 8.5l7 7M15.5 8.5l-7 7" stroke="#ffffff" stroke-width="2" stroke-linecap="round"/>)"));
        t.insert(QStringLiteral("clock"),
                 lines(R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>)"));
        t.insert(
            QStringLiteral("clock.arrow.circlepath"),
            lines(
                R"(<path d="M3.5 12a8.5 8.5 0 1 0 2.5-6"/><path d="M5 2.5v4.2h4.2"/><path d="M12 8v4.5l3 2"/>)"));
        t.insert(
            QStringLiteral("cpu"),
            lines(
                R"(<rect x="6" y="6" width="12" height="12" rx="2"/><rect x="9.5" y="9.5" width="5" height="5"/>)"
                R"(<path d="M9 2.5v3M15 2.5v3M9 18.5v3M15 18.5v3M2.5 9h3M2.5 15h3M18.5 9h3M18.5 15h3"/>)"));
        t.insert(
            QStringLiteral("person.fill"),
            svg(R"(<circle cx="12" cy="7.5" r="4.5" fill="currentColor"/>)"
                R"(<path d="M3.5 21c0-4.5 3.8-7.5 8.5-7.5s8.5 3 8.5 7.5z" fill="currentColor"/>)"));
        t.insert(
            QStringLiteral("person.wave.2"),
            lines(
                R"(<circle cx="10" cy="7.5" r="3.5"/><path d="M3.5 20.5c0-3.8 2.9-6.5 6.5-6.5s6.5 2.7 6.5 6.5"/>)"
                R"(<path d="M17 4.5a5 5 0 0 1 0 6M19.5 2.5a8 8 0 0 1 0 10"/>)"));
        t.insert(QStringLiteral("bolt"),
                 lines(R"(<path d="M13.5 2.5L5 13.5h6l-1 8 8.5-11h-6z"/>)"));
        t.insert(QStringLiteral("pencil"),
                 lines(R"(<path d="M16.5 3.5l4 4L8 20H4v-4z"/><path d="M14 6l4 4"/>)"));
        t.insert(QStringLiteral("text.quote"),
                 lines(R"(<path d="M4 6h16M8 12h12M8 18h12M4 11v8"/>)"));
        // The dot is a line half a unit long. With the round caps of a 2-unit stroke it comes out
        // 2 wide and 2.5 high.
        t.insert(
            QStringLiteral("info.circle"),
            lines(R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v6"/><path d="M12 7.5v.5"/>)"));
        t.insert(
            QStringLiteral("calendar"),
            lines(
                R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 2.5v4M16 2.5v4"/>)"));
        t.insert(
            QStringLiteral("globe"),
            lines(
                R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/><path d="M12 3c3 3.2 3 14.8 0 18M12 3c-3 3.2-3 14.8 0 18"/>)"));
        // The arc's ends lie 17 units apart, twice its radius of 8.5, so it is an exact half
        // circle around (12, 17), where the needle starts.
        t.insert(
            QStringLiteral("gauge.with.dots.needle.33percent"),
            lines(
                R"(<path d="M3.5 17a8.5 8.5 0 1 1 17 0"/><path d="M12 17l-3.5-5.5"/><circle cx="12" cy="17" r="1"/>)"));
        t.insert(
            QStringLiteral("theatermasks"),
            lines(
                R"(<path d="M3 4h11v6a5.5 5.5 0 0 1-11 0z"/><path d="M6 8h1.5M9.5 8H11"/><path d="M6.5 12a2.5 2 0 0 0 4 0"/>)"
                R"(<path d="M14 9.5h7v5a5 5 0 0 1-8.5 3.5"/>)"));
        t.insert(
            QStringLiteral("speaker.wave.2"),
            lines(
                R"(<path d="M3.5 9.5h3.5l5-4.5v14l-5-4.5H3.5z"/><path d="M15.5 9a4 4 0 0 1 0 6M18.5 6.5a7.5 7.5 0 0 1 0 11"/>)"));
        // A knob of radius 1.5 with a 2-unit stroke covers the ring from 0.5 to 2.5, so it looks
        // almost solid although the group sets no fill.
        t.insert(
            QStringLiteral("slider.horizontal.3"),
            lines(
                R"(<path d="M3 6h18M3 12h18M3 18h18"/><circle cx="8" cy="6" r="1.5"/><circle cx="16" cy="12" r="1.5"/><circle cx="10" cy="18" r="1.5"/>)"));
        t.insert(
            QStringLiteral("thermometer.medium"),
            lines(
                R"(<path d="M10 14.5V5a2 2 0 0 1 4 0v9.5a4 4 0 1 1-4 0z"/><path d="M12 11v6"/>)"));
        // The pips stay outside the stroked group. Inside it they would inherit the stroke and
        // grow from radius 1.5 to 2.5.
        t.insert(
            QStringLiteral("dice"),
            svg(QByteArray("<g ") + stroke +
                R"(><rect x="3.5" y="3.5" width="17" height="17" rx="3"/></g>)"
                R"(<circle cx="8.5" cy="8.5" r="1.5" fill="currentColor"/><circle cx="15.5" cy="15.5" r="1.5" fill="currentColor"/>)"
                R"(<circle cx="12" cy="12" r="1.5" fill="currentColor"/>)"));
        t.insert(
            QStringLiteral("exclamationmark.triangle"),
            lines(R"(<path d="M12 3L2 20.5h20z"/><path d="M12 9.5v5"/><path d="M12 17.5v.5"/>)"));
        return t;
    }();
    return table;
}

// The drawing at the sizes the audio views use, for plain and high-density screens.
QIcon renderedIcon(const QByteArray &drawing, const QColor &color)
{
    // An invalid colour, which is the default argument, means the application's window text colour
    // at the time of the call. The finished pixmaps do not follow a later palette change.
    const QColor ink =
        color.isValid() ? color : QGuiApplication::palette().color(QPalette::WindowText);
    // A copy, so that replacing the colour leaves the shared table as it is for the next caller.
    QByteArray source = drawing;
    // The hex form carries no alpha, so that part is applied through the painter's opacity. Red at
    // alpha 128 becomes "#ff0000" here and is painted at about 0.5.
    source.replace("currentColor", ink.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    QIcon result;
    // Seven sizes at two ratios make fourteen pixmaps on each call, as nothing is cached here.
    // Code that paints often should keep the icon.
    for (int size : {10, 12, 14, 16, 20, 24, 32}) {
        for (qreal ratio : {1.0, 2.0}) {
            // Measured in real pixels: size 16 at ratio 2 is 32 by 32.
            QPixmap pixmap(QSize(size, size) * ratio);
            // A new pixmap has undefined contents, so it has to be cleared before a drawing that
            // leaves gaps.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setOpacity(ink.alphaF());
            renderer.render(&painter, QRectF(QPointF(), QSizeF(pixmap.size())));
            painter.end();
            // Set only after painting. With the ratio already at 2, the painter would scale the
            // pixel-sized target rectangle again and the drawing would come out twice too large.
            pixmap.setDevicePixelRatio(ratio);
            result.addPixmap(pixmap);
        }
    }
    return result;
}

} // namespace

QIcon icon(const QString &symbol, const QColor &color)
{
    // The design system's icon wins when both have the name, so a drawing here is used only for
    // names it lacks.
    if (QuenlaIcons::exists(symbol))
        return QuenlaIcons::icon(symbol, color);
    const auto found = drawings().constFind(symbol);
    if (found == drawings().constEnd())
        return {};
    return renderedIcon(*found, color);
}

bool exists(const QString &symbol)
{
    // Has to look in the same places as icon(), or callers would be told wrongly whether a symbol
    // can be drawn.
    return QuenlaIcons::exists(symbol) || drawings().contains(symbol);
}

} // namespace quenla::AudioGlyphs
