/*
 * Builds the side panel that shows one timeline clip and lets the user change it. The constructor
 * lays out a fixed header over a scrolling stack of sections and wires the controls. After that
 * the panel holds only the clip's id and looks the clip up again for each refresh or click.
 * Controls that alter the clip send a small change function through edit() to the editor's
 * commands and don't touch the labels themselves. The labels, switch, slider and chips are brought
 * up to date by refresh(), which runs from setClip() and when the editor reports a change to its
 * clips.
 */
#include "ui/timeline/ClipInspectorView.h"

#include "timeline/TimelineEditingController.h"
#include "ui/design/CapsuleBadge.h"
#include "ui/design/Color.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ScrollIndicatorBar.h"
#include "ui/design/SwitchToggle.h"
#include "workspace/timeline/ClipControlsText.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QWheelEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

using QuenlaDesign::Foreground;

namespace {

// A slider in a scrolling panel: the wheel scrolls the panel as the pointer passes over the
// slider, and moves the slider only once the slider has the focus (a click or Tab).
class PanelSlider : public QSlider {
public:
    using QSlider::QSlider;

protected:
    // An ignored wheel event travels on to the parent widgets, which is how the scroll area gets
    // it. Accepting it here without focus would stop the panel's scrolling whenever the pointer
    // crosses the slider.
    void wheelEvent(QWheelEvent *event) override
    {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QSlider::wheelEvent(event);
    }
};

// Plain text format matters because speaker names and script text end up in these labels: Qt would
// otherwise guess, and could render something like "<b>" as markup. The colour is written into the
// label's own palette, so a later change of colour has to replace it there, as setTextColor does.
QLabel *label(const QString &text, qreal size, QFont::Weight weight, Foreground level,
              QWidget *parent)
{
    auto *item = new QLabel(text, parent);
    item->setTextFormat(Qt::PlainText);
    item->setFont(QuenlaDesign::systemFont(size, weight));
    QPalette palette = item->palette();
    palette.setColor(QPalette::WindowText, QuenlaDesign::foreground(level, palette));
    item->setPalette(palette);
    return item;
}

QLabel *sectionTitle(const QString &title, QWidget *parent)
{
    QLabel *item = label(title.toUpper(), 9, QFont::DemiBold, Foreground::tertiary, parent);
    QFont font = item->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    item->setFont(font);
    return item;
}

// Lays out `left` at index 0, a stretch at index 1 and `right`, if given, at index 2. Callers use
// these indices to insert further widgets, so a change of order here moves their widgets too. The
// layout is created without a parent, and the caller must add it to another layout, which then
// owns it.
QHBoxLayout *row(QWidget *left, QWidget *right)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(left);
    layout->addStretch(1);
    if (right)
        layout->addWidget(right);
    return layout;
}

// A divider of one pixel in the palette's separator colour.
QFrame *hairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

