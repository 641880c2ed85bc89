#include "foundation/Uuid.h"

#include <array>

namespace quenla {

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

namespace {
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

template <class Text> std::optional<QUuid> parseUuidIn(const Text &text)
{
    if (size_t(text.size()) != 36)
        return std::nullopt;
    // Read directly: script bodies hold a pill id per line, and long ones are parsed on every edit.
    std::array<uchar, 16> bytes{};
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (unitOf(text[i]) != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(unitOf(text[i]));
        const int low = hexValue(unitOf(text[i + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = static_cast<uchar>(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}
} // namespace

std::optional<QUuid> parseUuid(QStringView text)
{
    return parseUuidIn(text);
}

std::optional<QUuid> parseUuid(std::string_view utf8)
{
    // Hexadecimal digits and hyphens are ASCII: a text with any other byte is no UUID.
    return parseUuidIn(utf8);
}

} // namespace quenla
