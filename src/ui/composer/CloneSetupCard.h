#pragma once

#include "ui/composer/ComposerEnvironment.h"
#include "workspace/window/ComposerHost.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quenla {

class CardFrame;

// The clone workspace's voice-sample card: the chosen sample with its status and buttons, or the
// quick picks and the way to every voice while none is chosen.
class CloneSetupCard : public QWidget {
    Q_OBJECT

public:
    CloneSetupCard(ComposerHost *host, const ComposerEnvironment &environment,
                   std::function<void()> openVoicePicker, QWidget *parent = nullptr);

    // Shown in the clone workspace only; its rows are remade only when what they show changes.
    void refresh(const ComposerState &state);

private:
    // Everything the rows are made from.
    struct Shown {
        SpeechModelDescriptor model;
        std::optional<ReferenceVoiceProfile> profile;
        std::vector<ReferenceVoiceProfile> demoProfiles;
        std::optional<QString> audio;
        std::optional<QString> playingPreview;
        bool communityVoice = false;
        bool operator==(const Shown &) const = default;
    };
    Shown shownOf(const ComposerState &state) const;
    void rebuild(const ComposerState &state);

    ComposerHost *m_host;
    const ComposerEnvironment &m_env;
    std::function<void()> m_openVoicePicker;
    CardFrame *m_card = nullptr;
    QVBoxLayout *m_layout = nullptr;
    ComposerState m_state;
    std::optional<Shown> m_shown;
};

} // namespace quenla
