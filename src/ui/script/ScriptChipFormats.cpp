/*
 * Makes the fonts and formats the script document is built from, and reads chip data back out of
 * them. A chip format is a copy of the shared base format with an object type and its own
 * properties added. The reading functions go the other way: they look at the object type first and
 * then at the properties that belong to it. A property must therefore be written and read under
 * the same key and in the same form.
 */
#include "ui/script/ScriptChipFormats.h"

#include "foundation/Uuid.h"
#include "ui/design/QuenlaDesign.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace quenla::ScriptChipFormats {

QFont baseFont()
{
    static const QFont font = QuenlaDesign::systemFont(17);
    return font;
}

// The formats are made once and shared: a document finds a format it already holds by its hash,
// which a shared format keeps, so a long script is built without hashing one anew per line.
QTextCharFormat baseCharFormat()
{
    static const QTextCharFormat base = [] {
        QTextCharFormat format;
        format.setFont(baseFont(), QTextCharFormat::FontPropertiesAll);
        return format;
    }();
    return base;
}

QTextBlockFormat baseBlockFormat()
{
    static const QTextBlockFormat base = [] {
        QTextBlockFormat format;
        format.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);
        format.setBottomMargin(8);
        return format;
    }();
    return base;
}

QTextBlockFormat separatorBlockFormat()
{
    static const QTextBlockFormat separator = [] {
        // Starts from the base block, so a change to its spacing carries over here.
        QTextBlockFormat format = baseBlockFormat();
        format.setTopMargin(12);
        return format;
    }();
    return separator;
}

QTextCharFormat speakerPillFormat(const QUuid &speakerID)
{
    // A copy: setting properties on it leaves the shared base format as it was.
    QTextCharFormat format = baseCharFormat();
    format.setObjectType(speakerPillObject);
    // Stored as text because pillSpeakerID reads it back with stringProperty and parses it.
    format.setProperty(speakerIDProperty, uuidText(speakerID));
    return format;
}

QTextCharFormat expressionTagFormat(const QString &name)
{
    QTextCharFormat format = baseCharFormat();
    format.setObjectType(expressionTagObject);
    format.setProperty(tagNameProperty, name);
    return format;
}

QTextCharFormat pronunciationHintFormat(const QString &display, const QString &phonetic)
{
    QTextCharFormat format = baseCharFormat();
    format.setObjectType(pronunciationHintObject);
    format.setProperty(displayProperty, display);
    format.setProperty(phoneticProperty, phonetic);
    return format;
}

bool isChip(const QTextFormat &format)
{
    // Ordinary text has an object type of its own, which is none of these three.
    const int type = format.objectType();
    return type == speakerPillObject || type == expressionTagObject ||
           type == pronunciationHintObject;
}

std::optional<QUuid> pillSpeakerID(const QTextFormat &format)
{
    if (format.objectType() != speakerPillObject)
        return std::nullopt;
    return parseUuid(format.stringProperty(speakerIDProperty));
}

QString chipText(const QTextFormat &format)
{
    switch (format.objectType()) {
    case expressionTagObject:
        return u'[' + format.stringProperty(tagNameProperty) + u']';
    case pronunciationHintObject:
        return format.stringProperty(displayProperty);
    default:
        return QString();
    }
}

QFont chipFont(qreal pixels, QFont::Weight weight, bool monospaced)
{
    QFont font =
        monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    // QFont takes whole numbers only as a pixel size, so a fractional size goes in as points: 10.5
    // pixels become 10.5 * 72 / 96 = 7.875 points.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

} // namespace quenla::ScriptChipFormats