// Sets the colour for labels (WindowText) and buttons (ButtonText) alike. Setting a palette sends
// a change event and repaints, and refresh() calls this each time it fills the panel, so an
// unchanged colour returns early. The test reads WindowText alone, which is enough as long as both
// roles are set together here.
void setTextColor(QWidget *widget, const QColor &color)
{
    if (widget->palette().color(QPalette::WindowText) == color)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

// Creates the widgets in the order they appear and connects them last, so that setting ranges and
// initial states can't reach the handlers. The value labels start empty and are filled once
// setClip() names a clip. The editor is kept by reference and must outlive the panel.
ClipInspectorView::ClipInspectorView(TimelineEditor &editor, QWidget *parent)
    : QFrame(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("ClipInspectorView"));
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setAccessibleName(tr("Clip inspector"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->addWidget(label(tr("Inspector"), 12, QFont::DemiBold, Foreground::primary, this));
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setIcon(QuenlaIcons::icon(QStringLiteral("xmark"),
                                       QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_close->setIconSize(QSize(10, 10));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(20, 20);
    m_close->setAccessibleName(tr("Close clip inspector"));
    header->addWidget(m_close);
    outer->addLayout(header);
    outer->addWidget(hairline(this));

    auto *scroll = new QScrollArea(this);
    // A stop of its own, from which the keys scroll the panel; the panel alone reports the
    // focus it has, not its viewport as well.
    scroll->setAccessibleName(tr("Clip details"));
    scroll->viewport()->setFocusProxy(nullptr);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBar(new ScrollIndicatorBar(scroll));
    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);
    // The content already has its layout when the scroll area takes it over, which QScrollArea
    // needs in order to size it. Rows added to the stack later are picked up because the area is
    // set to resize its widget.
    scroll->setWidget(content);
    // The panel is taller than the timeline leaves it: a control Tab reaches comes into view.
    QuenlaDesign::scrollToKeyboardFocus(*scroll);
    outer->addWidget(scroll, 1);
    // Adds the new box to the stack at once and returns it to be filled, so the order of the calls
    // is the order on screen. An empty title adds no title row; the controls section uses that
    // because its title shares a row with the mute switch.
    const auto section = [&](const QString &title, int spacing) {
        auto *box = new QVBoxLayout;
        box->setSpacing(spacing);
        if (!title.isEmpty())
            box->addWidget(sectionTitle(title, content));
        stack->addLayout(box);
        return box;
    };
    const auto separator = [&] { stack->addWidget(hairline(content)); };

    QVBoxLayout *source = section(tr("Source"), 8);
    m_source = label(QString(), 11, QFont::Normal, Foreground::secondary, content);
    m_source->setWordWrap(true);
    // Wrapped texts take the panel's width rather than widening it.
    m_source->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_source->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    source->addWidget(m_source);
    m_speakerDot = new QLabel(content);
    m_speakerDot->setFixedSize(8, 8);
    m_speaker = label(QString(), 11, QFont::Medium, Foreground::primary, content);
    m_badge = new CapsuleBadge(content);
    m_badge->setFont(QuenlaDesign::systemFont(9, QFont::DemiBold));
    m_badge->setContentsMargins(6, 2, 6, 2);
    QHBoxLayout *speakerRow = row(m_speakerDot, m_badge);
    // Index 1 lies between the dot and the stretch, so the name sits right after the dot and the
    // badge stays at the trailing edge.
    speakerRow->insertWidget(1, m_speaker);
    source->addLayout(speakerRow);
    separator();

    QVBoxLayout *controls = section(QString(), 8);
    // A switch of the small size, after its label.
    m_mute = new SwitchToggle(tr("Mute"), content);
    m_mute->setFixedSize(26, 15);
    QHBoxLayout *muteRow = row(sectionTitle(tr("Controls"), content), m_mute);
    // Index 2 lies after the stretch and before the switch, which keeps the word beside the switch
    // rather than beside the section title.
    muteRow->insertWidget(2, label(tr("Mute"), 10, QFont::Normal, Foreground::primary, content));
    controls->addLayout(muteRow);
    m_takeCounter = label(QString(), 11, QFont::Normal, Foreground::primary, content);
    m_previous = new QToolButton(content);
    m_previous->setAccessibleName(tr("Previous take"));
    m_next = new QToolButton(content);
    m_next->setAccessibleName(tr("Next take"));
    const QColor enabledChevron = QuenlaDesign::foreground(Foreground::primary, palette());
    const QColor disabledChevron = QuenlaDesign::foreground(Foreground::quaternary, palette());
    m_previous->setIcon(
        QuenlaIcons::icon(QStringLiteral("chevron.left"), enabledChevron, disabledChevron));
    m_next->setIcon(
        QuenlaIcons::icon(QStringLiteral("chevron.right"), enabledChevron, disabledChevron));
    for (QToolButton *button : {m_previous, m_next}) {
        button->setAutoRaise(true);
        button->setIconSize(QSize(9, 9));
        button->setFixedSize(20, 20);
    }
    QHBoxLayout *takes = row(m_takeCounter, m_previous);
    takes->addWidget(m_next);
    controls->addLayout(takes);
    m_takeDate = label(QString(), 9, QFont::Normal, Foreground::tertiary, content);
    controls->addWidget(m_takeDate);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(6);
    m_newTake = new QPushButton(tr("New Take"), content);
    m_regenerate = new QPushButton(tr("Regenerate"), content);
    for (QPushButton *button : {m_newTake, m_regenerate}) {
        button->setFont(QuenlaDesign::systemFont(10, QFont::Medium));
        // Ignoring the width hint, together with the equal stretch below, gives both buttons half
        // the row each, however long their translated texts are.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    controls->addLayout(actions);
    m_note = label(QString(), 10, QFont::Normal, Foreground::secondary, content);
    m_note->setWordWrap(true);
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    controls->addWidget(m_note);
    separator();

    QVBoxLayout *audio = section(tr("Audio"), 8);
    m_volumeReadout = label(QString(), 10, QFont::Normal, Foreground::secondary, content);
    audio->addLayout(
        row(label(tr("Volume"), 11, QFont::Normal, Foreground::primary, content), m_volumeReadout));
    m_volume = new PanelSlider(Qt::Horizontal, content);
    // Strong focus takes in click and Tab but not the wheel. With wheel focus, Qt would focus the
    // slider on the first wheel turn and PanelSlider's test would no longer hold the wheel back.
    m_volume->setFocusPolicy(Qt::StrongFocus);
    // The slider counts in percent of the clip's gain: 100 stands for a gain of 1.0 and 200 for
    // 2.0. onVolumeMoved() and refresh() convert with the same factor of 100 and must stay in step
    // with this range.
    m_volume->setRange(0, 200);
    m_volume->setSingleStep(1);
    m_volume->setPageStep(10);
    m_volume->setAccessibleName(tr("Volume"));
    audio->addWidget(m_volume);
    // Builds one fade's readout and its row of preset chips, and hands both back through the
    // reference parameters so that refresh() can update them. `fadeIn` picks which of the clip's
    // two fade fields a chip writes.
    const auto fades = [&](const QString &name, QLabel *&readout, std::vector<QPushButton *> &chips,
                           bool fadeIn) {
        readout = label(QString(), 10, QFont::Normal, Foreground::secondary, content);
        audio->addLayout(
            row(label(name, 11, QFont::Normal, Foreground::primary, content), readout));
        // The presets are one choice: a group a screen reader names, one stop for Tab.
        auto *presets = new QWidget(content);
        presets->setAccessibleName(name);
        auto *chipRow = new QHBoxLayout(presets);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(3);
        for (const double preset : ClipControlsText::fadePresets()) {
            auto *chip = new QPushButton(ClipControlsText::fadeChipLabel(preset), presets);
            chip->setFlat(true);
            chip->setCheckable(true);
            chip->setFont(QuenlaDesign::systemFont(9));
            // The five share the row equally, whatever their labels' widths.
            chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            chip->setAccessibleName(QStringLiteral("%1 %2").arg(name, chip->text()));
            // The handler copies the preset and the direction, because both are locals of the
            // constructor that are gone by the time a chip is clicked.
            connect(chip, &QPushButton::clicked, this, [this, preset, fadeIn] {
                edit([&](TimelineClip &clip) {
                    (fadeIn ? clip.fadeInSeconds : clip.fadeOutSeconds) = preset;
                });
            });
            chipRow->addWidget(chip, 1);
            chips.push_back(chip);
        }
        QuenlaDesign::keyboardSegments(QList<QAbstractButton *>(chips.begin(), chips.end()));
        audio->addWidget(presets);
    };
    fades(tr("Fade In"), m_fadeInReadout, m_fadeInChips, true);
    fades(tr("Fade Out"), m_fadeOutReadout, m_fadeOutChips, false);
    separator();

    QVBoxLayout *info = section(tr("Info"), 4);
    const auto infoRow = [&](const QString &name) {
        QLabel *value = label(QString(), 11, QFont::Normal, Foreground::primary, content);
        info->addLayout(row(label(name, 11, QFont::Normal, Foreground::secondary, content), value));
        return value;
    };
    m_duration = infoRow(tr("Duration"));
    m_start = infoRow(tr("Start"));
    m_end = infoRow(tr("End"));

    // The hairline and the button share one widget so that refresh() can hide both together,
    // leaving no stray divider at the end of the panel.
    m_footer = new QWidget(content);
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addWidget(hairline(m_footer));
    m_goToSource = new QPushButton(tr("Go to source segment"), m_footer);
    m_goToSource->setIcon(QuenlaIcons::icon(QStringLiteral("arrow.uturn.backward"),
                                            QuenlaDesign::Colors::voicePrimary()));
    m_goToSource->setIconSize(QSize(10, 10));
    m_goToSource->setFlat(true);
    m_goToSource->setFont(QuenlaDesign::systemFont(11));
    setTextColor(m_goToSource, QuenlaDesign::Colors::voicePrimary());
    footer->addWidget(m_goToSource);
    stack->addWidget(m_footer);
    // Takes up the spare height when the panel is taller than its sections, so they stay at the
    // top instead of spreading out.
    stack->addStretch(1);

    // Closing only clears the selection; the panel doesn't hide itself here.
    connect(m_close, &QToolButton::clicked, this,
            [this] { m_editor.editingController().clearSelection(); });
    // Listens to clicked, not toggled: setChecked() in refresh() emits toggled but not clicked, so
    // showing a clip's state never comes back as an edit.
    connect(m_mute, &QAbstractButton::clicked, this,
            [this](bool on) { edit([on](TimelineClip &clip) { clip.isMuted = on; }); });
    connect(m_previous, &QToolButton::clicked, this,
            [this] { edit([](TimelineClip &clip) { clip.selectPreviousTake(); }); });
    connect(m_next, &QToolButton::clicked, this,
            [this] { edit([](TimelineClip &clip) { clip.selectNextTake(); }); });
    // The clip is looked up at the moment of the click, since it may have been removed since the
    // last refresh. The callback is optional and is tested before it is called; without a clip or
    // a callback the click does nothing.
    connect(m_newTake, &QPushButton::clicked, this, [this] {
        if (const TimelineClip *clip = m_editor.clipWithID(m_clipID);
            clip && m_editor.callbacks().onGenerateAnotherTake)
            m_editor.callbacks().onGenerateAnotherTake(*clip);
    });
    connect(m_regenerate, &QPushButton::clicked, this, [this] {
        if (const TimelineClip *clip = m_editor.clipWithID(m_clipID);
            clip && m_editor.callbacks().onRegenerateClip)
            m_editor.callbacks().onRegenerateClip(*clip);
    });
    connect(m_goToSource, &QPushButton::clicked, this, [this] {
        const TimelineClip *clip = m_editor.clipWithID(m_clipID);
        if (clip && clip->sourceSegmentID && m_editor.callbacks().onRevealSegment)
            m_editor.callbacks().onRevealSegment(clip->sourceSegmentID);
    });
    // Marks the start of a new drag, so that its first value records an undo step of its own.
    connect(m_volume, &QSlider::sliderPressed, this, [this] { m_dragRecorded = false; });
    connect(m_volume, &QSlider::valueChanged, this, &ClipInspectorView::onVolumeMoved);
    connect(&editor, &TimelineEditor::changed, this, [this](TimelineEditor::Aspects aspects) {
        if (aspects & TimelineEditor::Aspect::clips)
            refresh();
    });
}

// Refreshes even when the id is the same as before. If the editor doesn't know the id, refresh()
// leaves the previous contents in place.
void ClipInspectorView::setClip(const QUuid &clipID)
{
    m_clipID = clipID;
    refresh();
}

// The one path by which the panel's controls alter the clip. The change is addressed by id, so no
// pointer to the clip is kept between events.
void ClipInspectorView::edit(const std::function<void(TimelineClip &)> &change, bool recordUndo)
{
    m_editor.commands().editClip(m_clipID, change, recordUndo);
}

// A keyboard or wheel step is one undo step; a drag is one for all its values.
void ClipInspectorView::onVolumeMoved(int value)
{
    // For a drag over 101, 102 and 103, the first value finds m_dragRecorded false and records,
    // and the other two pass false. Keyboard and wheel steps arrive with the slider not held down
    // and keep the default of true.
    bool record = true;
    if (m_volume->isSliderDown()) {
        record = !m_dragRecorded;
        m_dragRecorded = true;
    }
    const double gain = value / 100.0;
    edit([gain](TimelineClip &clip) { clip.volume = gain; }, record);
}

// Rewrites the widgets from the clip's current state without editing the clip, so it can be run at
// any time and any number of times. When the clip no longer exists it returns at once and the
// panel keeps what it last showed.
void ClipInspectorView::refresh()
{
    const TimelineClip *clip = m_editor.clipWithID(m_clipID);
    if (!clip)
        return;
    const bool imported = clip->kind == TimelineClip::Kind::imported;
    // An imported clip is never stale, and its staleness isn't even asked for. The badge and the
    // note below rely on the two never being true together.
    const bool stale = !imported && m_editor.segments().isStale(*clip);
    // This is a state of the whole editor, not of this clip: while anything is being generated,
    // both generate buttons are off.
    const bool busy = m_editor.isGenerating();
    const QPalette &palette = this->palette();

    const QString text = clip->sourceText.value_or(QString());
    m_source->setVisible(!text.isEmpty());
    // Long text is cut to 200 characters, and the label is also capped at six lines: with a line
    // spacing of 14 that is 84 pixels. The cap is worked out from the label's own font.
    m_source->setText(text.left(200));
    m_source->setMaximumHeight(QFontMetrics(m_source->font()).lineSpacing() * 6);
    // Stays empty both when the clip names no speaker and when its id matches nobody in the
    // script. Either way the dot is hidden and the name falls back to "Imported" or "Narrator".
    std::optional<Speaker> speaker;
    if (clip->speakerID)
        for (const Speaker &member : m_editor.script().speakers)
            if (member.id == *clip->speakerID)
                speaker = member;
    m_speakerDot->setVisible(speaker.has_value());
    if (speaker) {
        showSpeakerDot(Color::hex(speaker->colorHex));
        m_speaker->setText(speaker->name);
        setTextColor(m_speaker, QuenlaDesign::foreground(Foreground::primary, palette));
    } else {
        m_speaker->setText(imported ? tr("Imported") : tr("Narrator"));
        setTextColor(m_speaker, QuenlaDesign::foreground(Foreground::secondary, palette));
    }
    // The order of the tests decides which word wins: imported first, then stale, then generating.
    // A stale clip therefore keeps its "Stale" badge while the editor is generating.
    QColor badgeColor = Color::hex(u"10B981");
    QString word = tr("Generated");
    if (imported) {
        word = tr("Imported");
        badgeColor = QuenlaDesign::foreground(Foreground::secondary, palette);
    } else if (stale) {
        word = tr("Stale");
        badgeColor = QuenlaDesign::Colors::warning();
    } else if (busy) {
        word = tr("Generating");
        badgeColor = QuenlaDesign::Colors::voicePrimary();
    }
    m_badge->setText(word);
    m_badge->setColor(badgeColor);

    m_mute->setChecked(clip->isMuted);
    m_takeCounter->setText(ClipControlsText::takeCounter(*clip));
    const std::optional<QString> made = ClipControlsText::activeTakeDate(*clip);
    m_takeDate->setVisible(made.has_value());
    if (made)
        m_takeDate->setText(*made);
    // Switching needs at least two takes. With fewer, the tooltips suggest generating another
    // instead of describing the switch.
    const bool several = clip->takes.size() >= 2;
    for (QToolButton *button : {m_previous, m_next})
        button->setEnabled(several);
    m_previous->setToolTip(several ? tr("Switch to the previous take")
                                   : tr("Generate another take to compare versions."));
    m_next->setToolTip(several ? tr("Switch to the next take")
                               : tr("Generate another take to compare versions."));
    const bool linked = clip->canGenerateAnotherTake();
    // Staleness blocks a new take but not regeneration, which is the way out of it. A stale linked
    // clip in an idle editor has New Take off and Regenerate on.
    m_newTake->setEnabled(!busy && !stale && linked);
    m_newTake->setToolTip(stale ? tr("Regenerate this out-of-sync clip before adding another take.")
                                : tr("Generate an alternative performance of this script block."));
    m_regenerate->setEnabled(!busy && linked);
    m_regenerate->setToolTip(linked
                                 ? tr("Replace this clip's audio with the current script block.")
                                 : tr("Only audio linked to a script block can be regenerated."));
    // When neither case applies, the old text stays in the label, and the setVisible() after this
    // chain hides it.
    if (stale) {
        m_note->setText(tr("The script changed. Regenerate this clip before adding a take."));
        setTextColor(m_note, QuenlaDesign::Colors::warning());
    } else if (imported) {
        m_note->setText(
            tr("Imported audio cannot be regenerated. Use Add Media to import a replacement."));
        setTextColor(m_note, QuenlaDesign::foreground(Foreground::secondary, palette));
    }
    m_note->setVisible(stale || imported);

    // The slider follows the clip except while the pointer holds it.
    if (!m_volume->isSliderDown()) {
        // A NaN would pass through std::clamp unchanged and has no defined result in lround, so
        // non-finite volumes are shown as 0. Rounding matters too: 0.29 * 100 comes out just under
        // 29 and would be cut to 28. A gain of 3.0 is clamped to 2.0 and shown as 200.
        const double volume = std::isfinite(clip->volume) ? clip->volume : 0;
        // Without the blocker, setValue() would emit valueChanged and onVolumeMoved() would write
        // the rounded value back: merely showing a clip with a gain of 0.333 would change it to
        // 0.33 and record an undo step.
        const QSignalBlocker blocker(m_volume);
        m_volume->setValue(int(std::lround(std::clamp(volume, 0.0, 2.0) * 100)));
    }
    m_volumeReadout->setText(ClipControlsText::volumeReadout(clip->volume));
    const auto showFade = [](double seconds, QLabel *readout,
                             const std::vector<QPushButton *> &chips) {
        readout->setText(ClipControlsText::fadeReadout(seconds));
        const std::optional<size_t> current = ClipControlsText::currentFadeChip(seconds);
        for (size_t i = 0; i < chips.size(); ++i) {
            // `current` is an optional. When it is empty it equals no index, so no chip is marked
            // as the current one.
            chips[i]->setChecked(current == i);
            // A new font lays the row out again: only when the weight changes.
            if (chips[i]->font().bold() != (current == i)) {
                QFont font = chips[i]->font();
                font.setBold(current == i);
                chips[i]->setFont(font);
            }
        }
    };
    showFade(clip->fadeInSeconds, m_fadeInReadout, m_fadeInChips);
    showFade(clip->fadeOutSeconds, m_fadeOutReadout, m_fadeOutChips);
    // The end is derived from the start and the audible length, so the three rows always agree: a
    // start of 12 s and a length of 3.5 s give an end of 15.5 s.
    const double length = ClipControlsText::audibleLength(*clip);
    m_duration->setText(ClipControlsText::formatTime(length));
    m_start->setText(ClipControlsText::formatTime(clip->startTime));
    m_end->setText(ClipControlsText::formatTime(clip->startTime + length));
    m_footer->setVisible(!imported && clip->sourceSegmentID.has_value());
}

// Makes the dot again only when the colour or the screen's pixel ratio has changed. The ratio is
// read from the pixmap already shown, so after a move to a screen with another ratio the next
// refresh replaces it.
void ClipInspectorView::showSpeakerDot(const QColor &color)
{
    const qreal ratio = devicePixelRatioF();
    if (color == m_speakerDotColor && m_speakerDot->pixmap().devicePixelRatio() == ratio)
        return;
    m_speakerDotColor = color;
    m_speakerDot->setPixmap(QuenlaDesign::dotPixmap(color, 8, ratio));
}

// Escape gets here when the panel has the focus or when a focused child leaves the key unhandled,
// and does the same as the close button. Other keys go to the base class, which passes on what it
// doesn't use to the parent.
void ClipInspectorView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        m_editor.editingController().clearSelection();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace quenla
