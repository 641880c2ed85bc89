/*
 * Measures and paints the three kinds of inline chip for a document's layout. The layout finds a
 * handler by the object type in a character's format, asks intrinsicSize how much room to keep,
 * and later calls drawObject with the rectangle it chose. Both calls read the chip's data from the
 * format, so a handler keeps nothing about single chips. Measuring and drawing have to agree on
 * font, text and gaps, or the label would no longer sit centred in its outline.
 */
#include "ui/script/ScriptChipObjects.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptChipTints.h"
#include "ui/script/SpeakerPillAppearance.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

namespace quenla {

namespace {

using namespace ScriptChipFormats;

// Each label font is built on first use and then shared by measuring and drawing.
const QFont &pillFont()
{
    static const QFont font = QuenlaDesign::systemFont(12, QFont::DemiBold);
    return font;
}

const QFont &tagFont()
{
    static const QFont font = chipFont(10.5, QFont::Medium, true);
    return font;
}

const QFont &displayFont()
{
    static const QFont font = QuenlaDesign::systemFont(13, QFont::Medium);
    return font;
}

const QFont &phoneticFont()
{
    static const QFont font = chipFont(9.5, QFont::DemiBold, true);
    return font;
}

// The width depends on the text, the height on the font alone, so chips of one kind keep one
// height whatever they say.
QSizeF textSize(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The rounded outline of every chip: the frame inset by half a pixel, filled and stroked in the
// tint at their own alphas (which replace the tint's own).
void drawChipBackground(QPainter &painter, const QRectF &frame, const QColor &tint, qreal radius,
                        qreal fillAlpha, qreal strokeAlpha)
{
    // A pen 1 wide covers half a unit on each side of its path. With the frame's left edge at 10
    // the path runs at 10.5 and the stroke covers 10 to 11, so the outline stays inside the frame.
    QPainterPath path;
    path.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, withAlpha(tint, fillAlpha));
    painter.setPen(QPen(withAlpha(tint, strokeAlpha), 1));
    painter.drawPath(path);
}

// Plain text only: a name or tag is drawn as typed, never read as markup.
void drawLabel(QPainter &painter, QPointF origin, const QFont &font, const QColor &color,
               const QString &text)
{
    painter.setFont(font);
    painter.setPen(color);
    // drawText places text by its baseline, while origin is the label's top left corner. Adding
    // the ascent turns one into the other.
    const QFontMetricsF metrics(font);
    painter.drawText(origin + QPointF(0, metrics.ascent()), text);
}

// Used for both measuring and drawing, so the brackets are counted in the width.
QString phoneticLabel(const QTextFormat &format)
{
    return u'(' + format.stringProperty(phoneticProperty) + u')';
}

} // namespace

// The appearance table is held by reference and must outlive this object.
SpeakerPillTextObject::SpeakerPillTextObject(const SpeakerPillAppearance &appearance,
                                             Measure measure, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
    , m_measure(std::move(measure))
{
    if (!m_measure) {
        // A script has a few speakers and a pill for every line: each name is measured once.
        m_measure = [sizes = QHash<QString, QSizeF>()](const QString &label) mutable {
            auto found = sizes.constFind(label);
            if (found != sizes.constEnd())
                return *found;
            // Old names stay in the cache after a rename. Emptying it once it holds more than 256
            // keeps it bounded, at the cost of measuring the current names again.
            if (sizes.size() > 256)
                sizes.clear();
            return *sizes.insert(label, textSize(pillFont(), label));
        };
    }
}

// For example, a label of 41.3 by 14.2 gives 42 + 16 = 58 by 15 + 4 = 19.
QSizeF SpeakerPillTextObject::pillSize(QSizeF labelSize)
{
    return {std::ceil(labelSize.width()) + 16, std::ceil(labelSize.height()) + 4};
}

QSizeF SpeakerPillTextObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    // The optional id is passed on as it is, so the table also decides what a pill without a
    // readable id is called.
    return pillSize(m_measure(m_appearance.entry(pillSpeakerID(format)).label));
}

void SpeakerPillTextObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                       const QTextFormat &format)
{
    if (!painter)
        return;
    // The same lookup as in intrinsicSize. If a name changes between the two calls, the new label
    // is centred in the room kept for the old one until the text is laid out again.
    const SpeakerPillAppearance::Entry entry = m_appearance.entry(pillSpeakerID(format));
    const QRectF frame = rect.translated(0, kBaselineDrop);
    // The painter belongs to the layout's own drawing, so font, pen and render hint are put back
    // afterwards.
    painter->save();
    drawChipBackground(*painter, frame, entry.tint, 6, 0.16, 0.45);
    // Darkened by a quarter towards black.
    const QColor labelColor = QColor::fromRgbF(
        entry.tint.redF() * 0.75f, entry.tint.greenF() * 0.75f, entry.tint.blueF() * 0.75f);
    // Measured in the drawing font even when a custom measure set the pill's size, because
    // centring needs the width really drawn. A label 41.3 wide in a frame of 58 starts 8.35 in.
    const QSizeF label = textSize(pillFont(), entry.label);
    drawLabel(*painter,
              {frame.x() + (frame.width() - label.width()) * 0.5,
               frame.y() + (frame.height() - label.height()) * 0.5},
              pillFont(), labelColor, entry.label);
    painter->restore();
}

