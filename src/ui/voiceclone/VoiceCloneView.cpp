/*
 * Lays out the clone editor as one scrolling page and keeps it in line with the controller's
 * draft. Signals from the child widgets go to the controller, either directly or through a method
 * here that first asks the user or checks the draft. When the draft or the preview state reports a
 * change, refresh() hands the new values to the indicator, the notices and both steps. It also
 * parks the keyboard focus while an import or a save has the steps disabled, and gives it back
 * afterwards. The accessors near the end forward to the child widgets.
 */
#include "ui/voiceclone/VoiceCloneView.h"

#include "foundation/Text.h"
#include "ui/design/DesignText.h"
#include "ui/design/FileNameFilter.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/PanelActivation.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/voiceclone/VoiceCloneDesign.h"
#include "ui/voiceclone/VoiceCloneDetailsStep.h"
#include "ui/voiceclone/VoiceCloneNotices.h"
#include "ui/voiceclone/VoiceCloneSourceStep.h"
#include "ui/voiceclone/VoiceCloneStepIndicator.h"
#include "workspace/voiceclone/VoiceCloneController.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quenla {

using namespace voiceclone;
using QuenlaDesign::Foreground;

namespace {

// Asks the draft, not the widgets, so the accessors that use this follow the draft's step even
// before refresh() has swapped the visible one.
bool onDetailsStep(const VoiceCloneController &controller)
{
    return controller.draft().currentStep() == VoiceCloneDraft::Step::voiceDetails;
}

// True only when the alert reports the destructive button as the clicked one; any other outcome,
// the cancel button included, gives false.
bool confirmDestructive(QWidget *parent, const QString &title, const QString &message,
                        const QString &destructiveTitle, const QString &cancelTitle)
{
    QuenlaAlert alert(title, message, parent);
    alert.addButton(cancelTitle, QuenlaAlert::Role::cancel);
    QPushButton *destructive = alert.addButton(destructiveTitle, QuenlaAlert::Role::destructive);
    alert.exec();
    return alert.clickedButton() == destructive;
}

} // namespace

QString VoiceCloneView::audioNameFilter()
{
    return QuenlaDesign::anyCaseNameFilter(QStringLiteral("Audio files"),
                                           {u"wav", u"mp3", u"m4a", u"aac", u"flac", u"ogg", u"oga",
                                            u"opus", u"aif", u"aiff", u"caf"});
}

VoiceCloneView::Dialogs VoiceCloneView::standardDialogs()
{
    return {.chooseAudioFile = &VoiceCloneView::openAudioFilePanel, .confirm = &confirmDestructive};
}

