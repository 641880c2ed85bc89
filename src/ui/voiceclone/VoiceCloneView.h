#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "voices/VoiceCloneDraft.h"

#include <QPointer>
#include <QUuid>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace quenla {

class FlowLayout;
class PlaybackEngine;
class PlaybackEngineFactory;
class ReferenceVoiceProfileStore;
class ToastManager;

// The clone editor of the Clone Voice workspace: two steps that turn a short recording into a
// saved voice sample. Everything the user enters lives in the window's VoiceCloneDraft, so the
// editor may be rebuilt at will; its own state (preview, drag, visibility) starts fresh each
// time. Imports and saves keep running, and update the draft, after the editor is gone.
class VoiceCloneView : public QWidget {
    Q_OBJECT

public:
    enum class DurationQuality { none, tooShort, workable, recommended, long_ };

    // Confirms a destructive choice: title, message, destructive and cancel button titles.
    using Confirm =
        std::function<bool(QWidget *parent, const QString &title, const QString &message,
                           const QString &destructiveTitle, const QString &cancelTitle)>;
    // Asks for one audio file and answers once with its path, or nothing when cancelled.
    using ChooseAudioFile =
        std::function<void(QWidget *parent, std::function<void(std::optional<QString>)>)>;

    struct Services {
        // The engine manager's store.
        ReferenceVoiceProfileStore *store = nullptr;
        // Copies the store's list into the engine manager's list at once.
        std::function<void(const std::vector<ReferenceVoiceProfile> &)> publishProfiles;
        // The window's toasts; none are shown when absent.
        ToastManager *toasts = nullptr;
        // Usage events and error reports; the reporting facade when absent.
        std::function<void(const QString &, const std::map<QString, QString> &)> track;
        std::function<void(const std::exception &, const std::map<QString, QVariant> &)>
            captureError;
        // A QFileDialog limited to audio files when absent.
        ChooseAudioFile chooseAudioFile;
        // The default output device when absent.
        std::shared_ptr<PlaybackEngineFactory> players;
        // Message boxes when absent.
        Confirm confirm;
        // The machine's physical memory when absent.
        std::function<quint64()> physicalMemoryBytes;
    };

    VoiceCloneView(VoiceCloneDraft *draft, Services services, QWidget *parent = nullptr);
    ~VoiceCloneView() override;

    VoiceCloneDraft *draft() const { return m_draft; }

    // The editor's operations.
    void pickAudioFile();
    // Takes a drop of exactly one local file; refuses anything else.
    bool handleDrop(const QMimeData *data);
    void togglePreview(const QString &url);
    void removeAudio();
    void createVoiceClone();
    void stopPreviewPlayback();
    void resetForm();
    // The remove button of the preview card: asks first when a transcript would be lost.
    void requestRemoveAudio();
    // "Discard draft" asks, then empties the draft.
    void requestDiscard();
    void cancelImport();
    void goToStep(VoiceCloneDraft::Step step);

    bool isPlayingPreview() const { return m_isPlayingPreview; }
    bool isDraggingOver() const { return m_isDraggingOver; }
    DurationQuality durationQuality() const { return durationQuality(m_draft->audioDuration()); }

    static DurationQuality durationQuality(double seconds);
    static QString durationQualityMessage(DurationQuality quality);
    static QColor durationQualityColor(DurationQuality quality, const QPalette &palette);
    static QString formatDuration(double seconds);
    // The standard file chooser: one existing audio file, free-standing over `parent`'s window.
    static void openAudioFilePanel(QWidget *parent,
                                   std::function<void(std::optional<QString>)> answer);
    // The width of the duration bar's fill on a bar `width` wide; 0 without a recording.
    static double durationFillWidth(double seconds, double width);

