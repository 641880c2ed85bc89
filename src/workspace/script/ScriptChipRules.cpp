/*
 * Pure functions that decide how script text and its chips are read: the layout, whether tags are
 * offered, which typed text is a tag, a pill's colour and the form of line breaks. They keep no
 * state and can be called in any order.
 */
#include "workspace/script/ScriptChipRules.h"

#include "domain/ExpressionTagSupport.h"

namespace quenla::ScriptChipRules {

LayoutMode layoutMode(const std::vector<Speaker> &speakers)
{
    return speakers.size() > 1 ? LayoutMode::dialogue : LayoutMode::prose;
}

bool offersExpressionTags(const SpeechModelDescriptor &model, const DefaultsStore &settings)
{
    return ExpressionTagSupport::catalog(model, settings).has_value();
}

std::optional<QString> typedTagName(QStringView between)
{
    // The length is checked before trimming, so outer spaces count towards the 39.
    if (between.isEmpty() || between.size() > 39)
        return std::nullopt;
    // Goes by code point, so a letter stored as a surrogate pair is judged whole, though it
    // counted as two units above.
    for (char32_t c : between.toUcs4()) {
        const bool allowed = QChar::isLetter(c) ||
                             QChar::category(c) == QChar::Number_DecimalDigit || c == U' ' ||
                             c == U'-' || c == U'_';
        if (!allowed)
            return std::nullopt;
    }
    qsizetype start = 0;
    qsizetype end = between.size();
    while (start < end && (between[start] == u' ' || between[start] == u'\t'))
        ++start;
    while (end > start && (between[end - 1] == u' ' || between[end - 1] == u'\t'))
        --end;
    if (start == end)
        return std::nullopt;
    return between.mid(start, end - start).toString();
}

QColor nsColorFromHex(QStringView text)
{
    const auto isLetterOrDigit = [](QChar c) { return c.isLetterOrNumber(); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && !isLetterOrDigit(text[start]))
        ++start;
    while (end > start && !isLetterOrDigit(text[end - 1]))
        --end;
    const QStringView trimmed = text.mid(start, end - start);
    // The length is measured with any "0x" still in place: "#8B5CF6" trims to six characters and
    // passes, "0x8B5CF6" has eight and gets the default.
    if (trimmed.size() != 6)
        return QColor(139, 92, 246);
    quint32 value = 0;
    // The platform's hexadecimal scanner takes an optional "0x" first.
    QStringView digits = trimmed;
    // "0x12AB" passes with six characters and leaves "12AB", read as 0x0012AB: red 0, green 18,
    // blue 171.
    if (digits.startsWith(u"0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    for (QChar c : digits) {
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value; hence the ASCII bound.
        const int digit = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f')        ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F')        ? c.unicode() - 'A' + 10
                                                            : -1;
        // Keeps what was read so far: "12G456" stops at G with 0x12, giving red 0, green 0, blue
        // 18.
        if (digit < 0)
            break;
        value = value * 16 + quint32(digit);
    }
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QString normalizedLineEndings(QString text)
{
    if (!text.contains(u'\r') && !text.contains(QChar::ParagraphSeparator))
        return text;
    // Pairs go first; otherwise the next replacement would turn each CR LF into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

} // namespace quenla::ScriptChipRules
