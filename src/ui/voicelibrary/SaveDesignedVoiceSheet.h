#pragma once

#include "audio/PlaybackEngine.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quenla {

// Turns a generated recording into a voice sample of My Voices: the user hears it, names and
// describes it, and saves. Its preview is its own: it neither silences nor is silenced by the
// application's players. The window imports the recording after the sheet has closed.
class SaveDesignedVoiceSheet : public QDialog {
    Q_OBJECT

public:
    // Opens the recording for the sheet's preview; the default output when empty.
    using EngineOpener = std::function<std::unique_ptr<PlaybackEngine>(const QString &path)>;

    SaveDesignedVoiceSheet(const QString &formattedDuration, const QString &audioPath,
                           const QString &initialName, const QString &initialDescription,
                           EngineOpener opener = {}, QWidget *parent = nullptr);
    ~SaveDesignedVoiceSheet() override;

    std::function<void()> onCancel;
    // The name and the description, each trimmed.
    std::function<void(const QString &name, const QString &description)> onSave;

    bool isPlaying() const { return m_isPlaying; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *descriptionEditor() const { return m_description; }
    QToolButton *playButton() const { return m_play; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *notNowButton() const { return m_notNow; }

protected:
    void reject() override;
    void hideEvent(QHideEvent *event) override;

private:
    void play();
    void stopPreview();
    void refresh();
    void save();

    QString m_audioPath;
    EngineOpener m_opener;
    std::unique_ptr<PlaybackEngine> m_player;
    bool m_isPlaying = false;
    // Checks every 200 ms whether the preview still plays.
    QTimer m_watch;
    QToolButton *m_play = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace quenla