// The widgets are built first, the signals connected next, and refresh() runs last, because it
// reaches through the scroll area, the indicator, the notices and both steps, which must all exist
// by then.
VoiceCloneView::VoiceCloneView(VoiceCloneController &controller, Dialogs dialogs, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_dialogs(std::move(dialogs))
{
    setObjectName(QStringLiteral("VoiceCloneView"));
    // Holds the keyboard focus while a save disables the steps, and only then: at other times it
    // is no control of its own, and a screen reader is not told of one that Tab never reaches.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Clone Voice"));
    // Both colours are the palette's text colour at 4 and 8 percent. HexArgb writes the alpha into
    // the name; plain RGB names would turn the faint fill and border solid. Set on the view, the
    // sheet reaches the fields in both steps.
    setStyleSheet(
        QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; border: 1px solid %2; "
                       "border-radius: 8px; }"
                       "QLineEdit { padding: 10px; } QPlainTextEdit { padding: 8px; }")
            .arg(faint(this, 0.04).name(QColor::HexArgb), faint(this, 0.08).name(QColor::HexArgb)));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: the page's controls are, and the area follows them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A short window shows the bar, so that what lies below (the error line above all) is seen
    // to be there.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab from the last control comes round to the step buttons at the top of a page scrolled
    // to its end (and Shift+Tab the other way): the page follows the keyboard's focus.
    QuenlaDesign::scrollToKeyboardFocus(*m_scroll);
    outer->addWidget(m_scroll);

    auto *page = new QWidget(m_scroll);
    page->setObjectName(QStringLiteral("VoiceClonePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 40, 48, 48);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addSpacing(28);
    m_indicator = new VoiceCloneStepIndicator(page);
    layout->addWidget(m_indicator, 0, Qt::AlignHCenter);
    layout->addSpacing(36);
    m_notices = new VoiceCloneNotices(page);
    layout->addWidget(m_notices);
    // Both steps sit in one column and only the current one shows, so the page is as tall as
    // the step on screen.
    m_steps = new QWidget(page);
    auto *steps = new QVBoxLayout(m_steps);
    steps->setContentsMargins(0, 0, 0, 0);
    m_sourceStep = new VoiceCloneSourceStep(m_steps);
    m_detailsStep = new VoiceCloneDetailsStep(m_controller, m_steps);
    // Starts in the state that refresh() compares with the draft: on the source step nothing needs
    // swapping, while an editor rebuilt on the details step differs and is swapped by the first
    // refresh().
    m_detailsStep->hide();
    steps->addWidget(m_sourceStep);
    steps->addWidget(m_detailsStep);
    layout->addWidget(m_steps);
    layout->addStretch(1);
    m_scroll->setWidget(page);

    connect(m_sourceStep, &VoiceCloneSourceStep::importRequested, this,
            &VoiceCloneView::pickAudioFile);
    connect(m_sourceStep, &VoiceCloneSourceStep::continueRequested, this,
            [this] { goToStep(VoiceCloneDraft::Step::voiceDetails); });
    connect(m_detailsStep, &VoiceCloneDetailsStep::backRequested, this,
            [this] { goToStep(VoiceCloneDraft::Step::sourceAudio); });
    connect(m_sourceStep, &VoiceCloneSourceStep::previewToggled, &m_controller,
            &VoiceCloneController::togglePreview);
    connect(m_detailsStep, &VoiceCloneDetailsStep::previewToggled, &m_controller,
            &VoiceCloneController::togglePreview);
    connect(m_sourceStep, &VoiceCloneSourceStep::removeRequested, this,
            &VoiceCloneView::requestRemoveAudio);
    connect(m_detailsStep, &VoiceCloneDetailsStep::removeRequested, this,
            &VoiceCloneView::requestRemoveAudio);
    // The answer travels back through a pointer, so this slot has to run before the emit returns.
    // A direct connection does that; a queued one would write to the pointer after the sender had
    // already read it.
    connect(m_sourceStep, &VoiceCloneSourceStep::dropped, this,
            [this](const QList<QUrl> &urls, bool *accepted) {
                *accepted = m_controller.importDrop(urls);
            });
    connect(m_indicator, &VoiceCloneStepIndicator::stepChosen, this, &VoiceCloneView::goToStep);
    connect(m_notices, &VoiceCloneNotices::discardRequested, this, &VoiceCloneView::requestDiscard);
    connect(m_notices, &VoiceCloneNotices::cancelImportRequested, &m_controller,
            &VoiceCloneController::cancelImport);
    // The preview state is not part of the draft and has a signal of its own, so both are
    // connected to the same refresh().
    connect(&m_controller.draft(), &VoiceCloneDraft::changed, this, &VoiceCloneView::refresh);
    connect(&m_controller, &VoiceCloneController::isPlayingPreviewChanged, this,
            &VoiceCloneView::refresh);
    refresh();
}

// The controller is held by reference and used even here, so it must outlive the view. The preview
// runs in the controller and could otherwise play on after its buttons are gone. If stopping it
// triggers refresh(), the child widgets are still there, since QWidget's destructor deletes them
// later.
VoiceCloneView::~VoiceCloneView()
{
    m_controller.stopPreview();
}

QWidget *VoiceCloneView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new HeaderIcon(header), 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Create Voice Profile"), 22, QFont::Bold, header), 0,
        Qt::AlignHCenter);
    layout->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Save a clean sample and exact transcript for "
                                               "cloning models"),
                                13, QFont::Normal, Foreground::secondary, header),
        0, Qt::AlignHCenter);
    return header;
}

