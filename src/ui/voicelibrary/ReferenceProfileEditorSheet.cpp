/*
 * Builds a fixed-size, window-modal form over a private copy of a voice sample's editable state
 * and keeps the two in step. Edits travel from the controls through signal handlers into m_state;
 * fill() goes the other way and raises m_filling so that its own writes don't count as edits.
 * Chips, tags and the save button are redrawn from m_state by the refresh methods after it
 * changes. Saving hands m_state to onSave and holds the button until setSaving(false), cancelling
 * goes to onCancel, and adopt() lets the owner update or replace the state while the form shows.
 */
#include "ui/voicelibrary/ReferenceProfileEditorSheet.h"

#include "foundation/Text.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/FlowLayout.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QuenlaDesign::systemFont(11, QFont::Medium));
    return label;
}

// The fixed height replaces the minimum set just before it, so the real height is 12 pixels more
// than the caller's number: 60 gives 72 and 80 gives 92. Longer text scrolls inside the editor
// instead of stretching the form.
QPlainTextEdit *editor(const QString &name, int minimumHeight, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumHeight(minimumHeight);
    edit->setFixedHeight(minimumHeight + 12);
    edit->setFont(QuenlaDesign::systemFont(13));
    // A sample's texts never want a tab character: Tab moves on through the form.
    edit->setTabChangesFocus(true);
    QuenlaDesign::focusOnEditorOnly(edit);
    edit->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 0.5px solid %2; border-radius: "
                       "8px; padding: 6px; }")
            .arg(parent->palette().color(QPalette::Base).name(QColor::HexArgb),
                 QuenlaDesign::withOpacity(
                     QuenlaDesign::foreground(Foreground::primary, parent->palette()), 0.15)
                     .name(QColor::HexArgb)));
    return edit;
}

QToolButton *choiceChip(const QString &title, QWidget *parent)
{
    auto *chip = new QToolButton(parent);
    chip->setText(title);
    chip->setCheckable(true);
    chip->setFont(QuenlaDesign::systemFont(11, QFont::Medium));
    return chip;
}

// Draws and checks the chip from the selected argument alone, overriding the toggle Qt has already
// made on a click. setChecked() does not emit clicked, so a click handler can call this without a
// loop.
void styleChip(QToolButton *chip, bool selected)
{
    const QColor voice = QuenlaDesign::Colors::voicePrimary();
    const QPalette &palette = chip->palette();
    chip->setChecked(selected);
    // An unselected chip keeps its 1-pixel border, only transparent, so that selecting it changes
    // its colours and not its size.
    chip->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 12px; padding: 6px 12px; }")
            .arg((selected ? voice : QuenlaDesign::foreground(Foreground::primary, palette))
                     .name(QColor::HexArgb),
                 (selected ? QuenlaDesign::withOpacity(voice, 0.15)
                           : QuenlaDesign::foreground(Foreground::quaternary, palette))
                     .name(QColor::HexArgb),
                 (selected ? QuenlaDesign::withOpacity(voice, 0.5) : QColor(Qt::transparent))
                     .name(QColor::HexArgb)));
}

} // namespace

