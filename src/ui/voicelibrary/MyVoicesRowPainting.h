#pragma once

#include "ui/design/QuenlaDesign.h"
#include "ui/voicelibrary/MyVoicesListModel.h"

#include <QColor>
#include <QFont>
#include <QRect>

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

// One line of text from `origin` (its top left), elided before `maxRight`; returns its width.
int drawTextLine(QPainter *painter, const QString &text, const QFont &lineFont, const QColor &color,
                 const QPoint &origin, int maxRight);

// "Designed voices" or "Cloned voices" with the section's count and what it holds.
void paintSectionHeader(QPainter *painter, const QRect &rowRect,
                        const MyVoicesListModel::Item &item, const QPalette &palette);

// Where a card row's pieces lie: its avatar, its trailing button, and its text column.
struct RowFrame {
    QRect avatar;
    QRect trailing;
    int left = 0;
    int right = 0;
    int top = 0;
};

// An older saved prompt: its bookmark, name, "prompt only", prompt and model line, and Details.
void paintLegacyRow(QPainter *painter, const SavedDesignedVoice &voice, const RowFrame &frame,
                    const QPalette &palette);

} // namespace MyVoicesRowPainting

} // namespace quenla
