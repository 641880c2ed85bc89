#pragma once

#include "domain/GenerationRecord.h"
#include "workspace/ToastManager.h"
#include "workspace/history/HistoryDetailController.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace quenla {

class AudioPlayerManager;
class ExportSavePanel;
class FileRevealer;
class HistoryService;

// The full page of one history recording: it makes the recording the player's current track and
// plays it, shows the text with its bracketed tags coloured and a card of generation details, and
// offers Open in Editor, Regenerate, Export Audio, Show in file manager and Delete. Playback
// itself is done in the player bar; leaving the page does not stop it.
class HistoryPlayerView : public QWidget {
    Q_OBJECT

public:
    HistoryPlayerView(GenerationRecord record, AudioPlayerManager &audioPlayerService,
                      HistoryService &historyService, ToastManager &toasts, QString backButtonTitle,
                      QWidget *parent = nullptr);
    ~HistoryPlayerView() override;

    const GenerationRecord &record() const { return m_controller->record(); }
    // Another recording starts a new load; the same one changes nothing.
    void setRecord(GenerationRecord record);

    // The file dialog and the desktop's file manager unless replaced.
    void setSavePanel(std::shared_ptr<ExportSavePanel> panel)
    {
        m_controller->setSavePanel(std::move(panel));
    }
    void setFileRevealer(std::shared_ptr<FileRevealer> revealer)
    {
        m_controller->setFileRevealer(std::move(revealer));
    }

    HistoryDetailController &controller() const { return *m_controller; }
    bool isLoading() const { return m_controller->isLoading(); }
    const std::optional<QString> &loadError() const { return m_controller->loadError(); }
    // "loading", "failed" or "shown".
    QString shownState() const;

    struct TextRun {
        QString text;
        bool isTag = false;
        bool operator==(const TextRun &) const = default;
    };
    // The text cut into plain runs and bracketed tags ("[" to the first "]" after it).
    static std::vector<TextRun> highlightRuns(const QString &text);
    static QString highlightedHtml(const QString &text);

    struct MetadataItem {
        QString label;
        QString symbol;
        QString value;
        bool operator==(const MetadataItem &) const = default;
    };
    static std::vector<MetadataItem> metadataItems(const GenerationRecord &record);
    // "1x", "2x", else two significant digits: "1.5x", "0.75x".
    static QString formatSpeed(float value);
    // "quenla_" and the voice label in lower case with blanks as "_", then ".wav".
    static QString suggestedExportName(const GenerationRecord &record)
    {
        return HistoryDetailController::suggestedExportName(record);
    }

    // The action row's buttons.
    void exportAudio();
    // Why the last export failed; nothing after one that worked.
    const std::optional<QString> &lastExportError() const
    {
        return m_controller->lastExportError();
    }
    void revealInFileManager();
    void requestDelete();

signals:
    void closeRequested();
    void regenerateRequested(const GenerationRecord &record);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showRecord();
    QWidget *buildContent();

    HistoryDetailController *m_controller = nullptr;
    QString m_backButtonTitle;

    QLabel *m_date = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorMessage = nullptr;
    QLabel *m_text = nullptr;
    QGridLayout *m_grid = nullptr;
    // The sentences the recording does not hold, and why; hidden when it holds them all.
    QLabel *m_omitted = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace quenla
