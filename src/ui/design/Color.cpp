#include "ui/design/Color.h"

#include "foundation/Text.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <limits>

namespace quenla::Color {
namespace {

// Trimmed to letters, marks and numbers of any script, like the alphanumeric set the constants
// were written against.
QString trimmedToAlphanumerics(QStringView text)
{
    const QList<uint> codePoints = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = codePoints.size();
    while (first < last && !isAlphanumeric(codePoints[first]))
        ++first;
    while (last > first && !isAlphanumeric(codePoints[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()) + first,
                             last - first);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// An unsigned hexadecimal number from the start of the text, with an optional "0x" prefix,
// stopping at the first non-digit; saturates on overflow; 0 when nothing can be read.
quint64 scanHex(QStringView text)
{
    qsizetype i = 0;
    if (text.size() >= 3 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') &&
        hexDigit(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(digit);
    }
    return overflow ? std::numeric_limits<quint64>::max() : value;
}

int component(quint64 value)
{
    return int(std::min<quint64>(value, 255));
}

} // namespace

QColor hex(QStringView text)
{
    const QString trimmed = trimmedToAlphanumerics(text);
    const quint64 v = scanHex(trimmed);
    switch (graphemeCount(trimmed)) {
    case 8:
        return QColor(component((v >> 16) & 0xFF), component((v >> 8) & 0xFF), component(v & 0xFF),
                      component(v >> 24));
    case 6:
        return QColor(component(v >> 16), component((v >> 8) & 0xFF), component(v & 0xFF), 255);
    case 3:
        return QColor(component((v >> 8) * 17), component(((v >> 4) & 0xF) * 17),
                      component((v & 0xF) * 17), 255);
    default:
        return QColor(1, 1, 0, 1);
    }
}

} // namespace quenla::Color
