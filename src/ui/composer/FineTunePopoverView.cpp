/*
 * Builds the fine-tuning popover as one scrolling column and carries each change to the owner as a
 * small mutation of its preferences. The constructor picks the rows from the model's id and
 * feature flags, and the add helpers append each one to the layout and to the lists behind the
 * lookups. A slider or seed button calls its write callback, which wraps the new value in a
 * mutation for m_updatePreferences. The way back is setCurrentPreferences(), which puts stored
 * values into the rows without causing new writes. The style text and the Kokoro presets bypass
 * the mutations and use their own bindings.
 */
#include "ui/composer/FineTunePopoverView.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/documents/DocumentsStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

namespace {

// QSlider positions are integers, so a continuous range is spread over this many steps. For 0.5 to
// 2.0 one step is 0.0015, finer than the two decimals the readout shows.
constexpr int kContinuousSteps = 1000;
// Stands in m_items for a divider, which has no title of its own, so that itemTitles() also shows
// where the dividers are.
const QString kDividerTitle = QStringLiteral("\u2014");

// The bounds that the model's sliders take as single-precision values widened to double.
double single(double value)
{
    // The round trip through float gives the bound the same rounding as a stored float: 0.1
    // becomes about 0.1000000015. A setting stored as 0.1f then equals the minimum exactly and is
    // not a hair above it.
    return double(float(value));
}

} // namespace

// The row keeps no value of its own beyond the slider position and the readout text. The format is
// used for continuous rows only and must hold one conversion for a double, such as "%.2fx";
// integer rows pass an empty one.
FineTuneSliderRow::FineTuneSliderRow(const QString &title, const QString &hint, double minimum,
                                     double maximum, bool integerSteps, const QString &format,
                                     std::function<void(double)> write, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_integerSteps(integerSteps)
    , m_format(format)
    , m_write(std::move(write))
    , m_title(new QLabel(title, this))
    , m_readout(new QLabel(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->addWidget(m_title);
    top->addStretch();
    m_readout->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::caption));
    m_readout->setStyleSheet(
        QuenlaDesign::foregroundCss(QuenlaDesign::Foreground::secondary, this->palette()));
    top->addWidget(m_readout);
    column->addLayout(top);
    auto *hintLabel = new QLabel(hint, this);
    hintLabel->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::caption));
    hintLabel->setStyleSheet(
        QuenlaDesign::foregroundCss(QuenlaDesign::Foreground::tertiary, this->palette()));
    column->addWidget(hintLabel);
    m_slider->setAccessibleName(title);
    // The range is set before valueChanged is connected. A range of 1 to 100 pushes the slider's
    // initial 0 up to 1 and emits the signal, which would otherwise write a value while the row is
    // still being built.
    if (m_integerSteps)
        m_slider->setRange(int(minimum), int(maximum));
    else
        m_slider->setRange(0, kContinuousSteps);
    column->addWidget(m_slider);
    // Values set from the stored preferences are set with signals blocked, so this only ever
    // sees the user's own moves.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        // The readout follows the handle at once and does not wait for the owner to send the
        // stored value back through setValue().
        const double value = valueAt(position);
        m_readout->setText(formatted(value));
        if (m_write)
            m_write(value);
    });
}

// Maps a slider position to a setting. Integer rows use the position itself; continuous rows
// interpolate, so position 500 in 0.5 to 2.0 gives 0.5 + 1.5 * 500 / 1000 = 1.25.
double FineTuneSliderRow::valueAt(int position) const
{
    if (m_integerSteps)
        return double(position);
    return m_minimum + (m_maximum - m_minimum) * double(position) / kContinuousSteps;
}

// Shows a stored value without writing it back. The readout takes the value as it is while the
// handle stops at the end of the range: 3.0 in a row of 0.5 to 2.0 reads "3.00x" with the handle
// at 1000.
void FineTuneSliderRow::setValue(double value)
{
    m_readout->setText(formatted(value));
    // Without the blocker the valueChanged handler would write the rounded or clamped slider value
    // over the stored one, and would replace the readout set just above.
    const QSignalBlocker blocker(m_slider);
    if (m_integerSteps) {
        // QSlider limits the position to its range by itself, so a Top-K of 150 puts the handle at
        // 100 while the readout says 150.
        m_slider->setValue(int(std::trunc(value)));
    } else {
        // The inverse of valueAt(). It divides by the width of the range, so the maximum must
        // differ from the minimum.
        const double fraction = (value - m_minimum) / (m_maximum - m_minimum);
        // Rounding to the nearest step keeps the handle where the user left it. A setting that
        // came back from float as step 332.9999 would fall to 332 if it were cut off; 1.0 in 0.5
        // to 2.0 gives 333.3 and lands on 333.
        m_slider->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kContinuousSteps)));
    }
}

