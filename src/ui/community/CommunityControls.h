#pragma once

#include "voices/community/CommunityVoice.h"

#include <QSet>
#include <QString>

#include <vector>

class QToolButton;
class QWidget;

namespace quenla::CommunityControls {

// The favourites switch: "Favorites" with a star, amber on a faint amber capsule while on, in the
// secondary colour with a faint outline while off.
QToolButton *makeFavoritesSwitch(const QString &objectName, QWidget *parent);
void styleFavoritesSwitch(QToolButton *button, bool on, int verticalPadding);

} // namespace quenla::CommunityControls
