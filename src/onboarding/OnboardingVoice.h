#pragma once

#include <QColor>
#include <QString>

#include <vector>

namespace quenla {

// One of the voices the first-run flow introduces with a shipped clip before any model is ready.
struct OnboardingVoice {
    // Eight lower-case hexadecimal characters; names the voice's files in the Onboarding folder.
    QString id;
    QString name;
    QString tagline;
    // A flag, a blank and the language's own name.
    QString language;
    // The voice's colour pair, painted as a gradient on its card.
    std::vector<QColor> colors;

    bool operator==(const OnboardingVoice &) const = default;

    // The eight voices, in the order the flow shows them; made once.
    static const std::vector<OnboardingVoice> &all();
};

} // namespace quenla