QString FineTuneSliderRow::formatted(double value) const
{
    // Truncates just as setValue() does, so the text and the handle agree for a fractional value
    // inside the range: 49.9 is 49 in both.
    if (m_integerSteps)
        return QString::asprintf("%lld", static_cast<long long>(std::trunc(value)));
    return QString::asprintf(m_format.toUtf8().constData(), value);
}

QString FineTuneSliderRow::title() const
{
    return m_title->text();
}

QString FineTuneSliderRow::readout() const
{
    return m_readout->text();
}

// The buttons only report a seed through the callback and leave the readout alone. The text
// changes when the owner answers with setSeed(), so it shows what was stored and not what was
// asked for.
FineTuneSeedRow::FineTuneSeedRow(std::function<void(qint64)> write, QWidget *parent)
    : QWidget(parent)
    , m_write(std::move(write))
    , m_readout(new QLabel(this))
    , m_randomize(new QToolButton(this))
    , m_reset(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Seed"), this));
    row->addStretch();
    m_readout->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::caption));
    m_readout->setStyleSheet(
        QuenlaDesign::foregroundCss(QuenlaDesign::Foreground::secondary, this->palette()));
    row->addWidget(m_readout);
    m_randomize->setAutoRaise(true);
    m_randomize->setIcon(DocumentsStyle::symbol(
        QStringLiteral("die.face.5"),
        QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, palette())));
    m_randomize->setIconSize(QSize(13, 13));
    m_randomize->setToolTip(tr("Randomize seed"));
    m_reset->setAutoRaise(true);
    m_reset->setIcon(DocumentsStyle::symbol(QStringLiteral("arrow.counterclockwise")));
    m_reset->setToolTip(tr("Reset to random"));
    row->addWidget(m_randomize);
    row->addWidget(m_reset);
    connect(m_randomize, &QToolButton::clicked, this, [this] {
        // The upper limit of bounded() is exclusive, so this draws 1 to 999999. Zero has to stay
        // out because it means "Random" in this row.
        if (m_write)
            m_write(QRandomGenerator::system()->bounded(1, 1000000));
    });
    connect(m_reset, &QToolButton::clicked, this, [this] {
        if (m_write)
            m_write(0);
    });
    // Puts the row in its "Random" state, with the reset button hidden, until the first stored
    // seed arrives.
    setSeed(0);
}

// Zero is the only value shown as a word, and it hides the reset button because there is nothing
// to return from. Any other seed is printed in full.
void FineTuneSeedRow::setSeed(qint64 seed)
{
    m_readout->setText(seed == 0 ? tr("Random")
                                 : QString::asprintf("%lld", static_cast<long long>(seed)));
    m_reset->setVisible(seed != 0);
}

QString FineTuneSeedRow::readout() const
{
    return m_readout->text();
}

