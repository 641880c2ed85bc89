/*
 * Brings two voice dialogs into line with the state the window's model holds: a missing state
 * closes its dialog, a new one opens it. Control runs in a circle: present() reads the model, the
 * dialog's callbacks write the user's choice back, and a later present() call acts on the result.
 * The dialogs delete themselves on close, so they are held through QPointer, and the callbacks
 * check that the model still exists before they use it.
 */
#include "ui/mainwindow/VoiceSheetPresenter.h"

#include "ui/voicelibrary/ReferenceProfileEditorSheet.h"
#include "ui/voicelibrary/SaveDesignedVoiceSheet.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/HistoryHandoff.h"
#include "workspace/window/VoiceSamples.h"
#include "workspace/window/WindowNavigation.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace quenla {

namespace {

// When the sheet closes, the keyboard focus goes back to what had it when the sheet opened (the
// row or button that asked for it), instead of to the window's first control.
void returnFocusOnClose(QDialog *sheet)
{
    // The opener is read when this function runs, so it must be called before the sheet is opened
    // and takes the focus.
    QPointer<QWidget> opener = QApplication::focusWidget();
    if (!opener || opener->window() == sheet)
        return;
    QObject::connect(sheet, &QDialog::finished, opener, [opener] {
        // finished comes while the sheet is still closing, so the focus is set in a later turn of
        // the event loop, if the opener can still take it then.
        QTimer::singleShot(0, opener, [opener] {
            if (opener && opener->isVisible() && opener->isEnabled())
                opener->setFocus(Qt::OtherFocusReason);
        });
    });
}

} // namespace

void VoiceSheetPresenter::present(ContentViewModel &model, QWidget *window)
{
    presentProfileEditor(model, window);
    presentSaveVoice(model, window);
}

ReferenceProfileEditorSheet *VoiceSheetPresenter::profileEditorSheet() const
{
    return m_profileEditorSheet;
}

SaveDesignedVoiceSheet *VoiceSheetPresenter::saveVoiceSheet() const
{
    return m_saveVoiceSheet;
}

void VoiceSheetPresenter::presentProfileEditor(ContentViewModel &model, QWidget *window)
{
    QPointer<ContentViewModel> owner(&model);
    VoiceSamples &samples = model.voiceSamples();
    const std::optional<ReferenceProfileEditorState> &state = samples.profileEditorState();
    if (!state) {
        if (m_profileEditorSheet) {
            // Without a cancel callback, this close cannot be reported to the model as the user's
            // own cancel.
            m_profileEditorSheet->onCancel = nullptr;
            m_profileEditorSheet->close();
            m_profileEditorSheet = nullptr;
        }
        return;
    }
    if (!m_profileEditorSheet) {
        auto *sheet = new ReferenceProfileEditorSheet(*state, window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->onCancel = [owner] {
            if (owner)
                owner->voiceSamples().setProfileEditorState(std::nullopt);
        };
        // The callback itself does not close the sheet, which goes when a later call finds the
        // state empty.
        sheet->onSave = [owner](const ReferenceProfileEditorState &edited) {
            if (owner)
                owner->voiceSamples().saveProfileEditorState(edited);
        };
        m_profileEditorSheet = sheet;
        returnFocusOnClose(sheet);
        sheet->open();
    } else {
        m_profileEditorSheet->adopt(*state);
    }
    m_profileEditorSheet->setSaving(samples.isSavingProfileEditorState());
}

void VoiceSheetPresenter::presentSaveVoice(ContentViewModel &model, QWidget *window)
{
    QPointer<ContentViewModel> owner(&model);
    const std::optional<GenerationRecord> &record = model.navigation().saveAsCloneRecord();
    // A sheet belongs to one record: if it was opened for A and the model now holds B, A's sheet
    // closes here and B's opens further down in the same call.
    if (m_saveVoiceSheet && (!record || record->id != m_saveVoiceSheetRecord)) {
        m_saveVoiceSheet->onCancel = nullptr;
        m_saveVoiceSheet->close();
        m_saveVoiceSheet = nullptr;
    }
    if (!record || m_saveVoiceSheet)
        return;
    // A copy, because onSave clears the model's record before it passes this entry on.
    const GenerationRecord entry = *record;
    auto *sheet = new SaveDesignedVoiceSheet(
        entry.formattedDuration(), model.history().audioPath(entry),
        model.voiceSamples().defaultVoiceCloneName(entry),
        entry.request ? entry.request->voiceDesignPrompt : QString(), {}, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onCancel = [owner] {
        if (owner)
            owner->navigation().setSaveAsCloneRecord(std::nullopt);
    };
    sheet->onSave = [owner, entry](const QString &name, const QString &description) {
        if (!owner)
            return;
        // The sheet closes at once; the import reports through its toasts.
        owner->navigation().setSaveAsCloneRecord(std::nullopt);
        owner->voiceSamples().commitSaveAsVoiceClone(entry, name, description);
    };
    m_saveVoiceSheet = sheet;
    m_saveVoiceSheetRecord = entry.id;
    returnFocusOnClose(sheet);
    sheet->open();
}

} // namespace quenla
