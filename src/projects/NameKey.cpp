/*
 * Reduces a name to a key in two passes. folded() removes differences of case, diacritics and
 * width, then nameKey() walks the result by code point to drop apostrophes and squeeze white
 * space. The order matters: a full-width apostrophe (U+FF07) is first narrowed to 0x27 and only
 * then recognised. A name of nothing but blanks and apostrophes gives an empty key.
 */
#include "projects/NameKey.h"

#include "foundation/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quenla {

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isApostrophe(char32_t c)
{
    return c == 0x27 || c == 0x60 || c == 0xB4 || c == 0x2018 || c == 0x2019 || c == 0x201B ||
           c == 0x2032;
}

// Full-width ASCII forms and the ideographic space become their ordinary forms.
char32_t narrowed(char32_t c)
{
    // The two ranges run in step, 0xFEE0 apart: U+FF41 becomes 0x61, "a".
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFEE0;
    if (c == 0x3000)
        return 0x20;
    return c;
}

QString folded(QStringView text)
{
    // ASCII text holds no combining marks or wide forms, so lower-casing is all the folding it
    // needs.
    if (isAscii(text))
        return text.toString().toLower();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString().toCaseFolded();
    // This constructor only points at the caller's characters; false says that they need not end
    // in a null.
    icu::UnicodeString unicode(false, reinterpret_cast<const UChar *>(text.utf16()),
                               static_cast<int32_t>(text.size()));
    // Decomposing splits "é" into "e" and U+0301, so that the loop below can drop the mark by its
    // category.
    icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(unicode).foldCase(), status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(static_cast<UChar32>(narrowed(static_cast<char32_t>(c))));
    }
    // Composing again joins what decomposition split but the loop kept, such as the parts of a
    // Hangul syllable.
    const icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status))
        return text.toString().toCaseFolded();
    return QString(reinterpret_cast<const QChar *>(composed.getBuffer()), composed.length());
}

} // namespace

QString nameKey(QStringView text)
{
    const QString source = folded(text);
    QString squeezed;
    squeezed.reserve(source.size());
    bool inSpace = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        char32_t c = source[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < source.size() && source[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(source[i], source[i + 1]);
            ++i;
        }
        // Skipped without touching inSpace, so "a ' b" still gets a single space: "a b".
        if (isApostrophe(c))
            continue;
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
            if (!inSpace)
                squeezed += u' ';
            inSpace = true;
            continue;
        }
        inSpace = false;
        squeezed += QStringView(QChar::fromUcs4(c));
    }
    return trimmedWhitespaceAndNewlines(squeezed).toLower();
}

} // namespace quenla