// The order of the add calls is the order on screen. The helpers take their parent widget from
// m_column, so the column must exist before the first of them runs. The preset binding is used in
// the Kokoro branch only; other models leave it untouched.
FineTunePopoverView::FineTunePopoverView(SpeechModelDescriptor currentModel,
                                         SpeechModelPreferences currentPreferences,
                                         std::function<void(const Mutation &)> updatePreferences,
                                         ValueBinding<VoiceSettings> voiceSettingsBinding,
                                         ValueBinding<QString> styleBinding, QWidget *parent)
    : QScrollArea(parent)
    , m_model(std::move(currentModel))
    , m_preferences(std::move(currentPreferences))
    , m_updatePreferences(std::move(updatePreferences))
    , m_styleBinding(std::move(styleBinding))
{
    // With a fixed width and no horizontal bar, the resizable content has to fit the width, and
    // long notes wrap. Only the height can outgrow the popover, and then the column scrolls
    // vertically.
    setFixedWidth(kWidth);
    setMaximumHeight(kMaximumHeight);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It has the keyboard when the popover opens, and scrolls by the arrows: named as its title.
    setAccessibleName(tr("Fine-tune Delivery"));
    auto *content = new QWidget(this);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(16);

    auto *title = new QLabel(tr("Fine-tune Delivery"), content);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    addTitle(title->text(), title);

    // Makes the read and write pair for a float setting that style presets also cover. It is used
    // for the Kokoro sliders and for the speed slider of other models.
    const auto general = [](float VoiceSettings::*field) {
        return std::pair{
            std::function<double(const VoiceSettings &)>(
                [field](const VoiceSettings &s) { return double(s.*field); }),
            std::function<void(VoiceSettings &, double)>([field](VoiceSettings &s, double v) {
                s.*field = float(v);
                // A hand-moved general value no longer is the applied preset.
                s.activePreset.reset();
            })};
    };
    // Makes the same pair for a setting of one engine, whose type may be integral or floating.
    // These writes leave the applied preset in place.
    const auto engine = [](auto VoiceSettings::*field) {
        using Field = std::remove_reference_t<decltype(std::declval<VoiceSettings>().*field)>;
        // The slider passes every value as a double. Field is the member's own type, taken from
        // the pointer, and selects at compile time between truncating to an integer and a plain
        // conversion.
        return std::pair{
            std::function<double(const VoiceSettings &)>(
                [field](const VoiceSettings &s) { return double(s.*field); }),
            std::function<void(VoiceSettings &, double)>([field](VoiceSettings &s, double v) {
                if constexpr (std::is_integral_v<Field>)
                    s.*field = Field(std::trunc(v));
                else
                    s.*field = Field(v);
            })};
    };
    const auto slider = [this](const QString &group, const QString &title, const QString &hint,
                               double minimum, double maximum, bool integerSteps,
                               const QString &format, auto accessors) {
        // The pair is split here because SliderSpec keeps both halves: read serves
        // setCurrentPreferences(), write serves the row's callback.
        addSlider({group, title, hint, minimum, maximum, integerSteps, format, accessors.first,
                   accessors.second});
    };

    const QString k = QStringLiteral("Kokoro");
    if (m_model.id == SpeechModelDescriptor::kokoro().id) {
        m_presets = new VoiceStylePresetSelector(std::move(voiceSettingsBinding), content);
        addTitle(QStringLiteral("Style Presets"), m_presets);
        addDivider();
        slider(k, QStringLiteral("Pacing"), QStringLiteral("Slower \u2194 Faster"), 0.5, 2.0, false,
               QStringLiteral("%.2fx"), general(&VoiceSettings::pacing));
        slider(k, QStringLiteral("Emotion / Energy"), QStringLiteral("Softer \u2194 Expressive"), 0,
               1, false, QStringLiteral("%.2f"), general(&VoiceSettings::emotionEnergy));
        slider(k, QStringLiteral("Voice Match"), QStringLiteral("Natural \u2194 Stylized"), 0, 1,
               false, QStringLiteral("%.2f"), general(&VoiceSettings::voiceMatchStrength));
    } else {
        // The flags are tested one by one and not as alternatives, so a model gets the controls of
        // every flag it sets, in the order below. The style block and the speed slider come after
        // the engine groups.
        const SpeechModelFeatures &f = m_model.features;
        const QString two = QStringLiteral("%.2f");
        const QString variability = QStringLiteral("Variability");
        const QString predictable = QStringLiteral("Predictable \u2194 Varied");
        if (f.supportsChatterboxControls) {
            const QString g = QStringLiteral("Chatterbox");
            slider(g, QStringLiteral("Emotion"), QStringLiteral("Subtle \u2194 Theatrical"), 0.25,
                   2.0, false, two, engine(&VoiceSettings::chatterboxExaggeration));
            slider(g, QStringLiteral("Voice Adherence"),
                   QStringLiteral("Loose / natural \u2194 Tight match"), 0, 1, false, two,
                   engine(&VoiceSettings::chatterboxCFGWeight));
            slider(g, variability, predictable, single(0.05), 2.0, false, two,
                   engine(&VoiceSettings::chatterboxTemperature));
            addDivider();
            addSeedRow(&VoiceSettings::chatterboxSeed);
        }
        if (f.supportsQwen3Controls) {
            const QString g = QStringLiteral("Qwen3");
            slider(g, variability, predictable, single(0.1), 2.0, false, two,
                   engine(&VoiceSettings::qwen3Temperature));
            // Integer rows need no format, as formatted() prints them with "%lld"; hence the empty
            // braces here and for the maximum length.
            slider(g, QStringLiteral("Top-K"), QStringLiteral("Tighter \u2194 More natural"), 1,
                   100, true, {}, engine(&VoiceSettings::qwen3TopK));
            slider(g, QStringLiteral("Top-P"), QStringLiteral("Focused \u2194 Full range"), 0, 1,
                   false, two, engine(&VoiceSettings::qwen3TopP));
            slider(g, QStringLiteral("Repetition Penalty"), QStringLiteral("None \u2194 Strong"),
                   1.0, 2.0, false, two, engine(&VoiceSettings::qwen3RepetitionPenalty));
            slider(g, QStringLiteral("Max Length"), QStringLiteral("Short \u2194 Long passages"),
                   50, 2048, true, {}, engine(&VoiceSettings::qwen3MaxNewTokens));
        }
        if (f.supportsFishControls) {
            const QString g = QStringLiteral("Fish");
            slider(g, QStringLiteral("Temperature"), QStringLiteral("Deterministic \u2194 Varied"),
                   single(0.1), 1.0, false, two, engine(&VoiceSettings::fishTemperature));
            slider(g, QStringLiteral("Top-P"), QStringLiteral("Focused \u2194 Full range"),
                   single(0.1), 1.0, false, two, engine(&VoiceSettings::fishTopP));
            slider(g, QStringLiteral("Repetition Penalty"), QStringLiteral("None \u2194 Strong"),
                   single(0.9), 2.0, false, two, engine(&VoiceSettings::fishRepetitionPenalty));
            addDivider();
            addSeedRow(&VoiceSettings::fishSeed);
            addDivider();
            addNote(QStringLiteral("Expression Tags"),
                    QStringLiteral("Type <b>[</b> in the editor to insert tags like [excited], "
                                   "[whisper], [laugh], [pause]"));
        }
        if (f.supportsBreezeControls) {
            const QString g = QStringLiteral("Breeze");
            slider(g, QStringLiteral("Instruction Strength"),
                   QStringLiteral("Loose \u2194 Strictly follows the style or voice description"),
                   1.0, 6.0, false, QStringLiteral("%.1f"), engine(&VoiceSettings::breezeCFGScale));
            slider(g, variability, predictable, single(0.1), 1.5, false, QStringLiteral("%.1f"),
                   engine(&VoiceSettings::breezeTemperature));
            addSeedRow(&VoiceSettings::breezeSeed);
            addDivider();
            addNote(QStringLiteral("Vocal Events"),
                    QStringLiteral("Add (laugh), (sigh), (cough), or (clears throat) in English "
                                   "text, and [\u7b11], [\u53f9\u6c14], [\u54b3\u55fd], "
                                   "[\u6e05\u55d3\u5b50] in Chinese text."));
        }
        if (f.supportsStyleInstruction)
            addStyleBlock();
        if (f.supportsSpeedControl)
            slider(QStringLiteral("General"), QStringLiteral("Speed"),
                   QStringLiteral("Slower \u2194 Faster"), 0.5, 2.0, false, QStringLiteral("%.2fx"),
                   general(&VoiceSettings::pacing));
    }
    m_column->addStretch();
    setWidget(content);
    // Gives the rows their stored values once they all exist. The sliders' signals are blocked
    // during this, so opening the popover writes nothing to the preferences.
    setCurrentPreferences(m_preferences);
}

