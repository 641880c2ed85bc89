#pragma once

#include "projects/Script.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <vector>

namespace quenla {

// The list a speaker pill's quick switch shows: one flat row per speaker of the cast in its
// colour, the pill's own speaker marked and checked. A press on a row picks its speaker.
class SpeakerQuickSwitch : public QWidget {
    Q_OBJECT

public:
    // `onPick` is told the speaker and whether it is the pill's own.
    using OnPick = std::function<void(const Speaker &speaker, bool current)>;
    SpeakerQuickSwitch(const std::vector<Speaker> &cast, const QUuid &currentSpeakerID,
                       OnPick onPick, QWidget *parent = nullptr);
};

} // namespace quenla
