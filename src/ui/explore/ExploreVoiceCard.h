#pragma once

#include "ui/community/CommunityVoiceArt.h"
#include "voices/community/CommunityVoice.h"

#include <QPixmap>
#include <QRect>
#include <QStringList>

#include <optional>

class QPainter;
class QPalette;

namespace quenla::ExploreVoiceCard {

using Target = CommunityVoiceArt::Target;

// What a card shows beside the voice itself, asked for each time it is drawn.
struct Facts {
    bool playing = false;
    bool previewLoading = false;
    std::optional<QString> previewFailure;
    bool favorite = false;
    bool downloading = false;
    // Some Use download runs (any card): every Use button is disabled.
    bool anyDownloading = false;
};

// Where a card's pieces go inside its rectangle, and the height its content needs.
struct Parts : CommunityVoiceArt::TargetAreas {
    QRect name;
    QRect author;
    QStringList description;
    QRect descriptionBox;
    QStringList failure;
    QRect failureBox;
    int chipsTop = -1;
    int statsTop = 0;
    int statsHeight = 0;
    int height = 0;
};

constexpr int kAvatar = 64;

Parts partsOf(const CommunityVoice &voice, const QRect &card, const Facts &facts);

// The avatar as the card shows it: its picture once loaded, the shimmer while it loads.
struct Avatar {
    QPixmap picture;
    bool loading = false;
};

// Paints the card: its material, avatar, texts, tags, counts and Use button. `phase` (0 to 1)
// drives the shimmer and the spinners; the answer says whether anything on the card moves.
bool paint(QPainter &painter, const CommunityVoice &voice, const QRect &card, const Facts &facts,
           const Avatar &avatar, qreal phase, const QPalette &palette, qreal devicePixelRatio);

// Whether a card's button can be pressed, its tooltip, and the label a screen reader speaks.
bool isEnabled(const CommunityVoice &voice, Target target, const Facts &facts);
QString toolTip(const CommunityVoice &voice, Target target, const Facts &facts);
QString accessibleName(const CommunityVoice &voice, Target target, const Facts &facts);

} // namespace quenla::ExploreVoiceCard