// The order of steps matters. The focus is read before anything is disabled, the notices are
// refreshed before their cancel button can take the focus, and the focus goes back only after the
// steps are enabled and filled again. The page height comes last, because it depends on what the
// steps now show.
void VoiceCloneView::refresh()
{
    const VoiceCloneDraft &draft = m_controller.draft();
    const bool busy = draft.isSaving() || draft.isImporting();
    const bool valid = draft.isSourceAudioValid();
    const bool onDetails = draft.currentStep() == VoiceCloneDraft::Step::voiceDetails;
    const bool playing = m_controller.isPlayingPreview();

    m_indicator->setEnabled(!busy);
    m_indicator->refresh(onDetails, valid);

    // The steps are disabled while an import or a save runs, which would throw the keyboard
    // focus out of the page (to the sidebar): it waits on "Cancel import" or the page meanwhile
    // and comes back to the step's next control afterwards.
    // The window's own focus child: the file chooser may still hold the keyboard meanwhile.
    QWidget *focused = window()->focusWidget();
    QPushButton *cancelImport = m_notices->cancelImportButton();
    // Noted before the notices and the steps change, since Qt moves the focus on when its widget
    // is disabled or hidden. Focus on the cancel button counts too, so someone who had tabbed
    // there during an import is also brought back to the steps. The flag survives repeated
    // refreshes and is cleared only in the idle branch below.
    if (busy && focused && (m_steps->isAncestorOf(focused) || focused == cancelImport))
        m_focusWaitsForIdle = true;
    m_notices->refresh(draft.hasDraft(), draft.isSaving(), draft.isImporting());
    // If the cancel button already had the focus it is left alone, so repeated refreshes during an
    // import do not set it again.
    if (busy && m_focusWaitsForIdle && focused != cancelImport) {
        if (draft.isImporting())
            cancelImport->setFocus(Qt::OtherFocusReason);
        else {
            // ClickFocus lets the view hold the focus during a save without making it a Tab stop;
            // the idle branch below puts NoFocus back.
            setFocusPolicy(Qt::ClickFocus);
            setFocus(Qt::OtherFocusReason);
        }
    }

    // isVisibleTo() tells whether the step would show if its container did, so the comparison also
    // holds while the whole editor is hidden. With isVisible() a hidden editor on the details step
    // would look changed at each refresh and lose its scroll position.
    if (m_detailsStep->isVisibleTo(m_steps) != onDetails) {
        m_sourceStep->setVisible(!onDetails);
        m_detailsStep->setVisible(onDetails);
        // A new step starts at the top of the page.
        m_scroll->verticalScrollBar()->setValue(0);
    }
    // Disabling the container covers the controls of both steps at once, and a control that was
    // disabled for its own reasons stays so when the container is enabled again.
    m_steps->setEnabled(!busy);

    // Both steps are filled on each refresh, the hidden one as well, so neither holds old values
    // when it is next shown. The error goes to both, and errorLine() picks the one that belongs to
    // the current step.
    m_sourceStep->refresh({.sourceURL = draft.sourceAudioURL(),
                           .duration = draft.audioDuration(),
                           .isSourceValid = valid,
                           .isPlayingPreview = playing,
                           .error = draft.saveError(),
                           .savedVoiceName = draft.savedVoiceName()});
    m_detailsStep->refresh({.sourceURL = draft.sourceAudioURL(),
                            .duration = draft.audioDuration(),
                            .isPlayingPreview = playing,
                            .voiceName = draft.voiceName(),
                            .voiceDescription = draft.voiceDescription(),
                            .transcript = draft.transcript(),
                            .currentTag = draft.currentTag(),
                            .tags = draft.voiceTags(),
                            .gender = draft.selectedGender(),
                            .age = draft.selectedAge(),
                            .useCase = draft.selectedUseCase(),
                            .qualities = draft.selectedQualities(),
                            .error = draft.saveError(),
                            .validation = draft.validationMessage(),
                            .isSaving = draft.isSaving()});
    // Has to follow the enabling and refreshing of the steps: setFocus() does nothing on a
    // disabled widget, and whether Continue is shown is read after the source step has its new
    // values. The focus goes to Continue if it is shown, else to Import, and on the details step
    // to the name field.
    if (!busy && m_focusWaitsForIdle) {
        m_focusWaitsForIdle = false;
        QWidget *next = continueButton()->isVisibleTo(this) ? continueButton() : importButton();
        if (onDetails)
            next = nameField();
        // If the editor is hidden by now, the return is dropped, not put off: the flag is already
        // cleared, so showing the page later does not move the focus.
        if (isVisible())
            next->setFocus(Qt::OtherFocusReason);
        setFocusPolicy(Qt::NoFocus);
    }
    // The page scrolls rather than squeezing its fields when the window is short.
    QWidget *page = m_scroll->widget();
    // The hint is taken after the steps have been refreshed and swapped, because their contents
    // change it and a layout leaves hidden widgets out of its size.
    page->setMinimumHeight(page->layout()->sizeHint().height());
    // A new error is brought into view once the page has its new height.
    if (draft.saveError() && draft.saveError() != m_shownError) {
        // The zero timer lets this refresh finish and the event loop run before the position of
        // the error line is used. With the view as its context, the call is dropped if the view is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            // The draft may have changed before the timer fires, so the error is asked for again,
            // and errorLine() picks the line of the step that is current by then.
            if (m_controller.draft().saveError())
                m_scroll->ensureWidgetVisible(errorLine(), 0, 16);
        });
    }
    // Stored even when there is no error, so the same text counts as new after a gap: the sequence
    // error, same error, none, same error scrolls the page twice, on the first and the last.
    m_shownError = draft.saveError();
}

