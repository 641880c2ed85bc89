/*
 * Lays out the form for one queued item and keeps it in step with a QueueEditorState, which holds
 * the logic behind the widgets. Input goes from a field, menu or voice picker into m_editor, and
 * its changed signal brings refresh() round to write the state back to the widgets and to an open
 * picker. Saving goes through the queue view, which then closes the sheet from outside, while
 * cancelling goes through done(), which tells the view to drop the draft. Both routes end in
 * done(), and its flags keep the two sides from closing each other twice.
 */
#include "ui/queue/BatchQueueEditorSheet.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/queue/QueueTopBar.h"
#include "ui/design/ControlPill.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/queue/QueueViewState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

// A menu entry: the title, its subtitle in the trailing column, a check mark when chosen.
QAction *selectionEntry(QMenu *menu, const QString &title, const QString &subtitle, bool selected)
{
    // Qt menus draw the text after a tab in the column used for shortcuts. Without a subtitle the
    // tab is left out, so the title stands alone.
    QAction *action = menu->addAction(subtitle.isEmpty() ? title : title + u'\t' + subtitle);
    action->setCheckable(true);
    action->setChecked(selected);
    return action;
}

// Puts a caption above a field and returns the holder of both. The layout moves the field under
// the holder, so hiding the holder, as refresh() does for the voice description, hides the caption
// with it.
QWidget *section(const QString &title, QWidget *field, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        QuenlaDesign::textLabel(title, TextRole::caption, Foreground::secondary, holder));
    column->addWidget(field);
    return holder;
}

} // namespace

