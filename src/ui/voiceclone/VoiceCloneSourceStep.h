#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quenla {

namespace voiceclone {
class DropZoneFrame;
class DurationBar;
class PreviewCard;
} // namespace voiceclone

// The first step of the clone editor: the drop zone and Import Audio while there is no
// recording; the recording's card, its length against the recommended range and Continue once
// there is; the line saying where the last saved voice went, and the error line.
class VoiceCloneSourceStep : public QWidget {
    Q_OBJECT

public:
    struct State {
        std::optional<QString> sourceURL;
        double duration = 0;
        bool isSourceValid = false;
        bool isPlayingPreview = false;
        std::optional<QString> error;
        std::optional<QString> savedVoiceName;
    };

    explicit VoiceCloneSourceStep(QWidget *parent = nullptr);

    void refresh(const State &state);

    QWidget *dropZone() const;
    bool isDraggingOver() const;
    QPushButton *importButton() const { return m_importButton; }
    QPushButton *continueButton() const { return m_continueButton; }
    QPushButton *playButton() const;
    QPushButton *removeButton() const;
    QLabel *errorLine() const { return m_errorLine; }
    QLabel *savedLine() const { return m_savedLine; }
    QLabel *qualityLabel() const;
    QLabel *durationLabel() const { return m_durationValue; }

signals:
    void importRequested();
    void continueRequested();
    void previewToggled();
    void removeRequested();
    // One drop of links onto the drop zone; `accepted` says whether an import took it.
    void dropped(const QList<QUrl> &urls, bool *accepted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildDropZone();
    QWidget *buildDurationBlock();

    QLabel *m_savedLine = nullptr;
    voiceclone::DropZoneFrame *m_dropZone = nullptr;
    QPushButton *m_importButton = nullptr;
    voiceclone::PreviewCard *m_card = nullptr;
    QLabel *m_durationValue = nullptr;
    voiceclone::DurationBar *m_durationBar = nullptr;
    QPushButton *m_continueButton = nullptr;
    QLabel *m_errorLine = nullptr;
};

} // namespace quenla