    // The parts, for tests.
    QWidget *dropZone() const { return m_dropZone; }
    QPushButton *importButton() const { return m_importButton; }
    QPushButton *continueButton() const { return m_continueButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *backButton() const { return m_backButton; }
    QPushButton *discardButton() const { return m_discardButton; }
    QPushButton *cancelImportButton() const { return m_cancelImportButton; }
    QPushButton *stepButton(VoiceCloneDraft::Step step) const;
    QPushButton *playButton() const;
    QPushButton *removeButton() const;
    QLabel *errorLine() const;
    QLabel *savedLine() const { return m_savedLine; }
    QLabel *validationLine() const { return m_validationLine; }
    QLabel *qualityLabel() const;
    QLabel *durationLabel() const { return m_durationValue; }
    QWidget *draftNotice() const { return m_draftNotice; }
    QWidget *importNotice() const { return m_importNotice; }
    QLineEdit *nameField() const { return m_nameField; }
    QPlainTextEdit *descriptionField() const { return m_descriptionField; }
    QPlainTextEdit *transcriptField() const { return m_transcriptField; }
    QLineEdit *tagField() const { return m_tagField; }
    QPushButton *chip(const QString &title) const;
    QList<QPushButton *> tagRemoveButtons() const;
    // 0 while the source-audio step shows, 1 for the voice details.
    int currentStepIndex() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PreviewCard;

    void build();
    QWidget *buildHeader();
    QWidget *buildStepIndicator();
    QWidget *buildNotices();
    QWidget *buildSourceAudioStep();
    QWidget *buildVoiceDetailsStep();
    PreviewCard *buildPreviewCard(QWidget *parent);
    QWidget *buildDurationBlock();
    QWidget *buildChips();
    void refresh();
    void refreshChips();
    void refreshTags();
    void refreshPreviewCard(PreviewCard &card);
    void startStaging(QString path, QUuid token, QString failurePrefix);
    void onPreviewEnded(QUuid token);

    QPointer<VoiceCloneDraft> m_draft;
    Services m_services;

    bool m_isDraggingOver = false;
    bool m_isPlayingPreview = false;
    std::unique_ptr<PlaybackEngine> m_previewPlayer;
    QUuid m_previewPlaybackToken = QUuid::createUuid();
    bool m_isVisible = false;
    bool m_refreshing = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_indicator = nullptr;
    QPushButton *m_sourceStepButton = nullptr;
    QPushButton *m_detailsStepButton = nullptr;
    QWidget *m_connector = nullptr;
    QWidget *m_draftNotice = nullptr;
    QPushButton *m_discardButton = nullptr;
    QWidget *m_importNotice = nullptr;
    QPushButton *m_cancelImportButton = nullptr;
    QWidget *m_steps = nullptr;
    QWidget *m_sourceStep = nullptr;
    QWidget *m_detailsStep = nullptr;

    QLabel *m_savedLine = nullptr;
    QWidget *m_dropZone = nullptr;
    QPushButton *m_importButton = nullptr;
    QWidget *m_withRecording = nullptr;
    PreviewCard *m_sourceCard = nullptr;
    QWidget *m_durationBlock = nullptr;
    QWidget *m_durationHolderEmpty = nullptr;
    QWidget *m_durationHolderFull = nullptr;
    QLabel *m_durationValue = nullptr;
    QWidget *m_durationBar = nullptr;
    QPushButton *m_continueButton = nullptr;
    QLabel *m_sourceErrorLine = nullptr;

    QPushButton *m_backButton = nullptr;
    PreviewCard *m_detailsCard = nullptr;
    QLineEdit *m_nameField = nullptr;
    QPlainTextEdit *m_descriptionField = nullptr;
    QPlainTextEdit *m_transcriptField = nullptr;
    QLineEdit *m_tagField = nullptr;
    QWidget *m_tagChips = nullptr;
    FlowLayout *m_tagFlow = nullptr;
    std::vector<std::pair<QString, QPushButton *>> m_chips;
    QLabel *m_detailsErrorLine = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_validationLine = nullptr;
};

} // namespace quenla