// m_editor is built from m_services, not from the parameter, which has been moved from by then.
// This relies on m_services being declared before m_editor in the class, since members are
// initialised in declaration order.
BatchQueueEditorSheet::BatchQueueEditorSheet(Services services, QWidget *parent)
    : QDialog(parent)
    , m_services(std::move(services))
    , m_editor(m_services.view, m_services.toasts, m_services.downloadCommunityVoice)
{
    setObjectName(QStringLiteral("batchQueueEditorSheet"));
    setWindowTitle(QStringLiteral("Edit Queue Item"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    FocusRing::install(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(20, 16, 20, 12);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(QuenlaDesign::textLabel(QStringLiteral("Edit Queue Item"), TextRole::title3,
                                              QFont::DemiBold, Foreground::primary, this));
    m_subtitle = QuenlaDesign::textLabel(QString(), TextRole::caption, Foreground::secondary, this);
    m_subtitle->setObjectName(QStringLiteral("queueEditorSubtitle"));
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_headerCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_headerCancel->setFlat(true);
    m_headerCancel->setAutoDefault(false);
    header->addWidget(m_headerCancel, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(QuenlaDesign::divider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: the sheet's controls are, and the area follows them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *body = new QWidget(scroll);
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(20, 16, 20, 16);
    sections->setSpacing(14);
    m_text = new GrowingTextEdit(4, 12, body);
    m_text->setObjectName(QStringLiteral("queueEditorText"));
    m_text->setPlaceholderText(QStringLiteral("Edit text..."));
    m_text->setAccessibleName(QStringLiteral("Text"));
    m_text->setFont(QuenlaDesign::font(TextRole::body));
    sections->addWidget(section(QStringLiteral("Text"), m_text, body));

    auto *controls = new QHBoxLayout();
    controls->setSpacing(8);
    m_model = new ControlPill(QStringLiteral("Model"), QString(), body);
    m_model->setLeadingSymbol(QStringLiteral("square.stack.3d.up"));
    m_modelMenu = new QMenu(m_model);
    m_model->setMenu(m_modelMenu);
    m_model->setPopupMode(QToolButton::InstantPopup);
    controls->addWidget(m_model);
    m_voice = new ControlPill(QStringLiteral("Voice"), QString(), body);
    m_voice->setLeadingSymbol(QStringLiteral("waveform"));
    controls->addWidget(m_voice);
    m_language = new ControlPill(QStringLiteral("Language"), QString(), body);
    m_language->setLeadingSymbol(QStringLiteral("globe"));
    m_languageMenu = new QMenu(m_language);
    m_language->setMenu(m_languageMenu);
    m_language->setPopupMode(QToolButton::InstantPopup);
    controls->addWidget(m_language);
    controls->addStretch(1);
    sections->addLayout(controls);

    m_voiceDesign = new GrowingTextEdit(2, 5, body);
    m_voiceDesign->setObjectName(QStringLiteral("queueEditorVoiceDesign"));
    m_voiceDesign->setPlaceholderText(QStringLiteral("Describe the voice you want..."));
    m_voiceDesign->setAccessibleName(QStringLiteral("Voice Design"));
    m_voiceDesignSection = section(QStringLiteral("Voice Design"), m_voiceDesign, body);
    sections->addWidget(m_voiceDesignSection);
    m_temporaryNotice = QuenlaDesign::textLabel(
        QStringLiteral("This queued item is keeping a temporary voice from Explore. Pick a saved "
                       "voice or preset to swap it out."),
        TextRole::caption, Foreground::secondary, body);
    m_temporaryNotice->setWordWrap(true);
    sections->addWidget(m_temporaryNotice);
    sections->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(QuenlaDesign::divider(this));

    auto *footer = new QHBoxLayout();
    footer->setContentsMargins(20, 12, 20, 16);
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Without this a focused Cancel would take over as the default button, and Save would lose the
    // Return key while it had the focus.
    m_cancel->setAutoDefault(false);
    footer->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    footer->addWidget(m_save);
    column->addLayout(footer);

    connect(m_headerCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &BatchQueueEditorSheet::save);
    // The two text fields write every change into the editor state. When that comes back as
    // changed, refresh() finds the same text and leaves the field alone, which ends the round
    // trip.
    connect(m_text, &QPlainTextEdit::textChanged, this,
            [this] { m_editor.setDraftText(m_text->toPlainText()); });
    connect(m_voiceDesign, &QPlainTextEdit::textChanged, this,
            [this] { m_editor.setVoiceDesignPrompt(m_voiceDesign->toPlainText()); });
    // The click only sets a flag in the state; presentVoicePicker() opens the sheet when the
    // flag's signal arrives.
    connect(m_voice, &QToolButton::clicked, this, [this] { m_editor.setShowVoicePicker(true); });
    connect(m_modelMenu, &QMenu::aboutToShow, this, &BatchQueueEditorSheet::rebuildModelMenu);
    connect(m_languageMenu, &QMenu::aboutToShow, this, &BatchQueueEditorSheet::rebuildLanguageMenu);
    connect(&m_editor, &QueueEditorState::changed, this, &BatchQueueEditorSheet::refresh);
    connect(&m_editor, &QueueEditorState::showVoicePickerChanged, this,
            &BatchQueueEditorSheet::presentVoicePicker);
    refresh();
    // Both menus are refilled each time they are about to show. This first fill gives modelMenu()
    // and languageMenu() their entries before either has been opened.
    rebuildModelMenu();
    rebuildLanguageMenu();
}

// The picker is a child of this sheet, but children are deleted by the base class destructor,
// after m_editor is gone. Its callbacks hold a plain pointer to m_editor, so it is deleted here
// first. If it has already gone, the QPointer is null and the delete does nothing. Closing the
// editor here also covers a sheet destroyed without passing through done().
BatchQueueEditorSheet::~BatchQueueEditorSheet()
{
    m_editor.close();
    delete m_picker;
}

void BatchQueueEditorSheet::refresh()
{
    // When the view has no item under edit, the widgets keep what they last showed. This is the
    // case once the view has ended the edit and the sheet is on its way out.
    if (!m_services.view.editingState())
        return;
    m_subtitle->setText(m_editor.subtitle());
    // setPlainText() resets the cursor and the undo history, so it must run only when the text
    // really differs. Without the comparison each typed character could throw the cursor back to
    // the start.
    if (m_text->toPlainText() != m_editor.draftText())
        m_text->setPlainText(m_editor.draftText());
    m_model->setValue(m_editor.modelPillValue());
    m_model->setAccessibleName(QStringLiteral("Model: ") + m_editor.modelPillValue());
    m_voice->setVisible(m_editor.hasVoiceControls());
    m_voice->setValue(m_editor.voicePillValue());
    m_voice->setAccessibleName(QStringLiteral("Voice: ") + m_editor.voicePillValue());
    m_language->setVisible(m_editor.showsLanguage());
    m_language->setValue(m_editor.languagePillValue());
    m_language->setAccessibleName(QStringLiteral("Language: ") + m_editor.languagePillValue());
    m_voiceDesignSection->setVisible(m_editor.showsVoiceDesign());
    const QString prompt = m_editor.draftRequest().voiceDesignPrompt;
    // Same rule as for the main text: an unchanged prompt is not written back, so the cursor stays
    // put while typing.
    if (m_voiceDesign->toPlainText() != prompt)
        m_voiceDesign->setPlainText(prompt);
    m_temporaryNotice->setVisible(m_editor.usesTemporaryReference());
    m_save->setEnabled(m_editor.canSave());
    // An open picker gets a complete new set of contents on each refresh, so a finished search or
    // download shows up without the picker watching the editor itself.
    if (m_picker) {
        VoicePickerSheet::Contents contents;
        contents.currentModel = m_editor.draftModel();
        contents.availableVoices = m_editor.availableVoices();
        contents.availableProfiles = m_editor.availableProfiles();
        contents.activeReferenceProfile = m_editor.activeReferenceProfile();
        contents.currentPreferences = m_editor.draftPreferences();
        contents.selectedCommunityVoice = m_editor.selectedCommunityVoice();
        contents.isDownloadingCommunityVoice = m_editor.isDownloadingCommunityVoice();
        contents.communityVoiceSearch = m_editor.communityVoiceSearch();
        contents.communityVoiceSort = m_editor.communityVoiceSort();
        contents.communityVoiceLang = m_editor.communityVoiceLang();
        contents.defaults = m_services.defaults;
        contents.systemMemoryGB = m_services.systemMemoryGB;
        m_picker->setContents(contents);
    }
}

void BatchQueueEditorSheet::rebuildModelMenu()
{
    m_modelMenu->clear();
    const QString current = m_editor.draftRequest().modelID;
    const std::vector<SpeechModelDescriptor> models = m_editor.nonChatterboxModels();
    for (const SpeechModelDescriptor &model : models) {
        // The id is copied because the entry's handler runs long after the local vector of models
        // is gone.
        const QString id = model.id;
        connect(
            selectionEntry(m_modelMenu, model.displayName, model.shortDescription, current == id),
            &QAction::triggered, this, [this, id] { m_editor.selectModel(id); });
    }
    const std::vector<ChatterboxVariant> variants = m_editor.availableChatterboxVariants();
    if (variants.empty())
        return;
    // The separator is added only between two groups; with no other models the submenu comes first
    // and needs none.
    if (!models.empty())
        m_modelMenu->addSeparator();
    // The tab puts the selected variant's subtitle beside the word Chatterbox, in the same column
    // that selectionEntry() uses for the entries above.
    auto *chatterbox =
        new QMenu(QStringLiteral("Chatterbox\t") +
                      QueueEditorState::menuSubtitle(m_editor.selectedChatterboxVariant()),
                  m_modelMenu);
    chatterbox->setObjectName(QStringLiteral("queueEditorChatterboxMenu"));
    // The check mark sits on the submenu's own entry, so the parent menu shows that a Chatterbox
    // variant is chosen before the submenu is opened.
    chatterbox->menuAction()->setCheckable(true);
    chatterbox->menuAction()->setChecked(m_editor.isChatterboxDraft());
    for (ChatterboxVariant variant : variants) {
        const QString id = modelID(variant);
        connect(selectionEntry(chatterbox, QueueEditorState::title(variant),
                               QueueEditorState::subtitle(variant), current == id),
                &QAction::triggered, this, [this, id] { m_editor.selectModel(id); });
    }
    m_modelMenu->addMenu(chatterbox);
}

void BatchQueueEditorSheet::rebuildLanguageMenu()
{
    m_languageMenu->clear();
    // An empty optional equals no language, so a draft without a language leaves all entries
    // unchecked.
    const std::optional<SpeechLanguage> current = m_editor.draftRequest().language;
    for (SpeechLanguage language : m_editor.draftModel().supportedLanguages) {
        connect(
            selectionEntry(m_languageMenu, displayName(language), QString(), current == language),
            &QAction::triggered, this, [this, language] { m_editor.selectLanguage(language); });
    }
}

// Follows the state's flag in both directions: it opens the picker when the flag goes up and
// closes it when the flag goes down. Callers change the flag and don't touch the sheet directly.
void BatchQueueEditorSheet::presentVoicePicker()
{
    if (!m_editor.showVoicePicker()) {
        if (m_picker) {
            // The flag is already down here. With onClose cleared, closing the sheet can't set it
            // a second time.
            m_picker->onClose = nullptr;
            m_picker->close();
        }
        return;
    }
    if (m_picker)
        return;
    // The picker takes the defaults by reference, so the services must come with a non-null
    // defaults pointer before the picker can be opened.
    auto *sheet = new VoicePickerSheet(m_services.preview, m_services.toasts, m_services.catalogue,
                                       *m_services.defaults, this);
    // The sheet deletes itself after closing and the QPointer then turns null, which lets a later
    // request build a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_picker = sheet;
    // A plain pointer is enough for these callbacks, because the destructor deletes the picker
    // while m_editor still exists.
    QueueEditorState *editor = &m_editor;
    sheet->onClose = [editor] { editor->setShowVoicePicker(false); };
    sheet->onSelectPresetVoice = [editor](const SpeechVoiceOption &voice) {
        editor->selectPresetVoice(voice);
        editor->setShowVoicePicker(false);
    };
    sheet->onSelectProfile = [editor](const ReferenceVoiceProfile &profile) {
        editor->selectReferenceProfile(profile);
        editor->setShowVoicePicker(false);
    };
    // Unlike a preset or a profile, a community voice doesn't lower the flag here, so the choice
    // by itself leaves the picker open.
    sheet->onSelectCommunityVoice = [editor](const CommunityVoice &voice) {
        editor->selectCommunityVoice(voice);
    };
    sheet->onCommunityVoiceSearchChanged = [editor](const QString &text) {
        editor->setCommunityVoiceSearch(text);
    };
    sheet->onCommunityVoiceSortChanged = [editor](const QString &sort) {
        editor->setCommunityVoiceSort(sort);
    };
    sheet->onCommunityVoiceLangChanged = [editor](const QString &language) {
        editor->setCommunityVoiceLang(language);
    };
    // m_picker is set by now, so this refresh hands the new sheet its contents before it is shown.
    refresh();
    sheet->open();
}

void BatchQueueEditorSheet::save()
{
    // Checked again at the moment of saving, so the draft goes to the view only if it can be saved
    // now, whatever the button last showed.
    if (!m_editor.canSave())
        return;
    // The view closes the sheet when the queue took the draft; a refusal keeps it as it is.
    m_services.view.saveEdit();
}

void BatchQueueEditorSheet::closeFromHost()
{
    if (m_closed)
        return;
    // Must be set before accept(), which calls done() directly; done() reads the flag to tell the
    // view's own closing from a cancel.
    m_closingFromHost = true;
    accept();
}

void BatchQueueEditorSheet::done(int result)
{
    // Dropping the draft below makes the view close the sheet again.
    if (m_closed)
        return;
    // Set before anything below can call back. On a cancel, cancelEdit() ends the editing state,
    // the view's presentEditor() calls closeFromHost(), and that returns at once because m_closed
    // is true. Set any later, the flag would let the second close run inside the first.
    m_closed = true;
    // Whatever closes the sheet ends its download; Escape, Cancel and the window's close drop
    // the draft.
    m_editor.close();
    if (m_picker) {
        // Cleared for the same reason as in presentVoicePicker(): the sheet is ending, and the
        // picker's closing should not change the flag of an editor already closed.
        m_picker->onClose = nullptr;
        m_picker->close();
    }
    // When the view closes the sheet it has already ended the edit, so there is no draft left to
    // cancel.
    if (!m_closingFromHost)
        m_services.view.cancelEdit();
    QDialog::done(result);
}

void BatchQueueEditorSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show moves the focus to the text; if the sheet is hidden and shown again, the
    // focus stays with the control that had it.
    if (!m_focused) {
        m_focused = true;
        m_text->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace quenla
