/*
 * Builds the details form once, then redraws it from State snapshots. Typing and chip clicks go
 * straight to the controller, while leaving the step, toggling the preview and removing the
 * recording go out as signals for the owner to handle. In the other direction, refresh copies a
 * snapshot into the widgets, writing a text field only where it differs, and hands tags and chips
 * to refreshTags and refreshChips. The flag m_refreshing keeps the two directions apart, so that
 * text written by refresh is not reported back as an edit.
 */
#include "ui/voiceclone/VoiceCloneDetailsStep.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voiceclone/VoiceCloneDesign.h"
#include "workspace/voiceclone/VoiceCloneController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quenla {

using namespace voiceclone;
using QuenlaDesign::Foreground;

// Lays the step out from top to bottom and connects it, but fills in no draft data. The card and
// the error line are not hidden here, so refresh has to run once before the step shows a true
// picture.
VoiceCloneDetailsStep::VoiceCloneDetailsStep(VoiceCloneController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *backRow = new QWidget(this);
    auto *back = new QHBoxLayout(backRow);
    // The gap of 24 below the button is part of the row itself, not a spacer in the outer layout.
    back->setContentsMargins(0, 0, 0, 24);
    m_backButton = new QPushButton(QStringLiteral("Back to audio"), backRow);
    m_backButton->setIcon(
        QuenlaIcons::icon(QStringLiteral("chevron.left"),
                          QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_backButton->setIconSize(QSize(10, 10));
    m_backButton->setFont(QuenlaDesign::systemFont(12, QFont::Medium));
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 13px; "
                       "padding: 6px 10px; background: %1; color: %2; }")
            .arg(faint(this, 0.04).name(QColor::HexArgb),
                 QuenlaDesign::foreground(Foreground::secondary, palette()).name(QColor::HexArgb)));
    back->addWidget(m_backButton);
    back->addStretch();
    connect(m_backButton, &QPushButton::clicked, this, &VoiceCloneDetailsStep::backRequested);
    layout->addWidget(column(backRow, this));

    m_card = new PreviewCard(this);
    connect(m_card->play, &QPushButton::clicked, this, &VoiceCloneDetailsStep::previewToggled);
    connect(m_card->remove, &QPushButton::clicked, this, &VoiceCloneDetailsStep::removeRequested);
    // refresh shows and hides the card through its parent widget, so the card has to stay inside a
    // column of its own. The spacing of 20 that follows is a separate layout item and remains when
    // the card is hidden.
    layout->addWidget(column(m_card, this));
    layout->addSpacing(20);
    layout->addWidget(column(buildForm(), this));

    m_errorLine = QuenlaDesign::textLabel(QString(), 12, QFont::Normal, this);
    m_errorLine->setWordWrap(true);
    QuenlaDesign::setTextColor(m_errorLine, QuenlaDesign::Colors::error());
    layout->addSpacing(12);
    // The error line also gets its own column, because refresh hides the line by hiding its
    // parent. Added directly to this layout, its parent would be the whole step, and clearing an
    // error would hide everything.
    layout->addWidget(column(m_errorLine, this));
    layout->addSpacing(24);
    m_saveButton =
        new GradientButton(QStringLiteral("Save Voice Sample"),
                           QStringLiteral("waveform.badge.plus"), true, QSize(180, 42), 11, this);
    m_saveButton->setFont(QuenlaDesign::systemFont(14, QFont::DemiBold));
    layout->addWidget(m_saveButton, 0, Qt::AlignHCenter);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { m_controller.save(); });
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Limits the shortcut to times when the keyboard focus is in this step or one of its children,
    // so other parts of the window do not trigger a save.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    // Goes through the button instead of calling the controller, so the key obeys the same enabled
    // state that refresh derives from the validation message.
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (m_saveButton->isEnabled())
            m_saveButton->click();
    });
    m_validationLine =
        QuenlaDesign::textLabel(QString(), 11, QFont::Normal, Foreground::secondary, this);
    layout->addSpacing(8);
    layout->addWidget(m_validationLine, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// Builds the card that holds all the fields, in the order they appear on screen. The two local
// lambdas capture by reference, which is fine only because they are called before this function
// returns; the lambdas given to connect capture this and plain values instead.
QWidget *VoiceCloneDetailsStep::buildForm()
{
    auto *form = new CardFrame(20, this, CardFrame::Fill::faint);
    auto *fields = new QVBoxLayout(form);
    fields->setContentsMargins(24, 24, 24, 24);
    fields->setSpacing(0);
    int fieldCount = 0;
    auto addField = [&](const QString &label, bool optional, QWidget *content) {
        // The counter is tested before it grows, so the first field sees 0 and gets no divider,
        // while the second sees 1 and gets 16 of space, a line and 16 more. Dividers therefore
        // fall between fields and not above the first.
        if (fieldCount++ > 0) {
            fields->addSpacing(16);
            fields->addWidget(QuenlaDesign::divider(form, Qt::Horizontal, 0.04));
            fields->addSpacing(16);
        }
        auto *labelRow = new QHBoxLayout;
        labelRow->setSpacing(4);
        QLabel *title = QuenlaDesign::textLabel(label.toUpper(), 12, QFont::DemiBold,
                                                Foreground::secondary, form);
        // QLabel::font() gives a read-only reference, so the letter spacing is set on a copy that
        // is then assigned back.
        QFont spaced = title->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        title->setFont(spaced);
        labelRow->addWidget(title);
        if (optional)
            labelRow->addWidget(QuenlaDesign::textLabel(QStringLiteral("(Optional)"), 10,
                                                        QFont::Normal, Foreground::tertiary, form));
        labelRow->addStretch();
        fields->addLayout(labelRow);
        fields->addSpacing(8);
        fields->addWidget(content);
    };

    m_nameField = new QLineEdit(form);
    m_nameField->setPlaceholderText(QStringLiteral("Enter Voice Name"));
    m_nameField->setFont(QuenlaDesign::systemFont(14));
    m_nameField->setAccessibleName(QStringLiteral("Voice name, required"));
    // textEdited fires for user edits but not for setText, so refresh can write this field without
    // a check of m_refreshing.
    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.setVoiceName(text); });
    addField(QStringLiteral("Name"), false, m_nameField);

    auto makeEditor = [&](const QString &accessible) {
        auto *editor = new QPlainTextEdit(form);
        editor->setFont(QuenlaDesign::systemFont(13));
        editor->setMinimumHeight(56);
        editor->setMaximumHeight(80);
        // Lets Tab move on to the next field; by default a plain text editor would insert a tab
        // character.
        editor->setTabChangesFocus(true);
        editor->setAccessibleName(accessible);
        QuenlaDesign::focusOnEditorOnly(editor);
        return editor;
    };
    m_descriptionField = makeEditor(QStringLiteral("Voice description, optional"));
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires on setPlainText.
    // Without the flag, each refresh that changes the text would call back into the controller.
    connect(m_descriptionField, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing)
            m_controller.setVoiceDescription(m_descriptionField->toPlainText());
    });
    addField(QStringLiteral("Description"), true, m_descriptionField);

    auto *transcriptBox = new QWidget(form);
    auto *transcriptLayout = new QVBoxLayout(transcriptBox);
    transcriptLayout->setContentsMargins(0, 0, 0, 0);
    transcriptLayout->setSpacing(5);
    QLabel *hint = QuenlaDesign::textLabel(
        QStringLiteral("Enter exactly what is spoken. Fish 8-bit, SparkTTS, "
                       "Qwen3-TTS, and OmniVoice require this for reliable "
                       "cloning."),
        11, QFont::Normal, Foreground::tertiary, transcriptBox);
    hint->setWordWrap(true);
    transcriptLayout->addWidget(hint);
    m_transcriptField = makeEditor(QStringLiteral("Exact spoken transcript, required"));
    // makeEditor parents its editor to the form, so this one is moved into the box that keeps the
    // hint and the editor together as one field.
    m_transcriptField->setParent(transcriptBox);
    transcriptLayout->addWidget(m_transcriptField);
    connect(m_transcriptField, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing)
            m_controller.setTranscript(m_transcriptField->toPlainText());
    });
    addField(QStringLiteral("Exact Transcript"), false, transcriptBox);

    auto *tagBox = new QWidget(form);
    auto *tagLayout = new QVBoxLayout(tagBox);
    tagLayout->setContentsMargins(0, 0, 0, 0);
    tagLayout->setSpacing(8);
    m_tagField = new QLineEdit(tagBox);
    m_tagField->setPlaceholderText(
        QStringLiteral("Add voice tags. Press 'Enter' to add a new tag."));
    // Named by its caption: a screen reader on this desktop gets the placeholder only as a
    // description.
    m_tagField->setAccessibleName(QStringLiteral("Tags"));
    m_tagField->setFont(QuenlaDesign::systemFont(13));
    connect(m_tagField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.setCurrentTag(text); });
    // addTag takes no text. It depends on the textEdited connection above having already passed
    // the current text on with each edit.
    connect(m_tagField, &QLineEdit::returnPressed, this, [this] { m_controller.addTag(); });
    tagLayout->addWidget(m_tagField);
    m_tagChips = new QWidget(tagBox);
    m_tagFlow = new FlowLayout(6, m_tagChips);
    // Has to start hidden: m_shownTags begins empty, so a first refresh without tags sees no
    // difference and never reaches refreshTags, which is what sets the visibility.
    m_tagChips->hide();
    tagLayout->addWidget(m_tagChips);
    addField(QStringLiteral("Tags"), true, tagBox);

    using Chips = std::vector<std::pair<QString, std::function<void()>>>;
    // The genders are listed by hand to leave out SpeechVoiceGender::unknown, which refreshChips
    // treats as no choice. Each action captures its value by copy, since the loop variable is gone
    // by the time of a click.
    Chips genders;
    for (SpeechVoiceGender gender :
         {SpeechVoiceGender::male, SpeechVoiceGender::female, SpeechVoiceGender::neutral})
        genders.emplace_back(genderTitle(gender),
                             [this, gender] { m_controller.toggleGender(gender); });
    addField(QStringLiteral("Gender"), true, chipRow(genders, false, form));
    Chips ages;
    for (VoiceProfileAge age : allCases<VoiceProfileAge>())
        ages.emplace_back(ageTitle(age), [this, age] { m_controller.toggleAge(age); });
    addField(QStringLiteral("Age"), true, chipRow(ages, false, form));
    Chips useCases;
    for (VoiceProfileUseCase useCase : allCases<VoiceProfileUseCase>())
        useCases.emplace_back(useCaseTitle(useCase),
                              [this, useCase] { m_controller.toggleUseCase(useCase); });
    addField(QStringLiteral("Use Case"), true, chipRow(useCases, true, form));
    Chips qualities;
    for (VoiceProfileQuality quality : allCases<VoiceProfileQuality>())
        qualities.emplace_back(qualityTitle(quality),
                               [this, quality] { m_controller.toggleQuality(quality); });
    addField(QStringLiteral("Voice Qualities"), true, chipRow(qualities, true, form));
    return form;
}

