/*
 * Turns pasted "Name: line" dialogue into a document of speaker pills and text runs, together with
 * the cast it needs. parse walks the lines and asks isLikelySpeakerName whether the part before
 * the first colon can be a name. Accepted lines add a pill, and their remaining text joins the
 * following plain lines in a buffer. The buffer is decoded as script markup before the next pill
 * and once more at the end, which keeps pills and text in their pasted order.
 */
#include "workspace/script/SpeakerPaste.h"

#include "foundation/Text.h"
#include "projects/NameKey.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/SpeakerPalette.h"
#include "workspace/script/ScriptStatistics.h"

#include <QHash>
#include <QStringList>

namespace quenla::SpeakerPaste {

namespace {

const QStringList &reservedWords()
{
    static const QStringList words = {
        QStringLiteral("chapter"), QStringLiteral("scene"),  QStringLiteral("part"),
        QStringLiteral("book"),    QStringLiteral("act"),    QStringLiteral("http"),
        QStringLiteral("https"),   QStringLiteral("mailto"), QStringLiteral("file"),
    };
    return words;
}

bool isForbidden(QChar c)
{
    static const QString forbidden = QStringLiteral(".?![]{}<>/\\\"");
    return forbidden.contains(c);
}

qsizetype whitespaceSeparatedWords(QStringView text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (char32_t c : text.toUcs4()) {
        const bool space = isWhitespaceOrNewline(c);
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace

bool isLikelySpeakerName(QStringView name)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(name);
    // Length is measured in graphemes, so an accented letter built from several code points counts
    // once.
    const qsizetype length = graphemeCount(trimmed);
    if (length < 2 || length > 40)
        return false;
    if (whitespaceSeparatedWords(trimmed) > 5)
        return false;
    const QString lower = trimmed.toLower();
    for (const QString &word : reservedWords()) {
        // The added space limits the match to whole first words: "Chapter 2" is refused, while
        // "Chapterhouse" passes this test.
        if (lower == word || lower.startsWith(word + u' '))
            return false;
    }
    bool hasLetter = false;
    for (QChar c : trimmed) {
        if (isForbidden(c))
            return false;
    }
    // Letters are sought by code point, since one outside the basic plane is two QChars and
    // neither half is a letter by itself.
    for (char32_t c : trimmed.toUcs4())
        hasLetter = hasLetter || QChar::isLetter(c);
    return hasLetter;
}

std::optional<Result> parse(const QString &text, const std::vector<Speaker> &speakers)
{
    QString normalized = text;
    // CR LF has to go first. Replacing lone CRs before it would turn each CR LF into two line
    // breaks.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    if (!normalized.contains(u':'))
        return std::nullopt;

    Result result{{}, speakers};
    // Name key to position in result.speakers. Positions stay valid when new speakers make the
    // vector grow, which pointers would not. The loop below runs backwards because insert
    // overwrites, so the earliest duplicate is written last.
    QHash<QString, qsizetype> byKey;
    QStringList colorsInUse;
    for (const Speaker &speaker : speakers)
        colorsInUse << speaker.colorHex;
    // The first speaker with a key keeps it.
    for (qsizetype i = qsizetype(speakers.size()) - 1; i >= 0; --i)
        byKey.insert(nameKey(speakers[size_t(i)].name), i);

    QString buffer;
    qsizetype bodyCharacters = 0;
    qsizetype speakerLines = 0;
    bool hasPill = false;
    // Decodes the buffered text into runs and empties the buffer. It must run before a new pill is
    // appended, or the previous speaker's words would land behind that pill.
    const auto flush = [&] {
        if (buffer.isEmpty())
            return;
        for (ScriptDocument::Run &run : ScriptMarkupCodec::decode(buffer).runs) {
            hasPill = hasPill || run.asSpeakerPill();
            result.document.runs.push_back(std::move(run));
        }
        bodyCharacters += graphemeCount(trimmedWhitespaceAndNewlines(buffer));
        buffer.clear();
    };
    // Blank lines at the start of a buffer leave it empty and so vanish. Between lines of text
    // they are kept as line breaks.
    const auto addLine = [&](const QString &line) {
        if (!buffer.isEmpty())
            buffer += u'\n';
        buffer += line;
    };

    for (const QString &line : normalized.split(u'\n')) {
        const QString trimmed = ScriptStatistics::trimmedSpacesAndTabs(line);
        const qsizetype colon = trimmed.indexOf(u':');
        const QString name =
            colon >= 0 ? ScriptStatistics::trimmedSpacesAndTabs(QStringView(trimmed).left(colon))
                       : QString();
        if (colon < 0 || !isLikelySpeakerName(name)) {
            addLine(line);
            continue;
        }
        flush();
        const QString key = nameKey(name);
        auto found = byKey.constFind(key);
        qsizetype index = 0;
        if (found != byKey.constEnd()) {
            index = *found;
        } else {
            Speaker speaker;
            speaker.id = QUuid::createUuid();
            speaker.name = name;
            speaker.colorHex = SpeakerPalette::nextColor(colorsInUse);
            // Recorded at once, so the next new speaker of the same paste is given a colour with
            // this one counted as in use.
            colorsInUse << speaker.colorHex;
            index = qsizetype(result.speakers.size());
            result.speakers.push_back(std::move(speaker));
            // Later lines with the same name key find this speaker instead of creating another.
            byKey.insert(key, index);
        }
        result.document.runs.push_back(
            ScriptDocument::Run::speakerPill(result.speakers[size_t(index)].id));
        hasPill = true;
        ++speakerLines;
        const QString rest =
            ScriptStatistics::trimmedSpacesAndTabs(QStringView(trimmed).mid(colon + 1));
        if (!rest.isEmpty())
            addLine(rest);
    }
    flush();
    // A paste such as "Ann:" with nothing after it has a speaker line but no body, and is turned
    // down.
    if (speakerLines == 0 || bodyCharacters < 1 || !hasPill)
        return std::nullopt;
    return result;
}

} // namespace quenla::SpeakerPaste
