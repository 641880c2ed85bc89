#pragma once

#include "foundation/Json.h"

#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace quenla {

enum class VoiceDesignCategory { narration, characters, video, ads, fun, games, accessibility };
enum class VoiceDesignTone { serious, playful, menacing, calm, energetic };
enum class VoiceDesignLength { short_, medium, long_ };
enum class VoiceDesignGender { masculine, feminine, neutral };

// Every case in declaration order.
QList<VoiceDesignCategory> allVoiceDesignCategories();
QList<VoiceDesignTone> allVoiceDesignTones();

QString rawValue(VoiceDesignCategory value);
QString rawValue(VoiceDesignTone value);
QString rawValue(VoiceDesignLength value);
QString rawValue(VoiceDesignGender value);

template <>
std::optional<VoiceDesignCategory> fromRawValue<VoiceDesignCategory>(const QString &raw);
template <> std::optional<VoiceDesignTone> fromRawValue<VoiceDesignTone>(const QString &raw);
template <> std::optional<VoiceDesignLength> fromRawValue<VoiceDesignLength>(const QString &raw);
template <> std::optional<VoiceDesignGender> fromRawValue<VoiceDesignGender>(const QString &raw);

// Fewer than 19 words is short, 19 to 28 medium, 29 or more long.
VoiceDesignLength voiceDesignLength(qsizetype wordCount);

// One ready-made description of a voice for a voice-design model.
struct VoiceDesignPrompt {
    int id = 0;
    QString title;
    QString prompt;
    VoiceDesignCategory category = VoiceDesignCategory::narration;
    QList<VoiceDesignTone> tones;
    VoiceDesignLength length = VoiceDesignLength::medium;
    VoiceDesignGender gender = VoiceDesignGender::neutral;
    bool featured = false;

    bool operator==(const VoiceDesignPrompt &) const = default;
};

using VoiceDesignToneSet = std::set<VoiceDesignTone>;

// True when the prompt has at least one of the tones; an empty set matches every prompt.
bool sharesTone(const VoiceDesignPrompt &prompt, const VoiceDesignToneSet &tones);

} // namespace quenla
