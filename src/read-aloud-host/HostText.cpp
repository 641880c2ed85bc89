/*
 * Turns raw bytes and UTF-8 text into the forms the host needs: base64, random file names,
 * trimmed, repaired and lower-case text. The functions keep no state between calls. Trimming and
 * repairing both rest on decodeAt, which judges one code point at a time and reports a length of 0
 * for malformed input; each caller decides what that means. newUuidText and isUuidName have to
 * agree on upper-case digits and dash positions, because names made by one are later recognised by
 * the other.
 */
#include "HostText.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

#include <sys/random.h>

namespace quenla {

namespace {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0; // 0: no well-formed sequence starts here
};

// `at` must be less than text.size(), as the lead byte is read unchecked. Its high bits choose the
// length, and each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
CodePoint decodeAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length;
    char32_t value;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return {};
    }
    // Has to come before the loop, which reads the continuation bytes without a bounds check of
    // its own.
    if (at + length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Refuses overlong forms, such as C0 80 whose value 0 is below 0x80, and also surrogates and
    // values past the end of Unicode.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return {value, length};
}

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    // The writes through `out` rely on this size.
    text.resize((bytes.size() + 2) / 3 * 4);
    const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.data());
    char *out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) |
                                    std::uint32_t(in[i + 2]);
        *out++ = alphabet[(group >> 18) & 0x3F];
        *out++ = alphabet[(group >> 12) & 0x3F];
        *out++ = alphabet[(group >> 6) & 0x3F];
        *out++ = alphabet[group & 0x3F];
    }
    // One byte left gives two characters and two '='; two bytes give three characters and one '='.
    // The byte 4D alone becomes TQ==.
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t group =
            (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
        *out++ = alphabet[(group >> 18) & 0x3F];
        *out++ = alphabet[(group >> 12) & 0x3F];
        *out++ = rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    return text;
}

std::string newUuidText()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += std::size_t(got);
        } else if (got < 0 && errno != EINTR) {
            // No kernel randomness: still a name no other request of this run takes.
            std::random_device device;
            for (auto &byte : bytes)
                byte = std::uint8_t(device());
            break;
        }
    }
    // Version 4 and the standard variant go into the top bits: AB becomes 4B in byte 6, and FF
    // becomes BF in byte 8.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool isUuidName(std::string_view name, std::string_view suffix)
{
    // The size is compared first because substr(36) throws on a shorter name.
    if (name.size() != 36 + suffix.size() || name.substr(36) != suffix)
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string trimWhiteSpace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const CodePoint c = decodeAt(text, begin);
        if (c.length == 0 || !isWhiteSpace(c.value))
            break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last code point starts at most three continuation bytes before the end.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (std::uint8_t(text[start]) & 0xC0) == 0x80)
            --start;
        const CodePoint c = decodeAt(text, start);
        // A start found by stepping back counts only if its sequence ends exactly at `end`; stray
        // continuation bytes fail this and stay in the text.
        if (c.length != end - start || !isWhiteSpace(c.value))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string repairUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const CodePoint c = decodeAt(bytes, at);
        if (c.length == 0) {
            // One mark per byte that starts no sequence, after which decoding resumes at the next
            // byte: E2 82 41 gives two marks and then A.
            text += "\xEF\xBF\xBD";
            ++at;
        } else {
            text.append(bytes.substr(at, c.length));
            at += c.length;
        }
    }
    return text;
}

std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

} // namespace quenla