void VoiceCloneView::goToStep(VoiceCloneDraft::Step step)
{
    m_controller.goToStep(step);
    // The controller may leave the draft on its old step, so the focus moves only if the draft
    // really is on the details step now and refresh() has already made the name field visible.
    if (step == VoiceCloneDraft::Step::voiceDetails && m_controller.draft().currentStep() == step &&
        nameField()->isVisible())
        nameField()->setFocus();
}

bool VoiceCloneView::isPlayingPreview() const
{
    return m_controller.isPlayingPreview();
}

bool VoiceCloneView::isDraggingOver() const
{
    return m_sourceStep->isDraggingOver();
}

void VoiceCloneView::pickAudioFile()
{
    const VoiceCloneDraft &draft = m_controller.draft();
    if (draft.isSaving() || draft.isImporting())
        return;
    // The chooser may answer long after this call, when the editor has been rebuilt or destroyed.
    // The QPointer turns null in that case and the answer is dropped; an empty path means the user
    // cancelled and leaves the draft as it was.
    QPointer<VoiceCloneView> view(this);
    m_dialogs.chooseAudioFile(this, [view](std::optional<QString> path) {
        if (view && path)
            view->m_controller.importChosenFile(*path);
    });
}

// Only missing data and data without URLs are refused here; the controller judges the URLs
// themselves, and its verdict is handed back to the caller.
bool VoiceCloneView::handleDrop(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    return m_controller.importDrop(data->urls());
}

void VoiceCloneView::requestRemoveAudio()
{
    if (isBlank(m_controller.draft().transcript())) {
        m_controller.removeAudio();
        return;
    }
    if (m_dialogs.confirm(this, QStringLiteral("Remove the source audio?"),
                          QStringLiteral("The transcript belongs to this recording and will also "
                                         "be cleared. Other voice details and your original file "
                                         "will be kept."),
                          QStringLiteral("Remove Audio and Transcript"),
                          QStringLiteral("Keep Audio")))
        m_controller.removeAudio();
}

// The controller is not touched until the question has been answered, so choosing to keep editing
// leaves the draft as it was.
void VoiceCloneView::requestDiscard()
{
    if (m_dialogs.confirm(this, QStringLiteral("Discard this voice draft?"),
                          QStringLiteral("The imported copy, transcript, and unsaved voice "
                                         "details will be removed. Your original audio file is "
                                         "not affected."),
                          QStringLiteral("Discard Draft"), QStringLiteral("Keep Editing")))
        m_controller.discard();
}

// Together with hideEvent() this keeps the controller informed whether the editor is on screen. Qt
// also sends these events when the window system hides or restores a window, as on minimising, so
// the same value may be reported for other reasons than a change of page.
void VoiceCloneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_controller.setEditorVisible(true);
}