// Creates and connects the controls first and calls fill() last, because fill() writes to nearly
// all of them and the refresh methods it ends with need the chips, the tag box and the save
// button.
ReferenceProfileEditorSheet::ReferenceProfileEditorSheet(ReferenceProfileEditorState state,
                                                         QWidget *parent)
    : QDialog(parent)
    , m_state(std::move(state))
{
    setObjectName(QStringLiteral("referenceProfileEditorSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 720);
    FocusRing::install(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not a Tab stop of its own: the form's controls are.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(content);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(QuenlaDesign::systemFont(15, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("editorClose"));
    close->setAutoRaise(true);
    close->setIcon(QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                                     QuenlaDesign::foreground(Foreground::tertiary, palette())));
    close->setIconSize(QSize(18, 18));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);

    auto *form = new QVBoxLayout;
    form->setSpacing(10);
    auto addLabel = [&](const QString &text, bool first = false) {
        if (!first)
            form->addSpacing(6);
        form->addWidget(fieldLabel(text, content));
    };
    addLabel(QStringLiteral("Voice Name"), true);
    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("editorName"));
    m_name->setPlaceholderText(QStringLiteral("Voice name"));
    // The fields are read by the captions above them: a placeholder is only a description here.
    m_name->setAccessibleName(QStringLiteral("Voice Name"));
    form->addWidget(m_name);
    addLabel(QStringLiteral("Description"));
    m_description = editor(QStringLiteral("editorDescription"), 60, content);
    m_description->setAccessibleName(QStringLiteral("Description"));
    form->addWidget(m_description);
    addLabel(QStringLiteral("Primary Language"));
    // Item 0, "Any", carries no data and stands for no language. The others carry their raw value,
    // which fill() looks up with findData() and the change handler converts back with
    // fromRawValue(), so all three must use the same form.
    m_language = new QComboBox(content);
    m_language->setObjectName(QStringLiteral("editorLanguage"));
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_language->addItem(QStringLiteral("Any"));
    for (SpeechLanguage language : allCases<SpeechLanguage>())
        m_language->addItem(displayName(language), rawValue(language));
    form->addWidget(m_language, 0, Qt::AlignLeft);
    addLabel(QStringLiteral("Transcript"));
    auto *hint = new QLabel(
        QStringLiteral("Paste the spoken words from the sample. Some cloning models need this."),
        content);
    hint->setTextFormat(Qt::PlainText);
    hint->setFont(QuenlaDesign::systemFont(10));
    hint->setWordWrap(true);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText,
                         QuenlaDesign::foreground(Foreground::secondary, palette()));
    hint->setPalette(hintPalette);
    form->addWidget(hint);
    m_transcript = editor(QStringLiteral("editorTranscript"), 80, content);
    m_transcript->setAccessibleName(QStringLiteral("Transcript"));
    form->addWidget(m_transcript);

    addLabel(QStringLiteral("Gender"));
    auto *genders = new QHBoxLayout;
    genders->setSpacing(8);
    // The order matters: refreshChips() matches chips to values by position in its own array, so a
    // new choice has to go into both arrays at the same index. The age choices below work the same
    // way.
    const std::pair<SpeechVoiceGender, const char *> genderChoices[] = {
        {SpeechVoiceGender::male, "Male"},
        {SpeechVoiceGender::female, "Female"},
        {SpeechVoiceGender::neutral, "Neutral"}};
    for (const auto &[gender, title] : genderChoices) {
        QToolButton *chip = choiceChip(QString::fromLatin1(title), content);
        // Pressing the chosen chip clears it. With male set, pressing Female gives female, and
        // pressing it again gives unknown, which leaves the whole row unchecked. The value is
        // copied into the handler because the click comes long after the loop has ended.
        connect(chip, &QToolButton::clicked, this, [this, gender = gender] {
            m_state.traits.gender =
                m_state.traits.gender == gender ? SpeechVoiceGender::unknown : gender;
            refreshChips();
        });
        genders->addWidget(chip);
        m_genderChips.push_back(chip);
    }
    genders->addStretch(1);
    form->addLayout(genders);
    addLabel(QStringLiteral("Age"));
    auto *ages = new QHBoxLayout;
    ages->setSpacing(8);
    const std::pair<VoiceProfileAge, const char *> ageChoices[] = {
        {VoiceProfileAge::young, "Young"},
        {VoiceProfileAge::middleAged, "Middle Aged"},
        {VoiceProfileAge::old, "Old"}};
    for (const auto &[age, title] : ageChoices) {
        QToolButton *chip = choiceChip(QString::fromLatin1(title), content);
        connect(chip, &QToolButton::clicked, this, [this, age = age] {
            m_state.traits.age = m_state.traits.age == age ? std::nullopt : std::optional(age);
            refreshChips();
        });
        ages->addWidget(chip);
        m_ageChips.push_back(chip);
    }
    ages->addStretch(1);
    form->addLayout(ages);

    addLabel(QStringLiteral("Tags"));
    m_tagField = new QLineEdit(content);
    m_tagField->setObjectName(QStringLiteral("editorTagField"));
    m_tagField->setPlaceholderText(QStringLiteral("Add tag and press Enter"));
    m_tagField->setAccessibleName(QStringLiteral("Tags"));
    form->addWidget(m_tagField);
    m_tagBox = new QWidget(content);
    m_tags = new FlowLayout(6, m_tagBox);
    m_tags->setContentsMargins(0, 0, 0, 0);
    form->addWidget(m_tagBox);
    addLabel(QStringLiteral("Notes"));
    m_notes = editor(QStringLiteral("editorNotes"), 60, content);
    m_notes->setAccessibleName(QStringLiteral("Notes"));
    form->addWidget(m_notes);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel =
        new QuenlaButton(QStringLiteral("Cancel"), QuenlaButtonStyle::Variant::secondary, content);
    m_cancel->setObjectName(QStringLiteral("editorCancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return in a line edit
    // would then press one. Turning that off here and on the save button leaves Return in the tag
    // field to submitTag() alone.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new QuenlaButton(QStringLiteral("Save Voice Sample"),
                              QuenlaButtonStyle::Variant::primary, content);
    m_save->setObjectName(QStringLiteral("editorSave"));
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_save->isEnabled())
            return;
        // One press, one save: the button waits until the window reports the save's end.
        setSaving(true);
        // The button is locked before this call, so a handler that finishes at once and calls
        // setSaving(false) has the last word. In the reverse order the button would end up locked
        // after the save was over.
        if (onSave)
            onSave(m_state);
    });
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_filling)
            return;
        m_state.name = text;
        refreshSave();
    });
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_state.traits.description = m_description->toPlainText();
    });
    connect(m_transcript, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_state.transcript = m_transcript->toPlainText();
    });
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_state.notes = m_notes->toPlainText();
    });
    // Index 0 is "Any" and -1 is no selection; both store no language. The guard protects a
    // language that the list doesn't contain: fill() shows "Any" for it, and without the guard
    // that change could erase the language from m_state.
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling)
            return;
        m_state.language =
            index <= 0 ? std::nullopt
                       : fromRawValue<SpeechLanguage>(m_language->itemData(index).toString());
    });
    connect(m_tagField, &QLineEdit::returnPressed, this, &ReferenceProfileEditorSheet::submitTag);
    fill();
}

