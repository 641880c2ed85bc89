#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "ui/design/PillPopover.h"
#include "projects/Script.h"
#include "projects/Speaker.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/script/ScriptEditorController.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace quenla {

class DefaultsStore;
class ScriptEmptyStateHint;
class ScriptStatsFooter;
class ScriptTextView;

// The editor of one script's body: the text, the footer under it, the hint over a blank body,
// and the popovers the text asks for. It turns the popovers' results into changes: the cast
// through the script's binding, the text through the text view. Which popover is open is kept by
// `controller`, which the view's owner holds; a view that goes closes the popovers it showed, so
// that the next view on the same controller starts with none.
class ScriptEditorView : public QWidget {
    Q_OBJECT

public:
    ScriptEditorView(ScriptBinding &script, ScriptEditorController &controller,
                     const DefaultsStore &settings, QWidget *parent = nullptr);
    ~ScriptEditorView() override;

    ScriptEditorController &controller() { return m_controller; }
    ScriptTextView *textView() const { return m_text; }
    ScriptStatsFooter *footer() const { return m_footer; }
    ScriptEmptyStateHint *emptyStateHint() const { return m_hint; }
    // The open popover of each kind, none while closed.
    PillPopover *speakerCommandPopover() const { return m_speakerCommand; }
    PillPopover *tagPopover() const { return m_tagCommand; }
    PillPopover *pillEditPopover() const { return m_pillEdit; }
    PillPopover *pronunciationPopover() const { return m_pronunciation; }
    PillPopover *quickSwitchPopover() const { return m_quickSwitch; }
    PillPopover *tagBrowser() const { return m_tagBrowser; }

    void setModel(const std::optional<SpeechModelDescriptor> &model);
    void setLinkedSegment(const std::optional<QUuid> &segmentID, int pulseToken);

    // The popovers' results.
    void insertSpeakerPill(const Speaker &speaker);
    Speaker createSpeaker(const QString &name) const;
    // Writes the script once when `edit` changed its cast.
    void editCast(const std::function<bool(Script &)> &edit);
    void replacePill(const ScriptEditorController::PillEditTarget &target, const Speaker &speaker);
    void deleteSpeaker(const QUuid &speakerID);
    void toggleTagBrowser();

signals:
    void segmentSelectionChanged(const std::optional<QUuid> &segmentID);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool tagCapable() const;
    void refresh();
    void refreshPopovers();
    void refreshPillEdit();
    void returnFocusToText();
    // Opens `content` below a 1 x 1 anchor at `at`; a close from outside runs `onClosed`.
    PillPopover *present(QWidget *content, QPointF at, std::function<void()> onClosed);

    QPointer<ScriptBinding> m_binding;
    const DefaultsStore &m_settings;
    std::optional<SpeechModelDescriptor> m_model;
    ScriptEditorController &m_controller;
    QWidget *m_textArea = nullptr;
    ScriptTextView *m_text = nullptr;
    ScriptEmptyStateHint *m_hint = nullptr;
    ScriptStatsFooter *m_footer = nullptr;
    bool m_tagBrowserOpen = false;
    bool m_refreshPending = false;
    QPointer<PillPopover> m_speakerCommand;
    QPointer<PillPopover> m_tagCommand;
    QPointer<PillPopover> m_pillEdit;
    QPointer<PillPopover> m_pronunciation;
    QPointer<PillPopover> m_quickSwitch;
    QPointer<PillPopover> m_tagBrowser;
    std::optional<ScriptEditorController::PillEditTarget> m_shownEditTarget;
    std::optional<ScriptEditorController::PillEditTarget> m_shownQuickSwitchTarget;
};

} // namespace quenla