QSizeF ExpressionTagTextObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    // Measures the text with its square brackets, just as drawObject paints it.
    const QSizeF label = textSize(tagFont(), chipText(format));
    return {std::ceil(label.width()) + 12, std::ceil(label.height()) + 2};
}

void ExpressionTagTextObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *,
                                         int, const QTextFormat &format)
{
    if (!painter)
        return;
    const QColor tint = ScriptChipTints::systemBlue();
    const QRectF frame = rect.translated(0, kBaselineDrop);
    const QString text = chipText(format);
    painter->save();
    drawChipBackground(*painter, frame, tint, 4, 0.14, 0.4);
    const QSizeF label = textSize(tagFont(), text);
    drawLabel(*painter,
              {frame.x() + (frame.width() - label.width()) * 0.5,
               frame.y() + (frame.height() - label.height()) * 0.5},
              tagFont(), tint, text);
    painter->restore();
}

QSizeF PronunciationTextObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const QSizeF display = textSize(displayFont(), format.stringProperty(displayProperty));
    const QSizeF phonetic = textSize(phoneticFont(), phoneticLabel(format));
    // The widths are added before rounding: 40.2 + 4 + 30.5 = 74.7 becomes 75, and 12 more makes
    // 87. The taller label sets the height.
    return {std::ceil(display.width() + 4 + phonetic.width()) + 12,
            std::ceil(std::max(display.height(), phonetic.height())) + 2};
}

void PronunciationTextObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *,
                                         int, const QTextFormat &format)
{
    if (!painter)
        return;
    const QColor tint = ScriptChipTints::systemGreen();
    const QRectF frame = rect.translated(0, kBaselineDrop);
    const QString displayText = format.stringProperty(displayProperty);
    const QString phoneticText = phoneticLabel(format);
    painter->save();
    drawChipBackground(*painter, frame, tint, 4, 0.12, 0.35);
    const QSizeF display = textSize(displayFont(), displayText);
    const QSizeF phonetic = textSize(phoneticFont(), phoneticText);
    // Both labels and the gap are centred as one run: 74.7 in a frame of 87 starts 6.15 in.
    const qreal x0 = frame.x() + (frame.width() - (display.width() + 4 + phonetic.width())) * 0.5;
    drawLabel(*painter, {x0, frame.y() + (frame.height() - display.height()) * 0.5}, displayFont(),
              tint, displayText);
    // The 4 is the same gap that intrinsicSize reserved; the two must change together.
    drawLabel(*painter,
              {x0 + display.width() + 4, frame.y() + (frame.height() - phonetic.height()) * 0.5},
              phoneticFont(), withAlpha(tint, 0.8), phoneticText);
    painter->restore();
}

// The handlers are tied to the layout the document has at this moment, so a document given another
// layout needs this call again. The layout does not own them: the owner must live as long as the
// layout may use them, and the appearance table as long as the pill handler.
void registerScriptChipObjects(QTextDocument &document, const SpeakerPillAppearance &appearance,
                               QObject *owner)
{
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    // The empty measure selects the caching one made in the constructor.
    layout->registerHandler(speakerPillObject, new SpeakerPillTextObject(appearance, {}, owner));
    layout->registerHandler(expressionTagObject, new ExpressionTagTextObject(owner));
    layout->registerHandler(pronunciationHintObject, new PronunciationTextObject(owner));
}

} // namespace quenla
