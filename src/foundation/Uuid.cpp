#include "foundation/Uuid.h"

#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace quenla {

QString uuidText(const QUuid &uuid)
{
    // Written digit by digit: every pill of a script is written on every keystroke.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    QChar *out = text.data();
    const auto put = [&out](quint64 value, int digitCount) {
        for (int shift = (digitCount - 1) * 4; shift >= 0; shift -= 4)
            *out++ = QChar(digits[(value >> shift) & 0xF]);
    };
    put(uuid.data1, 8);
    *out++ = u'-';
    put(uuid.data2, 4);
    *out++ = u'-';
    put(uuid.data3, 4);
    *out++ = u'-';
    put((quint64(uuid.data4[0]) << 8) | uuid.data4[1], 4);
    *out++ = u'-';
    quint64 node = 0;
    for (int i = 2; i < 8; ++i)
        node = (node << 8) | uuid.data4[i];
    put(node, 12);
    return text;
}

namespace {
// The value of each hexadecimal digit of ASCII, -1 for every other code unit below 128.
constexpr std::array<signed char, 128> kHexValues = [] {
    std::array<signed char, 128> values{};
    for (auto &value : values)
        value = -1;
    for (int c = '0'; c <= '9'; ++c)
        values[size_t(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[size_t(c)] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        values[size_t(c)] = static_cast<signed char>(c - 'A' + 10);
    return values;
}();

int hexValue(char16_t c)
{
    return c < 128 ? kHexValues[c] : -1;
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
    for (const size_t hyphen : {8, 13, 18, 23}) {
        if (unitOf(text[hyphen]) != u'-')
            return std::nullopt;
    }
    // Where the two digits of each of the 16 bytes stand.
    static constexpr size_t kDigits[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                           19, 21, 24, 26, 28, 30, 32, 34};
    std::array<uchar, 16> bytes{};
    int invalid = 0;
    for (size_t byte = 0; byte < 16; ++byte) {
        const int high = hexValue(unitOf(text[kDigits[byte]]));
        const int low = hexValue(unitOf(text[kDigits[byte] + 1]));
        invalid |= high | low;
        bytes[byte] = static_cast<uchar>(high << 4 | low);
    }
    // A digit that is none is -1, which sets the sign bit.
    if (invalid < 0)
        return std::nullopt;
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

std::vector<QUuid> freshUuids(size_t count)
{
    std::vector<quint32> words(count * 4);
    // The kernel's generator in one call: Qt's system generator asks the processor for each word,
    // which a virtual machine can make a thousand times slower.
    auto *bytes = reinterpret_cast<char *>(words.data());
    size_t filled = 0;
    const size_t wanted = words.size() * sizeof(quint32);
    while (filled < wanted) {
        const ssize_t got = ::getrandom(bytes + filled, wanted - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += size_t(got);
    }
    if (filled < wanted)
        QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    std::vector<QUuid> uuids;
    uuids.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::array<uchar, 16> raw{};
        std::memcpy(raw.data(), words.data() + i * 4, raw.size());
        raw[6] = uchar((raw[6] & 0x0F) | 0x40); // version 4: random
        raw[8] = uchar((raw[8] & 0x3F) | 0x80); // the RFC 4122 variant
        uuids.push_back(QUuid::fromRfc4122(QByteArrayView(raw.data(), qsizetype(raw.size()))));
    }
    return uuids;
}

} // namespace quenla
