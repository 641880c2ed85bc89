/*
 * Builds the page where the user types a line and hears it spoken, and keeps its widgets in step
 * with an OnboardingFlowModel. The model holds the state: edits and clicks call its setters, and
 * its signals run refreshText() or refreshSample(), which read the state back into the widgets.
 * refreshText() ends by calling refreshSample(), which ends by calling rebuildVoices(), so one
 * text change brings the whole page up to date. The constructor has to create all the widgets
 * before the first refresh, since the refresh methods use them without null checks.
 */
#include "ui/onboarding/YourTurnStep.h"

#include "onboarding/OnboardingFlowModel.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/LiveWaveform.h"
#include "ui/onboarding/OBChip.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/OnboardingPieces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quenla {

YourTurnStep::YourTurnStep(OnboardingFlowModel &model, const ReduceMotion &motion, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(OnboardingPieces::heading(
                          motion, QStringLiteral("Now say something yourself"),
                          QStringLiteral("Type anything. Quenla speaks it right here on your "
                                         "computer, with no internet and no credits."),
                          38, this),
                      0, Qt::AlignHCenter);

    // Caps the width at 640 on an inner widget, so that the page itself can still grow wider
    // around it.
    auto *body = new QWidget(this);
    body->setMaximumWidth(640);
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    auto *card = new OnboardingCard(24, true, body);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(18, 18, 18, 22);
    cardColumn->setSpacing(10);
    m_editor = new QPlainTextEdit(card);
    m_editor->setFont(QuenlaDesign::systemFont(18));
    m_editor->setFixedHeight(104);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setAccessibleName(QStringLiteral("Text to speak"));
    // Tab moves on to the next control instead of typing a tab character, which would hold
    // keyboard users in the editor.
    m_editor->setTabChangesFocus(true);
    m_editor->viewport()->setAutoFillBackground(false);
    // The viewport stands in for the editor's focus, which a screen reader then hears twice, once
    // from an unnamed filler; a click in it still gives the editor the focus.
    m_editor->viewport()->setFocusProxy(nullptr);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                                .arg(OBInk::primary().name()));
    // Filled before textChanged is connected, so the opening text is not written straight back to
    // the model.
    m_editor->setPlainText(model.text());
    // When the model answers this with its own textChanged, refreshText() finds both texts equal
    // and leaves the editor alone, which ends the loop.
    connect(m_editor, &QPlainTextEdit::textChanged, this,
            [this] { m_model.setText(m_editor->toPlainText()); });
    cardColumn->addWidget(m_editor);

    auto *presets = new QHBoxLayout;
    presets->setSpacing(8);
    for (const OnboardingFlowModel::Preset &preset : OnboardingFlowModel::presets()) {
        auto *chip = new OBChip(preset.title, false, card);
        chip->setSymbol(preset.symbol);
        // Copied out of the loop's reference, because the click handler runs long after the loop
        // has ended.
        const auto id = preset.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { m_model.choosePreset(id); });
        presets->addWidget(chip);
        m_presets.push_back(chip);
    }
    // The stretch takes the spare width, so the chips stay at the left and the counter sits at the
    // right edge.
    presets->addStretch();
    m_counter = new QLabel(card);
    m_counter->setFont(QuenlaDesign::systemFont(12));
    presets->addWidget(m_counter);
    cardColumn->addLayout(presets);
    stack->addWidget(card);
    entrance(motion, card, 0, 0.1, 0.1);

    auto *sample = new QWidget(body);
    auto *sampleColumn = new QVBoxLayout(sample);
    sampleColumn->setContentsMargins(0, 0, 0, 0);
    sampleColumn->setSpacing(14);
    m_wave = new LiveWaveform(19, OBInk::accent(), sample);
    sampleColumn->addWidget(m_wave, 0, Qt::AlignHCenter);
    m_play = new RoundButton(72, sample);
    // Asks the model again at the click, because refreshSample() can leave the button enabled for
    // the sake of focus while the model does not accept a press.
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (m_model.playButtonEnabled())
            m_model.togglePlay();
    });
    sampleColumn->addWidget(m_play, 0, Qt::AlignHCenter);
    auto *statusBox = new QWidget(sample);
    auto *statusColumn = new QVBoxLayout(statusBox);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(6);
    m_progress = new QProgressBar(statusBox);
    // Thousandths, the same scale that refreshSample() uses when it sets the value.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(220, 6);
    statusColumn->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_status = OnboardingPieces::inkLabel(QString(), 12, QFont::Normal, true, statusBox, 360);
    statusColumn->addWidget(m_status, 0, Qt::AlignHCenter);
    sampleColumn->addWidget(statusBox, 0, Qt::AlignHCenter);
    m_picker = new QWidget(sample);
    m_picker->setMaximumWidth(380);
    m_picker->setAccessibleName(QStringLiteral("Voice"));
    // This row starts empty. rebuildVoices() reaches it through m_picker->layout() and adds a chip
    // for each voice.
    auto *pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(6);
    sampleColumn->addWidget(m_picker, 0, Qt::AlignHCenter);
    stack->addWidget(sample);
    entrance(motion, sample, 1, 0.15, 0.1);
    OnboardingPieces::addCentred(column, body);

    connect(&model, &OnboardingFlowModel::textChanged, this, &YourTurnStep::refreshText);
    // The braces need signals of one type. A signal declared with other parameters has to be
    // connected on its own.
    for (auto signal :
         {&OnboardingFlowModel::sampleStateChanged, &OnboardingFlowModel::playbackChanged,
          &OnboardingFlowModel::engineChanged, &OnboardingFlowModel::voiceIDChanged})
        connect(&model, signal, this, &YourTurnStep::refreshSample);
    // Signals only tell of later changes, so the state the model already has is read here, once
    // the last widget exists.
    refreshText();
    refreshSample();
}

