#pragma once

#include "ui/design/QuenlaDesign.h"
#include "ui/voicelibrary/MyVoicesListModel.h"

#include <QColor>
#include <QFont>

class QPainter;

namespace quenla {

// The drawing pieces that the My Voices rows share: their fonts and colours, symbols and capsule
// badges, and the section headers, which show nothing but their item.
namespace MyVoicesRowPainting {

QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QFont nameFont();
QFont captionFont();
QFont caption2Font();
QFont controlFont();
QColor orange();
QColor level(QuenlaDesign::Foreground foreground, const QPalette &palette);
const MyVoicesListModel::Item *itemAt(const QModelIndex &index);

void drawSymbol(QPainter *painter, const QString &symbol, const QColor &color, int size,
                const QPointF &center);
// A capsule badge with its text; returns its width.
int drawBadge(QPainter *painter, const QString &text, const QFont &badgeFont, int x, int centerY,
              const QColor &fill, const QColor &color);

// "Designed voices" or "Cloned voices" with the section's count and what it holds.
void paintSectionHeader(QPainter *painter, const QRect &rowRect,
                        const MyVoicesListModel::Item &item, const QPalette &palette);

} // namespace MyVoicesRowPainting

} // namespace quenla