// A row of choice chips; `wraps` lets a long row continue on further lines.
QWidget *
VoiceCloneDetailsStep::chipRow(const std::vector<std::pair<QString, std::function<void()>>> &chips,
                               bool wraps, QWidget *parent)
{
    // Makes one button per title and action, and records each in m_chips so that refreshChips can
    // restyle it. The record does not say which group a chip came from, so titles must be unique
    // across gender, age, use case and quality.
    auto *row = new QWidget(parent);
    QLayout *layout = nullptr;
    if (wraps) {
        layout = new FlowLayout(8, row);
    } else {
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        layout = line;
    }
    for (const auto &[title, action] : chips) {
        auto *chip = new QPushButton(title, row);
        chip->setFont(QuenlaDesign::systemFont(12, QFont::Medium));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(title);
        // Passing this as the context object ties the connection to the step's lifetime as well as
        // the chip's.
        connect(chip, &QPushButton::clicked, this, action);
        m_chips.emplace_back(title, chip);
        layout->addWidget(chip);
    }
    // The trailing stretch keeps the chips of a single line together at the left. The cast holds
    // because this branch is taken only when the QHBoxLayout was made above.
    if (!wraps)
        static_cast<QHBoxLayout *>(layout)->addStretch();
    return row;
}

QPushButton *VoiceCloneDetailsStep::saveButton() const
{
    return m_saveButton;
}

