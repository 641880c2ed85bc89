#pragma once

#include "voices/community/CommunityVoice.h"

#include <QMargins>
#include <QSet>
#include <QString>

#include <vector>

class QFrame;
class QLineEdit;
class QToolButton;
class QWidget;

namespace quenla::CommunityControls {

// The catalogue's search box: a magnifying glass, a frameless field and a clear button that
// shows only while the field holds text, on a quaternary rounded rectangle.
struct SearchBox {
    QFrame *frame = nullptr;
    QLineEdit *field = nullptr;
    QToolButton *clear = nullptr;
};
SearchBox makeSearchBox(const QString &objectName, const QString &placeholder, qreal textSize,
                        const QMargins &margins, int spacing, QWidget *parent);

// The favourites switch: "Favorites" with a star, amber on a faint amber capsule while on, in the
// secondary colour with a faint outline while off.
QToolButton *makeFavoritesSwitch(const QString &objectName, QWidget *parent);
void styleFavoritesSwitch(QToolButton *button, bool on, int verticalPadding);

} // namespace quenla::CommunityControls
