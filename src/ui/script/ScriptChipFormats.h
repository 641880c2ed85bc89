#pragma once

#include <QFont>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextFormat>
#include <QUuid>

#include <optional>

// How the script text marks its chips: each chip is one U+FFFC whose character format names the
// kind of chip (its object type) and carries the chip's data as format properties. Nothing else
// marks a chip, and no chip's data is ever read as markup or HTML.
namespace quenla::ScriptChipFormats {

enum ObjectType {
    speakerPillObject = QTextFormat::UserObject + 1,
    expressionTagObject = QTextFormat::UserObject + 2,
    pronunciationHintObject = QTextFormat::UserObject + 3,
};

enum Property {
    // The speaker's id as canonical UUID text.
    speakerIDProperty = QTextFormat::UserProperty + 1,
    tagNameProperty,
    displayProperty,
    phoneticProperty,
};

// The system font at 17 pixels, regular.
QFont baseFont();
// The body text: `baseFont`, in the palette's text colour (set on no character, so it follows
// the light or dark palette).
QTextCharFormat baseCharFormat();
// Line spacing 5 and paragraph spacing 8.
QTextBlockFormat baseBlockFormat();
// The same with 12 above: the block a dialogue line break starts.
QTextBlockFormat separatorBlockFormat();

QTextCharFormat speakerPillFormat(const QUuid &speakerID);
QTextCharFormat expressionTagFormat(const QString &name);
QTextCharFormat pronunciationHintFormat(const QString &display, const QString &phonetic);

bool isChip(const QTextFormat &format);
// None when the format is no pill, or its id is missing or no UUID.
std::optional<QUuid> pillSpeakerID(const QTextFormat &format);
// What a tag or hint chip reads as in the text around it: a tag as "[name]", a hint as its
// display text. Empty for a pill, whose reading depends on the cast, and for no chip.
QString chipText(const QTextFormat &format);

// A font `pixels` high on a 96-dpi screen, as the chips' fractional sizes need.
QFont chipFont(qreal pixels, QFont::Weight weight, bool monospaced);

} // namespace quenla::ScriptChipFormats
