// Gate 1: no text meant to be read is clipped without an ellipsis.
//
// How the gate reads "clipped": the accessibility bus gives each label's text (its name) and its
// rectangle, not the font it is drawn in, and a label that elides as it paints keeps its whole
// text as its name. So a label is clipped when both of these hold:
// - its text does not fit its rectangle even in the program's font family at a size smaller than
//   the one it is drawn in: 9 px, below any size the design sets text in, or for one line four
//   fifths of its ink's height where that is more (a lower bound; 3 px or 4 % of the width
//   allowed): wider than the rectangle for a label less than two such lines tall, or, wrapped at
//   its width, more than half a line taller than it for a taller one;
// - and on the screen a letter stands at the rectangle's trailing edge: ink in its last five
//   columns at least 40 % as tall as the text's (an ellipsis is three dots on the baseline, a
//   letter cut by the rectangle or after which the text was cut stands tall), or, for wrapped
//   text, ink in its last two rows (a line cut through).
// A name that ends in "…" (or "...") was elided by the program and is not a finding.
// A painted view (a named panel with nothing below it on the bus) draws texts the bus cannot see:
// it is a finding until it exposes the texts and rectangles it draws, as children with names and
// extents.
#include "gates/Gate.h"

#include <QFont>
#include <QImage>
#include <QHash>
#include <QFontMetrics>
#include <QRegularExpression>

using namespace quenla::test;
using namespace quenla::test::gates;

namespace {

const std::vector<KnownFinding> kKnown = {};

QFont fontAt(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

QString plainText(QString text)
{
    if (text.contains(u'<'))
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return text;
}

// Whether the label's ink reaches its trailing edge (`bottom`: its last rows) in `screen`. For one
// line, `textHeight` (when given) is set to the height of the text's ink: the rows of the middle
// half of its columns that hold some ink, lines drawn across them (a frame, an underline) aside.
bool inkAtEdge(const QImage &screen, const QRect &rect, bool bottom, int *textHeight = nullptr)
{
    const QRect area = rect.intersected(screen.rect());
    if (area.width() < 4 || area.height() < 4)
        return false;
    // The background is the rectangle's commonest colour.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            ++counts[screen.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count)
        if (count.value() > most) {
            most = count.value();
            background = count.key();
        }
    auto ink = [&](int x, int y) {
        const QRgb pixel = screen.pixel(x, y);
        return std::abs(qGray(pixel) - qGray(background)) > 40;
    };
    if (bottom) {
        for (int y = area.bottom() - 1; y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (ink(x, y))
                    return true;
        return false;
    }
    if (textHeight) {
        const int from = area.left() + area.width() / 4;
        const int to = area.right() - area.width() / 4;
        int first = INT_MAX, last = INT_MIN;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int inked = 0;
            for (int x = from; x <= to; ++x)
                inked += ink(x, y);
            if (inked > 0 && inked * 5 < (to - from + 1) * 4) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
        }
        *textHeight = last >= first ? last - first + 1 : 0;
    }
    // One line: the ink of the last five columns, against the ink of the whole text. A letter
    // cut there (or ending there, cut after it) stands as tall as the text; the dots of an
    // ellipsis stand on the baseline, a fifth of it.
    int top = INT_MAX, bottomRow = INT_MIN, edgeTop = INT_MAX, edgeBottom = INT_MIN;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!ink(x, y))
                continue;
            top = std::min(top, y);
            bottomRow = std::max(bottomRow, y);
            if (x > area.right() - 5) {
                edgeTop = std::min(edgeTop, y);
                edgeBottom = std::max(edgeBottom, y);
            }
        }
    if (edgeBottom < edgeTop || bottomRow <= top)
        return false;
    return (edgeBottom - edgeTop + 1) * 100 > (bottomRow - top + 1) * 40;
}

} // namespace

QStringList quenla::test::gates::clippingFindings(const QList<AccessibleObject> &objects,
                                                  const QImage &screen)
{
    QStringList findings;
    if (objects.isEmpty())
        return findings;
    for (int i = 0; i < objects.size(); ++i) {
        const AccessibleObject &object = objects[i];
        if (object.role == QLatin1String("panel") && !object.name.isEmpty() &&
            object.extents.width() * object.extents.height() > 4000 &&
            std::none_of(objects.begin(), objects.end(),
                         [&](const AccessibleObject &other) { return other.parent == i; }))
            findings << QStringLiteral("painted view \u201c%1\u201d exposes none of the texts it "
                                       "draws")
                            .arg(object.name);
        if (object.role != QLatin1String("label") || object.extents.isEmpty())
            continue;
        const QString text = plainText(object.name).trimmed();
        if (text.isEmpty() || text.endsWith(u'\u2026') || text.endsWith(QLatin1String("...")))
            continue;
        const QRect rect = object.extents;
        const QFontMetrics metrics(fontAt(9));
        const int slack = std::max(3, rect.width() / 25);
        if (rect.height() < metrics.height() * 2) {
            // The text's ink tells its size: four fifths of it is less than the font's pixel
            // size whatever letters the text holds (without ascenders or descenders it is half).
            int inkHeight = 0;
            const bool atEdge = inkAtEdge(screen, rect, false, &inkHeight);
            const int needed =
                QFontMetrics(fontAt(std::max(9, inkHeight * 4 / 5))).horizontalAdvance(text);
            if (needed > rect.width() + slack && atEdge)
                findings << QStringLiteral("label \u201c%1\u201d clipped: %2 px of text in %3 px, "
                                           "no ellipsis")
                                .arg(text.left(60))
                                .arg(needed)
                                .arg(rect.width());
            continue;
        }
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, rect.width() + slack, 100000), Qt::TextWordWrap, text);
        if (wrapped.height() > rect.height() + metrics.height() / 2 &&
            inkAtEdge(screen, rect, true))
            findings << QStringLiteral("label \u201c%1\u201d clipped: %2 px of wrapped text in "
                                       "%3 px, no ellipsis")
                            .arg(text.left(60))
                            .arg(wrapped.height())
                            .arg(rect.height());
    }
    return findings;
}

TEST_F(GateTest, clipping)
{
    walkSurfaces(
        [&](const Surface &surface, QStringList &findings) {
            const QList<AccessibleObject> objects = surfaceObjects(desktop(), surface);
            findings << clippingFindings(objects, desktop().screenshot());
        },
        kKnown);
}