// The setters emit their change signals before they return, so m_filling has to stay up across all
// of them. The refresh calls read m_state and not the controls. A half-typed tag is not touched
// here; adopt() clears it.
void ReferenceProfileEditorSheet::fill()
{
    m_filling = true;
    m_title->setText(m_state.mode == ReferenceProfileEditorState::Mode::editing
                         ? QStringLiteral("Edit Voice Sample")
                         : QStringLiteral("Import Voice Sample"));
    setWindowTitle(m_title->text());
    m_name->setText(m_state.name);
    m_description->setPlainText(m_state.traits.description);
    m_transcript->setPlainText(m_state.transcript);
    m_notes->setPlainText(m_state.notes);
    // findData() answers -1 for a value that is not in the list, and max() turns that into 0, the
    // "Any" item.
    m_language->setCurrentIndex(
        m_state.language ? std::max(0, m_language->findData(rawValue(*m_state.language))) : 0);
    m_filling = false;
    refreshChips();
    refreshTags();
    refreshSave();
}

// The id decides. Another id replaces everything, including a half-typed tag, which lives only in
// its field. With the same id only the mode, profileID and editedProfile are taken over, and the
// incoming name, texts and traits are ignored in favour of the user's edits. Neither path changes
// m_saving, so ending a save takes its own call to setSaving(false).
void ReferenceProfileEditorSheet::adopt(const ReferenceProfileEditorState &state)
{
    if (state.id != m_state.id) {
        m_state = state;
        m_tagField->clear();
        fill();
        return;
    }
    m_state.mode = state.mode;
    m_state.profileID = state.profileID;
    m_state.editedProfile = state.editedProfile;
    m_title->setText(m_state.mode == ReferenceProfileEditorState::Mode::editing
                         ? QStringLiteral("Edit Voice Sample")
                         : QStringLiteral("Import Voice Sample"));
    setWindowTitle(m_title->text());
}

// Ending a save does not enable the button by itself: if the name was blanked meanwhile,
// refreshSave() keeps it off. The fields stay editable during a save.
void ReferenceProfileEditorSheet::setSaving(bool saving)
{
    m_saving = saving;
    refreshSave();
}

// Both conditions are tested together in this one place, so typing a name while a save runs cannot
// unlock the button.
void ReferenceProfileEditorSheet::refreshSave()
{
    m_save->setEnabled(!m_saving && !isBlank(m_state.name));
}