QPushButton *VoiceCloneDetailsStep::playButton() const
{
    return m_card->play;
}

QPushButton *VoiceCloneDetailsStep::removeButton() const
{
    return m_card->remove;
}

// Looks up by the bare title, not by the text on the button, which carries a "+ " prefix while
// unselected. Returns null when no chip has that title, so callers must check.
QPushButton *VoiceCloneDetailsStep::chip(const QString &title) const
{
    for (const auto &[text, button] : m_chips) {
        if (text == title)
            return button;
    }
    return nullptr;
}

// Gathers the buttons from the widget tree on each call. refreshTags makes new ones whenever the
// tags change, so ask again after a refresh instead of keeping the list.
QList<QPushButton *> VoiceCloneDetailsStep::tagRemoveButtons() const
{
    return m_tagChips->findChildren<QPushButton *>();
}

void VoiceCloneDetailsStep::refresh(const State &state)
{
    // Stays set until the last line of this method. An early return added in between would leave
    // it set, and later typing in the description and transcript would no longer reach the
    // controller.
    m_refreshing = true;
    m_card->refresh(state.sourceURL, state.duration, state.isPlayingPreview);
    m_card->parentWidget()->setVisible(state.sourceURL.has_value());
    m_errorLine->setText(state.error ? QString::fromUtf8("\u26A0 ") + *state.error : QString());
    m_errorLine->parentWidget()->setVisible(state.error.has_value());

    // Setting text, even the same text, moves the cursor and drops the undo history. When a typed
    // "Anna" comes back in the snapshot as "Anna", the comparison leaves the field alone and
    // typing goes on undisturbed. The other fields below are guarded for the same reason.
    if (m_nameField->text() != state.voiceName)
        m_nameField->setText(state.voiceName);
    if (m_descriptionField->toPlainText() != state.voiceDescription)
        m_descriptionField->setPlainText(state.voiceDescription);
    if (m_transcriptField->toPlainText() != state.transcript)
        m_transcriptField->setPlainText(state.transcript);
    if (m_tagField->text() != state.currentTag)
        m_tagField->setText(state.currentTag);
    // Rebuilding the chips replaces widgets, so it happens only when the list differs in content
    // or order.
    if (m_shownTags != state.tags)
        refreshTags(state.tags);
    refreshChips(state);

    m_saveButton->setEnabled(!state.validation);
    m_saveButton->setBusy(state.isSaving);
    // Fades the button only when validation blocks it and no save is running. With a validation
    // message and isSaving both set, it is disabled but still drawn at full opacity.
    setOpacity(m_saveButton, state.validation && !state.isSaving ? 0.5 : 1.0);
    m_saveButton->setAccessibleName(state.isSaving ? QStringLiteral("Saving voice sample")
                                                   : QStringLiteral("Save voice sample"));
    m_validationLine->setText(state.validation.value_or(QString()));
    m_validationLine->setVisible(state.validation.has_value());
    m_refreshing = false;
}