// Every item passes through here, so m_items keeps the same order as the layout. A widget added to
// m_column directly would be missing from itemTitles().
void FineTunePopoverView::addTitle(const QString &title, QWidget *widget)
{
    m_column->addWidget(widget);
    m_items.emplace_back(title, widget);
}

// Each move becomes a mutation that touches one setting. The owner applies it to its own
// preferences, so the other fields keep whatever they hold there, and this view's copy changes
// only in setCurrentPreferences().
void FineTunePopoverView::addSlider(const SliderSpec &spec)
{
    // The spec is a reference to a temporary of the caller, so the callback needs its own copy of
    // the function. The mutation in turn captures copies of the function and the value and does
    // not depend on this view.
    auto write = spec.write;
    auto *row = new FineTuneSliderRow(
        spec.title, spec.hint, spec.minimum, spec.maximum, spec.integerSteps, spec.format,
        [this, write](double value) {
            if (m_updatePreferences)
                m_updatePreferences(
                    [write, value](SpeechModelPreferences &p) { write(p.voiceSettings, value); });
        },
        m_column->parentWidget());
    addTitle(spec.title, row);
    m_sliders.emplace_back(spec, row);
}

// Remembers the field next to the row, because engines keep their seeds in different members and
// setCurrentPreferences() has to read the one the row writes. Only the latest row and field are
// remembered.
void FineTunePopoverView::addSeedRow(qint64 VoiceSettings::*field)
{
    m_seedField = field;
    m_seedRow = new FineTuneSeedRow(
        [this, field](qint64 seed) {
            if (m_updatePreferences)
                m_updatePreferences(
                    [field, seed](SpeechModelPreferences &p) { p.voiceSettings.*field = seed; });
        },
        m_column->parentWidget());
    addTitle(QStringLiteral("Seed"), m_seedRow);
}

