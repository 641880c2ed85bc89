/*
 * Lets the user name, describe and listen to one generated recording before it is kept as a voice.
 * save() and reject() both stop the sound first and then call onSave or onCancel; the sheet closes
 * itself only when it is rejected without an onCancel. play() opens a new engine for each run and
 * stopPreview() discards it, while the engine's finished signal or the m_watch timer resets
 * m_isPlaying when the sound ends on its own. refresh() then redraws the play and save buttons
 * from that flag and the name.
 */
#include "ui/voicelibrary/SaveDesignedVoiceSheet.h"

#include "audio/FFmpegPlaybackEngine.h"
#include "foundation/Text.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

// The text is shown as given, so callers pass capitals. The font is copied, widened by 0.4 pixels
// between letters and set back, because QLabel hands out its font read-only.
QLabel *capsLabel(const QString &text, QWidget *parent)
{
    QLabel *label =
        QuenlaDesign::textLabel(text, 10, QFont::DemiBold, Foreground::secondary, parent);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    label->setFont(font);
    return label;
}

// The padding needs its own arg() call, as the form with several arguments takes only strings. It
// fills %4, the lowest placeholder left by then.
QString fieldStyle(const QString &type, const QPalette &palette, int padding)
{
    return QStringLiteral("%1 { background: %2; border: 0.5px solid %3; border-radius: 8px; "
                          "padding: %4px; }")
        .arg(type, palette.color(QPalette::Base).name(QColor::HexArgb),
             QuenlaDesign::foreground(Foreground::quaternary, palette).name(QColor::HexArgb))
        .arg(padding);
}

} // namespace