// Replaces the whole row of tag chips instead of working out which tags came or went. The list is
// remembered first, so the next refresh with equal tags skips this work.
void VoiceCloneDetailsStep::refreshTags(const QStringList &tags)
{
    m_shownTags = tags;
    m_tagFlow->clear();
    m_tagChips->setVisible(!tags.isEmpty());
    for (const QString &tag : tags) {
        auto *chip = new QWidget(m_tagChips);
        chip->setObjectName(QStringLiteral("tagChip"));
        // The object name in the selector confines the background to the chip; without it the
        // label and button inside would inherit the style.
        chip->setStyleSheet(
            QStringLiteral("#tagChip { background: %1; border-radius: 12px; }")
                .arg(QuenlaDesign::withOpacity(violet(), 0.12).name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(5);
        QLabel *text = QuenlaDesign::textLabel(tag, 12, QFont::Medium, chip);
        QuenlaDesign::setTextColor(text, violet());
        row->addWidget(text);
        auto *remove = new QPushButton(chip);
        remove->setFlat(true);
        remove->setIcon(QuenlaIcons::icon(QStringLiteral("xmark"), violet()));
        remove->setIconSize(QSize(8, 8));
        remove->setFixedSize(14, 14);
        remove->setAccessibleName(QStringLiteral("Remove tag ") + tag);
        remove->setCursor(Qt::PointingHandCursor);
        // The tag is captured by value because the click comes long after the loop. Removal goes
        // by the tag's text, not its position.
        connect(remove, &QPushButton::clicked, this, [this, tag] { m_controller.removeTag(tag); });
        row->addWidget(remove);
        m_tagFlow->addWidget(chip);
        // Qt does not by itself show a child created under a parent that is already visible, so
        // each new chip is shown explicitly.
        chip->show();
    }
}

// Decides each chip's state by comparing its title with the titles of the chosen values. Gender,
// age and use case can each match one title, qualities several: one age and two qualities with no
// gender or use case give three selected chips.
void VoiceCloneDetailsStep::refreshChips(const State &state)
{
    for (const auto &[title, button] : m_chips) {
        bool selected = false;
        if (state.gender != SpeechVoiceGender::unknown && title == genderTitle(state.gender))
            selected = true;
        if (state.age && title == ageTitle(*state.age))
            selected = true;
        if (state.useCase && title == useCaseTitle(*state.useCase))
            selected = true;
        for (VoiceProfileQuality quality : state.qualities)
            selected = selected || title == qualityTitle(quality);
        // Builds the caption from the stored title, not from the button's current text, so the "+
        // " prefix cannot pile up over repeated refreshes.
        button->setText(selected ? title : QStringLiteral("+ ") + title);
        button->setStyleSheet(chipStyle(selected, this));
        button->setAccessibleDescription(selected ? QStringLiteral("Selected")
                                                  : QStringLiteral("Not selected"));
        // Keeps the state readable on the button itself, without having to parse its caption or
        // style sheet.
        button->setProperty("selected", selected);
    }
}

} // namespace quenla