void FineTunePopoverView::addDivider()
{
    auto *line = new QFrame(m_column->parentWidget());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    addTitle(kDividerTitle, line);
}

// The body is read as rich text, which the bold bracket in the Fish note needs. A literal "<" or
// "&" in a note must therefore be escaped.
void FineTunePopoverView::addNote(const QString &title, const QString &text)
{
    auto *note = new QWidget(m_column->parentWidget());
    auto *column = new QVBoxLayout(note);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *heading = new QLabel(title, note);
    heading->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::subheadline, QFont::Medium));
    auto *body = new QLabel(text, note);
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::caption));
    body->setStyleSheet(
        QuenlaDesign::foregroundCss(QuenlaDesign::Foreground::secondary, this->palette()));
    column->addWidget(heading);
    column->addWidget(body);
    addTitle(title, note);
}

void FineTunePopoverView::addStyleBlock()
{
    auto *block = new QWidget(m_column->parentWidget());
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = new QLabel(tr("Style"), block);
    heading->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::subheadline, QFont::Medium));
    auto *hint = new QLabel(
        m_model.features.supportsBreezeControls
            ? QStringLiteral("Direct tone, emotion, pace, and delivery, e.g. \"Speak slowly with a "
                             "restrained, serious tone.\" Write it in the same language as the "
                             "text.")
            : QStringLiteral("e.g. calm, energetic, warm, dramatic"),
        block);
    hint->setWordWrap(true);
    hint->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::caption));
    hint->setStyleSheet(
        QuenlaDesign::foregroundCss(QuenlaDesign::Foreground::secondary, this->palette()));
    m_styleEditor = new QPlainTextEdit(block);
    m_styleEditor->setFixedHeight(80);
    m_styleEditor->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 10px; padding: "
                                                "6px; }"));
    // The text is filled in before textChanged is connected, so it is not sent back as an edit.
    // The binding is the first source, and the preferences serve when it has no getter.
    m_styleEditor->setPlainText(m_styleBinding.get ? m_styleBinding.get()
                                                   : m_preferences.styleInstruction);
    connect(m_styleEditor, &QPlainTextEdit::textChanged, this, [this] {
        // Each edit sends the whole text through the style binding, not through
        // m_updatePreferences. setCurrentPreferences() does not touch the editor, so the cursor
        // stays put while the user types.
        if (m_styleBinding.set)
            m_styleBinding.set(m_styleEditor->toPlainText());
    });
    column->addWidget(heading);
    column->addWidget(hint);
    column->addWidget(m_styleEditor);
    addTitle(QStringLiteral("Style"), block);
}

// The owner's answer to a mutation, also used once by the constructor. Each slider reads its value
// through the spec it was built from; the seed row and the presets exist for some models only,
// hence the checks.
void FineTunePopoverView::setCurrentPreferences(const SpeechModelPreferences &preferences)
{
    m_preferences = preferences;
    for (auto &[spec, row] : m_sliders)
        row->setValue(spec.read(preferences.voiceSettings));
    if (m_seedRow && m_seedField)
        m_seedRow->setSeed(preferences.voiceSettings.*m_seedField);
    if (m_presets)
        m_presets->refresh();
}

// For Kokoro this gives the popover's title, "Style Presets", a divider, "Pacing", "Emotion /
// Energy" and "Voice Match". The stretch at the end is not an item.
QStringList FineTunePopoverView::itemTitles() const
{
    QStringList titles;
    for (const auto &[title, widget] : m_items)
        titles << title;
    return titles;
}

// The key joins group and title with a slash, as in "Kokoro/Pacing". The group is needed because
// titles repeat: "Qwen3/Top-P" and "Fish/Top-P" are different rows. An unknown key gives null.
FineTuneSliderRow *FineTunePopoverView::sliderRow(const QString &groupAndTitle) const
{
    for (const auto &[spec, row] : m_sliders) {
        if (spec.group + u'/' + spec.title == groupAndTitle)
            return row;
    }
    return nullptr;
}

} // namespace quenla