void YourTurnStep::refreshText()
{
    // Replacing the text resets the cursor and the undo history, so it is done only when the
    // model's text really differs, as after a preset, and not while the user types.
    if (m_editor->toPlainText() != m_model.text()) {
        // Keeps this change from going back to the model through the editor's textChanged.
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(m_model.text());
    }
    m_counter->setText(m_model.counterText());
    QPalette palette = m_counter->palette();
    palette.setColor(QPalette::WindowText,
                     m_model.isOverLimit() ? QColor(255, 149, 0) : OBInk::secondary());
    m_counter->setPalette(palette);
    refreshSample();
}

void YourTurnStep::refreshSample()
{
    // The waveform moves while a sample is being made as well as while one plays.
    m_wave->setActive(m_model.player().isPlaying() || m_model.isGenerating());
    // Each case sets the busy state, so none is left over from the state before. The spinner case
    // leaves the symbol as it was, and the others choose their own.
    switch (m_model.playButton()) {
    case OnboardingFlowModel::PlayButton::spinner:
        m_play->setBusy(true);
        break;
    case OnboardingFlowModel::PlayButton::stop:
        m_play->setBusy(false);
        m_play->setSymbol(QStringLiteral("stop.fill"), 24);
        break;
    case OnboardingFlowModel::PlayButton::play:
        m_play->setBusy(false);
        m_play->setSymbol(QStringLiteral("play.fill"), 24, QPointF(2, 0));
        break;
    case OnboardingFlowModel::PlayButton::hourglass:
        m_play->setBusy(false);
        m_play->setSymbol(QStringLiteral("hourglass"), 22);
        break;
    }
    // A disabled button hands the focus on: the one the user pressed stays enabled (and inert)
    // while its sample is made, so that the focus stays on it and the next Space stops it.
    m_play->setEnabled(m_model.playButtonEnabled() ||
                       (m_model.isGenerating() && m_play->hasFocus()));
    m_play->setAccessibleName(m_model.playButtonLabel());
    m_progress->setVisible(m_model.statusShowsProgress());
    // The fraction is cut down to whole thousandths: 0.4567 gives 456. QProgressBar ignores a
    // value outside its range and keeps the one it had.
    m_progress->setValue(int(m_model.modelProgress() * 1000));
    m_status->setText(m_model.statusText());
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText,
                     m_model.statusIsError() ? QColor(0xD7, 0x26, 0x1E) : OBInk::secondary());
    m_status->setPalette(palette);
    rebuildVoices();
}

void YourTurnStep::rebuildVoices()
{
    // This runs on every sample, playback, engine and voice change, so the chips are made anew
    // only when the list of ids or its order differs. Otherwise a chip would lose focus or a press
    // in progress with each update.
    QStringList ids;
    const std::vector<SpeechVoiceOption> voices = m_model.sampleVoices();
    for (const SpeechVoiceOption &voice : voices)
        ids << voice.id;
    if (ids != m_shownVoices) {
        m_shownVoices = ids;
        // A chip's own click can lead here, through setVoiceSelection() and voiceIDChanged, so the
        // chip must outlive its signal. deleteLater() waits for the event loop.
        for (OBChip *chip : m_voiceChips)
            chip->deleteLater();
        m_voiceChips.clear();
        for (const SpeechVoiceOption &voice : voices) {
            auto *chip = new OBChip(voice.name, false, m_picker);
            const QString id = voice.id;
            connect(chip, &QAbstractButton::clicked, this,
                    [this, id] { m_model.setVoiceSelection(id); });
            m_picker->layout()->addWidget(chip);
            m_voiceChips.push_back(chip);
        }
    }
    m_picker->setVisible(!voices.empty());
    const QString selected = m_model.voiceSelection();
    // Chip i belongs to id i, as both lists are filled from the same voices in the same order.
    // With ids a and b and b selected, chip 0 is turned off and chip 1 on. If no id matches, every
    // chip is off.
    for (size_t i = 0; i < m_voiceChips.size(); ++i)
        m_voiceChips[i]->setSelected(m_shownVoices.value(qsizetype(i)) == selected);
}

} // namespace quenla