// An empty opener falls back to the default playback factory. A caller's own opener may throw a
// std::exception or return null; play() treats both as a recording that cannot be opened. The
// width is fixed and the height follows the layout.
SaveDesignedVoiceSheet::SaveDesignedVoiceSheet(const QString &formattedDuration,
                                               const QString &audioPath, const QString &initialName,
                                               const QString &initialDescription,
                                               EngineOpener opener, QWidget *parent)
    : QDialog(parent)
    , m_audioPath(audioPath)
    , m_opener(opener ? std::move(opener) : EngineOpener([](const QString &path) {
        return DefaultPlaybackEngineFactory().openFile(path);
    }))
{
    setObjectName(QStringLiteral("saveDesignedVoiceSheet"));
    setWindowTitle(QStringLiteral("Save to My Voices"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    FocusRing::install(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    const QColor accent = palette().color(QPalette::Highlight);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *icon = new QLabel(this);
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(
        QuenlaIcons::pixmap(QStringLiteral("wand.and.stars"), accent, 20, devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;")
                            .arg(QuenlaDesign::withOpacity(accent, 0.14).name(QColor::HexArgb)));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(QuenlaDesign::textLabel(QStringLiteral("Save to My Voices"), 15,
                                              QFont::DemiBold, Foreground::primary, this));
    QLabel *subtitle = QuenlaDesign::textLabel(
        QStringLiteral("Name this preview so you can reuse it from My Voices."), 11, QFont::Normal,
        Foreground::secondary, this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("saveVoiceClose"));
    close->setAutoRaise(true);
    close->setIcon(QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                                     QuenlaDesign::foreground(Foreground::tertiary, palette())));
    close->setIconSize(QSize(20, 20));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addSpacing(18);

    auto *preview = new QFrame(this);
    preview->setObjectName(QStringLiteral("saveVoicePreview"));
    preview->setStyleSheet(
        QStringLiteral("QFrame#saveVoicePreview { background: %1; border-radius: 10px; }")
            .arg(QuenlaDesign::withOpacity(
                     QuenlaDesign::foreground(Foreground::quaternary, palette()), 0.5)
                     .name(QColor::HexArgb)));
    auto *previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(12, 12, 12, 12);
    previewRow->setSpacing(12);
    m_play = new QToolButton(preview);
    m_play->setObjectName(QStringLiteral("saveVoicePlay"));
    // The 21-pixel radius in the style below is half of this size, which makes the button round;
    // change both together.
    m_play->setFixedSize(42, 42);
    m_play->setIconSize(QSize(14, 14));
    m_play->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; "
                                         "border-radius: 21px; }")
                              .arg(QuenlaDesign::withOpacity(accent, 0.15).name(QColor::HexArgb)));
    // A press during playback discards the engine, so the next press opens the file anew instead
    // of resuming.
    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_isPlaying)
            stopPreview();
        else
            play();
    });
    previewRow->addWidget(m_play);
    auto *previewText = new QVBoxLayout;
    previewText->setSpacing(3);
    previewText->addWidget(QuenlaDesign::textLabel(QStringLiteral("Generated Preview"), 11,
                                                   QFont::Medium, Foreground::primary, preview));
    QLabel *duration = QuenlaDesign::textLabel(formattedDuration, 10, QFont::Normal,
                                               Foreground::secondary, preview);
    QFont durationFont = duration->font();
    durationFont.setStyleHint(QFont::Monospace);
    duration->setFont(durationFont);
    previewText->addWidget(duration);
    previewRow->addLayout(previewText, 1);
    layout->addWidget(preview);
    layout->addSpacing(16);

    layout->addWidget(capsLabel(QStringLiteral("NAME"), this));
    layout->addSpacing(6);
    m_name = new QLineEdit(initialName, this);
    m_name->setObjectName(QStringLiteral("saveVoiceName"));
    m_name->setPlaceholderText(QStringLiteral("e.g. Warm narrator"));
    // A screen reader reads the fields by the captions above them (their placeholder is only a
    // description on this desktop).
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFont(QuenlaDesign::systemFont(13));
    m_name->setStyleSheet(fieldStyle(QStringLiteral("QLineEdit"), palette(), 10));
    layout->addWidget(m_name);
    layout->addSpacing(12);
    layout->addWidget(capsLabel(QStringLiteral("VOICE DESCRIPTION"), this));
    layout->addSpacing(6);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("saveVoiceDescription"));
    m_description->setAccessibleName(QStringLiteral("Voice description"));
    QuenlaDesign::focusOnEditorOnly(m_description);
    m_description->setPlainText(initialDescription);
    m_description->setFont(QuenlaDesign::systemFont(13));
    m_description->setMinimumHeight(64);
    m_description->setMaximumHeight(100);
    m_description->setTabChangesFocus(true);
    m_description->setStyleSheet(fieldStyle(QStringLiteral("QPlainTextEdit"), palette(), 8));
    layout->addWidget(m_description);
    layout->addSpacing(14);

    auto *info = new QHBoxLayout;
    info->setSpacing(8);
    auto *infoIcon = new QLabel(this);
    infoIcon->setPixmap(QuenlaIcons::pixmap(
        QStringLiteral("info.circle"), QuenlaDesign::foreground(Foreground::secondary, palette()),
        11, devicePixelRatioF()));
    info->addWidget(infoIcon);
    info->addWidget(QuenlaDesign::textLabel(
        QStringLiteral("Quenla will use this preview audio as the reusable voice sample."), 11,
        QFont::Normal, Foreground::secondary, this));
    info->addStretch(1);
    layout->addLayout(info);
    layout->addSpacing(22);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_notNow =
        new QuenlaButton(QStringLiteral("Not Now"), QuenlaButtonStyle::Variant::secondary, this);
    m_notNow->setObjectName(QStringLiteral("saveVoiceNotNow"));
    m_notNow->setFont(QuenlaDesign::systemFont(13));
    m_notNow->setMinimumWidth(64);
    m_notNow->setAutoDefault(false);
    connect(m_notNow, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_notNow);
    m_save = new QuenlaButton(QStringLiteral("Save to My Voices"),
                              QuenlaButtonStyle::Variant::primary, this);
    m_save->setObjectName(QStringLiteral("saveVoiceSave"));
    m_save->setFont(QuenlaDesign::systemFont(13, QFont::DemiBold));
    m_save->setMinimumWidth(130);
    // Not Now gives up auto-default above so that it cannot take over this role when it gains
    // focus. Return in the description still starts a new line, because the editor uses the key
    // itself.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &SaveDesignedVoiceSheet::save);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // Return reaches the default button, which saves while saving is allowed.
    connect(m_name, &QLineEdit::textChanged, this, &SaveDesignedVoiceSheet::refresh);
    // Catches an engine that stops without emitting finished. After a normal end the finished
    // handler has already reset the flag, and the next tick, about 200 ms later at most, mainly
    // stops the timer.
    m_watch.setInterval(200);
    connect(&m_watch, &QTimer::timeout, this, [this] {
        if (!m_player || !m_player->isPlaying()) {
            m_watch.stop();
            m_isPlaying = false;
            refresh();
        }
    });
    // The field got initialName in its constructor, before textChanged was connected, so this call
    // sets the first state: with an empty name the save button starts disabled.
    refresh();
}