// A value without a chip, such as an unknown gender or an absent age, equals no array entry and
// leaves its row unselected. An empty optional compares unequal to any age, so it needs no check
// of its own.
void ReferenceProfileEditorSheet::refreshChips()
{
    const SpeechVoiceGender genders[] = {SpeechVoiceGender::male, SpeechVoiceGender::female,
                                         SpeechVoiceGender::neutral};
    for (size_t i = 0; i < m_genderChips.size(); ++i)
        styleChip(m_genderChips[i], m_state.traits.gender == genders[i]);
    const VoiceProfileAge ages[] = {VoiceProfileAge::young, VoiceProfileAge::middleAged,
                                    VoiceProfileAge::old};
    for (size_t i = 0; i < m_ageChips.size(); ++i)
        styleChip(m_ageChips[i], m_state.traits.age == ages[i]);
}

// Text becomes a tag only on Return; until then it is not in m_state and is not part of a save.
// Outer whitespace goes first, so "  warm " becomes "warm". The comparison is case-sensitive, so
// "Warm" can stand beside it.
void ReferenceProfileEditorSheet::submitTag()
{
    const QString tag = trimmedWhitespaceAndNewlines(m_tagField->text());
    // A duplicate stays in the field: the list keeps each exact tag once.
    if (tag.isEmpty() || m_state.traits.tags.contains(tag))
        return;
    m_state.traits.tags.append(tag);
    m_tagField->clear();
    refreshTags();
}

// Reads the chips from the layout, in the order refreshTags() added them. Each chip holds exactly
// one QToolButton, which is why findChild() needs no name. Don't keep the pointers past the next
// rebuild of the tags.
std::vector<QToolButton *> ReferenceProfileEditorSheet::tagRemoveButtons() const
{
    std::vector<QToolButton *> buttons;
    for (int i = 0; i < m_tags->count(); ++i) {
        if (QWidget *chip = m_tags->itemAt(i)->widget())
            buttons.push_back(chip->findChild<QToolButton *>());
    }
    return buttons;
}

// Rebuilds the whole row from the tag list, so it has to run after each change to that list.
// Hiding the box when there are no tags takes it out of the form's layout.
void ReferenceProfileEditorSheet::refreshTags()
{
    m_tags->clear();
    m_tagBox->setVisible(!m_state.traits.tags.isEmpty());
    const QColor voice = QuenlaDesign::Colors::voicePrimary();
    for (const QString &tag : m_state.traits.tags) {
        auto *chip = new QFrame(m_tagBox);
        chip->setObjectName(QStringLiteral("editorTagChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#editorTagChip { background: %1; border-radius: "
                                           "11px; } QLabel, QToolButton { color: %2; border: none; "
                                           "background: transparent; }")
                                .arg(QuenlaDesign::withOpacity(voice, 0.1).name(QColor::HexArgb),
                                     voice.name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 5, 10, 5);
        row->setSpacing(4);
        auto *text = new QLabel(tag, chip);
        text->setTextFormat(Qt::PlainText);
        text->setFont(QuenlaDesign::systemFont(11));
        row->addWidget(text);
        auto *remove = new QToolButton(chip);
        remove->setIcon(QuenlaIcons::icon(QStringLiteral("xmark"), voice));
        remove->setIconSize(QSize(8, 8));
        remove->setAccessibleName(QStringLiteral("Remove tag"));
        // The tag is captured by value, since the loop's reference is gone by the time of the
        // click and the list entry is about to be removed. A second click before the queued
        // rebuild finds nothing to remove and only queues another one.
        connect(remove, &QToolButton::clicked, this, [this, tag] {
            m_state.traits.tags.removeAll(tag);
            // Deferred: the chip whose button this is goes with the rebuild.
            QMetaObject::invokeMethod(this, &ReferenceProfileEditorSheet::refreshTags,
                                      Qt::QueuedConnection);
        });
        row->addWidget(remove);
        m_tags->addWidget(chip);
    }
}

// Escape, the close button and Cancel all arrive here, since the connections to QDialog::reject
// make a virtual call. With onCancel set, this method leaves the dialog open and emits no rejected
// signal.
void ReferenceProfileEditorSheet::reject()
{
    // The window closes the sheet by clearing its state; without a window it closes itself.
    if (onCancel)
        onCancel();
    else
        QDialog::reject();
}

} // namespace quenla
