#pragma once

#include "ui/composer/ComposerEnvironment.h"
#include "workspace/window/ComposerHost.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace quenla {

class CardFrame;
class QuenlaButton;

// The bar under the composer: the activity card while work runs, or the validation message (or
// the counts, or Start over) with Import, Queue, Save and Generate.
class ComposerBottomBar : public QWidget {
    Q_OBJECT

public:
    // `startOver` clears the voice-design draft once the user has confirmed it.
    ComposerBottomBar(ComposerHost *host, const ComposerEnvironment &environment,
                      std::function<void()> startOver, QWidget *parent = nullptr);

    // Sets the labels and buttons the state changes.
    void refresh(const ComposerState &state);

    // Whether the buttons are shown (no work runs).
    bool showsControls() const;
    // Ctrl+S: hands the matching preview to the save sheet when Save is offered.
    void saveDesignedVoiceIfOffered();

private:
    void makeActivityCard();
    std::optional<qsizetype> matchingRecordIndex() const;
    void saveDesignedVoice();
    void confirmStartOver();

    ComposerHost *m_host;
    const ComposerEnvironment &m_env;
    std::function<void()> m_startOver;
    ComposerState m_state;

    CardFrame *m_activityCard = nullptr;
    QLabel *m_activityStatus = nullptr;
    QuenlaButton *m_cancelButton = nullptr;
    QWidget *m_controlRow = nullptr;
    QLabel *m_validationLabel = nullptr;
    QLabel *m_countsLabel = nullptr;
    QToolButton *m_startOverButton = nullptr;
    QuenlaButton *m_importButton = nullptr;
    QuenlaButton *m_queueButton = nullptr;
    QuenlaButton *m_saveButton = nullptr;
    QuenlaButton *m_generateButton = nullptr;
    // The control of the bar that had the focus when its row gave way to the activity card, so
    // that it takes the focus back when the work is done.
    QPointer<QWidget> m_focusedBeforeWork;
    QPointer<QWidget> m_focusFallenTo;
};

} // namespace quenla