// Qt deletes the child widgets in the base class destructor, after this body, so the refresh()
// inside stopPreview() can still use them here.
SaveDesignedVoiceSheet::~SaveDesignedVoiceSheet()
{
    stopPreview();
}

// Only the name decides whether saving is allowed; an empty description is accepted.
void SaveDesignedVoiceSheet::refresh()
{
    m_save->setEnabled(!isBlank(m_name->text()));
    const QColor accent = palette().color(QPalette::Highlight);
    m_play->setIcon(QuenlaIcons::icon(
        m_isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), accent));
    m_play->setAccessibleName(m_isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// Expects that no preview is running, which the play button's handler checks. m_player may still
// hold the engine of a run that ended on its own, so a failed open has to reset it; otherwise the
// old engine would pass the null check and play again.
void SaveDesignedVoiceSheet::play()
{
    try {
        m_player = m_opener(m_audioPath);
    } catch (const std::exception &) {
        // A recording that cannot be opened leaves the button as it is; nothing is reported.
        m_player.reset();
    }
    if (!m_player) {
        m_isPlaying = false;
        refresh();
        return;
    }
    // Connected before play() so that the end of a very short recording is not missed. The bool is
    // ignored: however the run ended, the button returns to Play.
    connect(m_player.get(), &PlaybackEngine::finished, this, [this](bool) {
        m_isPlaying = false;
        refresh();
    });
    m_player->play();
    // If finished was already emitted inside play(), this sets the flag back to true, and the
    // timer clears it on its next tick once the engine reports that it is not playing.
    m_isPlaying = true;
    m_watch.start();
    refresh();
}

// Can be called repeatedly, with or without a player. Disconnecting comes first so that a finished
// signal caused by stop() no longer reaches this sheet, and the engine is stopped before it is let
// go.
void SaveDesignedVoiceSheet::stopPreview()
{
    m_watch.stop();
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        m_player.reset();
    }
    m_isPlaying = false;
    if (m_play)
        refresh();
}

// The preview ends before onSave runs, so this sheet is not playing the recording while the
// handler works with it. The handler gets trimmed texts: "  Warm narrator " arrives as "Warm
// narrator". Closing the sheet is left to the handler's side.
void SaveDesignedVoiceSheet::save()
{
    if (!m_save->isEnabled())
        return;
    stopPreview();
    if (onSave)
        onSave(trimmedWhitespaceAndNewlines(m_name->text()),
               trimmedWhitespaceAndNewlines(m_description->toPlainText()));
}

// Without onCancel, QDialog::reject() hides the sheet and hideEvent() calls stopPreview() again,
// which by then finds no player to stop.
void SaveDesignedVoiceSheet::reject()
{
    stopPreview();
    if (onCancel)
        onCancel();
    else
        QDialog::reject();
}

// Covers hiding that bypasses save() and reject(), such as the owner hiding the sheet directly, so
// that the sound does not go on without its controls.
void SaveDesignedVoiceSheet::hideEvent(QHideEvent *event)
{
    stopPreview();
    QDialog::hideEvent(event);
}

} // namespace quenla
