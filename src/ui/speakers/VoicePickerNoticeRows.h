#pragma once

#include <QModelIndex>
#include <QRect>
#include <QSize>
#include <QStyleOptionViewItem>

class QPainter;

namespace quenla {

// The speaker voice picker's rows that are not voices: the empty text (with its action), the
// loading line, the footer (a failed page's reason and Retry, or Show more) and the preset
// guidance with its "My Voices" and "Explore" buttons; and the glyphs every row draws.
namespace VoicePickerNoticeRows {

// A symbol of `size` pixels centred on `center`.
void paintGlyph(QPainter *painter, const QString &symbol, const QColor &color, int size,
                const QPointF &center);

// The guidance's "Explore" button, or its "My Voices" one (empty unless offered).
QRect guidanceButtonRect(const QRect &cell, bool offersMine, bool explore);
// The action button of an empty or footer row; empty when the row has none.
QRect actionRect(const QRect &cell, const QModelIndex &index);
QSize sizeHint(int width, const QModelIndex &index);

void paintNotice(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);
void paintGuidance(QPainter *painter, const QStyleOptionViewItem &option, bool offersMine);

} // namespace VoicePickerNoticeRows

} // namespace quenla