void VoiceCloneView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_controller.setEditorVisible(false);
}

// Unlike the accessors that ask the draft, this reads the widgets and so tells which step
// refresh() has really put on the page, even when the window itself is not shown.
int VoiceCloneView::currentStepIndex() const
{
    return m_detailsStep->isVisibleTo(m_steps) ? 1 : 0;
}

QPushButton *VoiceCloneView::stepButton(VoiceCloneDraft::Step step) const
{
    return m_indicator->stepButton(step);
}

QPushButton *VoiceCloneView::discardButton() const
{
    return m_notices->discardButton();
}

QPushButton *VoiceCloneView::cancelImportButton() const
{
    return m_notices->cancelImportButton();
}

QWidget *VoiceCloneView::draftNotice() const
{
    return m_notices->draftNotice();
}

QWidget *VoiceCloneView::importNotice() const
{
    return m_notices->importNotice();
}

// Each step has its own play button, remove button and error line. The draft's step decides which
// one is returned here and in the next two accessors, so a returned pointer should not be kept
// across a change of step.
QPushButton *VoiceCloneView::playButton() const
{
    return onDetailsStep(m_controller) ? m_detailsStep->playButton() : m_sourceStep->playButton();
}

QPushButton *VoiceCloneView::removeButton() const
{
    return onDetailsStep(m_controller) ? m_detailsStep->removeButton()
                                       : m_sourceStep->removeButton();
}

QLabel *VoiceCloneView::errorLine() const
{
    return onDetailsStep(m_controller) ? m_detailsStep->errorLine() : m_sourceStep->errorLine();
}

QWidget *VoiceCloneView::dropZone() const
{
    return m_sourceStep->dropZone();
}
QPushButton *VoiceCloneView::importButton() const
{
    return m_sourceStep->importButton();
}
QPushButton *VoiceCloneView::continueButton() const
{
    return m_sourceStep->continueButton();
}
QPushButton *VoiceCloneView::saveButton() const
{
    return m_detailsStep->saveButton();
}
QPushButton *VoiceCloneView::backButton() const
{
    return m_detailsStep->backButton();
}
QLabel *VoiceCloneView::savedLine() const
{
    return m_sourceStep->savedLine();
}
QLabel *VoiceCloneView::validationLine() const
{
    return m_detailsStep->validationLine();
}
QLabel *VoiceCloneView::qualityLabel() const
{
    return m_sourceStep->qualityLabel();
}
QLabel *VoiceCloneView::durationLabel() const
{
    return m_sourceStep->durationLabel();
}
QLineEdit *VoiceCloneView::nameField() const
{
    return m_detailsStep->nameField();
}
QPlainTextEdit *VoiceCloneView::descriptionField() const
{
    return m_detailsStep->descriptionField();
}
QPlainTextEdit *VoiceCloneView::transcriptField() const
{
    return m_detailsStep->transcriptField();
}
QLineEdit *VoiceCloneView::tagField() const
{
    return m_detailsStep->tagField();
}
QPushButton *VoiceCloneView::chip(const QString &title) const
{
    return m_detailsStep->chip(title);
}
QList<QPushButton *> VoiceCloneView::tagRemoveButtons() const
{
    return m_detailsStep->tagRemoveButtons();
}

// Returns at once and answers later through the callback. The dialog therefore lives on the heap
// and deletes itself when it closes; a local one would vanish before the user could choose.
void VoiceCloneView::openAudioFilePanel(QWidget *parent,
                                        std::function<void(std::optional<QString>)> answer)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The filter reads by its name; its any-case patterns are no reading matter.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(audioNameFilter());
    dialog->setWindowModality(Qt::ApplicationModal);
    // A path typed and taken with Return would leave the editor's window unheard by a screen
    // reader.
    QuenlaDesign::restoreActivationAfter(*dialog);
    // The finished signal covers acceptance and rejection alike, so a cancelled dialog answers
    // too, with nullopt. The lambda holds its own copy of the callback, because the parameter is
    // gone by the time the user chooses. An accepted dialog with no file in its list is treated as
    // cancelled.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first())
                                                               : std::nullopt);
    });
    dialog->open();
}

} // namespace quenla
