/*
 * Shows what an AudioPlayerManager is playing and passes the user's clicks on to it. The controls
 * call the player directly, and its change signals bring the result back through refresh(), which
 * reads all the state again. The position takes a path of its own, refreshPosition(), which
 * follows the player's clock only between the Show and Hide events. The rounded background is
 * painted by the bar itself, while its shadow is a separate object that event() keeps in place.
 * The player may be null, so each use of it is guarded.
 */
#include "ui/player/GlobalPlayerBar.h"

#include "ui/design/DesignText.h"
#include "audio/AudioPlayerManager.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/player/PlayerBadge.h"
#include "ui/player/PlayerBarShadow.h"
#include "ui/player/PlayerProgressStrip.h"

#include <QEasingCurve>
#include <QImage>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <cmath>
#include <vector>
#include <cstdio>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

// Reads the widget's palette at the time of the call, so the result is a fixed colour that does
// not follow later palette changes by itself.
QColor foregroundOf(const QWidget *widget, Foreground level, double opacity = 1.0)
{
    return QuenlaDesign::withOpacity(QuenlaDesign::foreground(level, widget->palette()), opacity);
}

} // namespace

const std::array<float, 6> &GlobalPlayerBar::availableSpeeds()
{
    // The speed menu lists these in this order.
    static const std::array<float, 6> speeds{0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    return speeds;
}

QString GlobalPlayerBar::formatSpeed(float value)
{
    // Infinity equals its own floor, so the finite check keeps it away from the integer
    // conversion, which is undefined for it. 2.0 gives "2x".
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(qint64(value)) + QLatin1Char('x');
    if (value == 0.75f)
        return QStringLiteral("0.75x");
    // The C library's rounding (half to even on the binary value), so that 1.25 reads "1.2x".
    char text[32];
    // Two significant digits: 0.5 gives "0.5x" and 1.5 gives "1.5x".
    std::snprintf(text, sizeof text, "%.2gx", double(value));
    return QString::fromLatin1(text);
}

QString GlobalPlayerBar::formatTime(double seconds)
{
    // Rounds down, so 75.9 reads "1:15". NaN, infinity and negative times read "0:00". There is no
    // hours field: 3725 seconds read "62:05".
    const qint64 whole =
        std::isfinite(seconds) ? std::max<qint64>(0, qint64(std::floor(seconds))) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString GlobalPlayerBar::titleText(const AudioPlayerManager &player)
{
    const QString title = AudioPlayerManager::sanitizedPreview(player.trackText());
    // The fallback covers text that is empty after sanitizing as well as a player with no text.
    return title.isEmpty() ? QStringLiteral("Ready to play") : title;
}

QString GlobalPlayerBar::subtitleLine(const AudioPlayerManager &player)
{
    const QString base = player.subtitleText();
    if (const std::optional<double> generation = player.trackGenerationDuration()) {
        const QString gen = QString::asprintf("%.1fs gen", *generation);
        return base.isEmpty() ? gen : base + QStringLiteral(" \u00B7 ") + gen;
    }
    return base.isEmpty() ? QStringLiteral("Global playback") : base;
}

QString GlobalPlayerBar::timeLabel(const AudioPlayerManager &player)
{
    // For 5.2 of 65 seconds this gives "0:05 / 1:05".
    return formatTime(player.currentTime()) + QStringLiteral(" / ") + formatTime(player.duration());
}

// Builds the widgets, then connects them, then fills them with refresh(). With a null player that
// last step returns at once, so the labels stay empty, and the buttons that act on the player do
// nothing.
GlobalPlayerBar::GlobalPlayerBar(AudioPlayerManager *player, std::function<void()> onExport,
                                 QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_onExport(std::move(onExport))
{
    setObjectName(QStringLiteral("GlobalPlayerBar"));
    setAccessibleName(QStringLiteral("Player"));
    // Leaves the background to paintEvent(), so that whatever lies behind shows at the corners and
    // through the translucent fill.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *stripRow = new QHBoxLayout;
    // Inset by the corner radius and 2 more, to keep the progress line clear of the rounded ends.
    stripRow->setContentsMargins(int(kBarRadius) + 2, 5, int(kBarRadius) + 2, 0);
    m_strip = new PlayerProgressStrip(player, this);
    stripRow->addWidget(m_strip);
    column->addLayout(stripRow);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(14);
    column->addLayout(row);

    m_badge = new PlayerBadge(this);
    row->addWidget(m_badge);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new ClampedTextLabel({}, 1, this);
    m_title->setFont(QuenlaDesign::systemFont(12, QFont::Medium));
    m_subtitle = new ClampedTextLabel({}, 1, this);
    m_subtitle->setFont(QuenlaDesign::systemFont(10));
    m_subtitle->setTextColor(foregroundOf(this, Foreground::secondary));
    for (ClampedTextLabel *label : {m_title, m_subtitle}) {
        label->setMaximumWidth(200);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        texts->addWidget(label);
    }
    auto *textBox = new QWidget(this);
    textBox->setLayout(texts);
    texts->setContentsMargins(0, 0, 0, 0);
    textBox->setMaximumWidth(200);
    row->addWidget(textBox, 0, Qt::AlignVCenter | Qt::AlignLeft);
    row->addSpacing(4);
    // This stretch and the equal one after the time label share the spare width, which holds the
    // transport buttons between the texts and the controls at the right.
    row->addStretch(1);

    auto *transport = new QHBoxLayout;
    transport->setSpacing(12);
    QToolButton *back = addButton(QStringLiteral("gobackward.5"),
                                  QStringLiteral("Skip back 5 seconds"), 15, 26, 0.7);
    // The icon and the tooltip must agree at the start, because refresh() compares the tooltip to
    // decide whether the icon needs changing.
    m_playPause = addButton(QStringLiteral("play.fill"), QStringLiteral("Play"), 17, 32, 1.0);
    QToolButton *forward = addButton(QStringLiteral("goforward.5"),
                                     QStringLiteral("Skip forward 5 seconds"), 15, 26, 0.7);
    transport->addWidget(back);
    transport->addWidget(m_playPause);
    transport->addWidget(forward);
    row->addLayout(transport);

    m_time = QuenlaDesign::textLabel(QString(), 10, QFont::Medium, Foreground::tertiary, this);
    // Digits of equal width keep the label from shifting its neighbours as the seconds tick.
    QFont timeFont = m_time->font();
    timeFont.setFamilies({QStringLiteral("monospace")});
    timeFont.setStyleHint(QFont::Monospace);
    m_time->setFont(timeFont);
    row->addWidget(m_time);
    row->addSpacing(4);
    row->addStretch(1);

    auto *right = new QHBoxLayout;
    right->setSpacing(8);
    m_speedButton = new QToolButton(this);
    m_speedButton->setObjectName(QStringLiteral("PlayerSpeedButton"));
    m_speedButton->setToolTip(QStringLiteral("Playback speed"));
    m_speedButton->setAccessibleName(QStringLiteral("Playback speed"));
    m_speedButton->setPopupMode(QToolButton::InstantPopup);
    m_speedButton->setFont(QuenlaDesign::systemFont(11, QFont::Medium));
    const QColor capsule = foregroundOf(this, Foreground::primary, 0.06);
    m_speedButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 9px; padding: 3px 7px;"
                       " background: rgba(%1, %2, %3, %4); }"
                       " QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(capsule.red())
            .arg(capsule.green())
            .arg(capsule.blue())
            .arg(capsule.alphaF()));
    m_speedMenu = new QMenu(m_speedButton);
    m_speedButton->setMenu(m_speedMenu);
    // Rebuilt just before each opening, so the tick marks the speed the player has at that moment.
    connect(m_speedMenu, &QMenu::aboutToShow, this, &GlobalPlayerBar::rebuildSpeedMenu);
    rebuildSpeedMenu();
    right->addWidget(m_speedButton);

    auto *speaker = new QLabel(this);
    speaker->setPixmap(QuenlaIcons::icon(QStringLiteral("speaker.wave.2.fill"),
                                         foregroundOf(this, Foreground::tertiary))
                           .pixmap(12, 12));
    right->addWidget(speaker);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("PlayerVolumeSlider"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    // Thousandths of full volume: position 350 stands for 0.35. refresh() uses the same scale the
    // other way.
    m_volume->setRange(0, 1000);
    m_volume->setFixedWidth(56);
    right->addWidget(m_volume);
    QToolButton *exportButton = addButton(QStringLiteral("square.and.arrow.up"),
                                          QStringLiteral("Export audio"), 13, 24, 0.6);
    QToolButton *dismiss =
        addButton(QStringLiteral("xmark"), QStringLiteral("Dismiss"), 10, 20, 0.4);
    right->addWidget(exportButton);
    right->addWidget(dismiss);
    row->addLayout(right);

    auto *shadow = new PlayerBarShadow(this);
    m_shadow = shadow;
    // Places the shadow for the first time. Later moves come through event().
    shadow->follow();

    connect(back, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->seek(m_player->currentTime() - 5);
    });
    connect(forward, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->seek(m_player->currentTime() + 5);
    });
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->togglePlayPause();
    });
    // A volumeChanged in reply runs refresh(), which finds the slider already at that value and
    // leaves it, so the two do not chase each other.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (m_player)
            m_player->setVolume(float(value / 1000.0));
    });
    connect(exportButton, &QToolButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_onExport)
            m_onExport();
    });
    connect(dismiss, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->dismiss();
    });

    if (m_player) {
        // The position signal is left out of these connections on purpose: event() connects it
        // only while the bar is shown.
        for (auto signal :
             {&AudioPlayerManager::trackTextChanged, &AudioPlayerManager::trackVoiceNameChanged,
              &AudioPlayerManager::trackModelNameChanged})
            connect(m_player, signal, this, &GlobalPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::trackGenerationDurationChanged, this,
                &GlobalPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::isPlayingChanged, this, &GlobalPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::durationChanged, this, &GlobalPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::speedChanged, this, &GlobalPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::volumeChanged, this, &GlobalPlayerBar::refresh);
    }
    refresh();
}

// The tooltip also becomes the accessible name and the object name. refresh() later changes the
// first two on the play button but not the object name, which stays "Play" even while the tooltip
// says "Pause". The caller has to put the button into a layout.
QToolButton *GlobalPlayerBar::addButton(const QString &symbol, const QString &tooltip, int iconSize,
                                        int frame, double opacity)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFixedSize(frame, frame);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setIcon(QuenlaIcons::icon(symbol, foregroundOf(this, Foreground::primary, opacity)));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setObjectName(tooltip);
    return button;
}

void GlobalPlayerBar::rebuildSpeedMenu()
{
    // Deletes the actions the menu owns, and their connections go with them, so rebuilding does
    // not pile up handlers.
    m_speedMenu->clear();
    // Without a player, normal speed gets the tick.
    const float current = m_player ? m_player->speed() : 1.0f;
    for (float value : availableSpeeds()) {
        QAction *action = m_speedMenu->addAction(formatSpeed(value));
        // Compares with a tolerance, as the speed is a float. The listed speeds lie at least 0.25
        // apart, so no more than one is ticked, and a speed of 1.1 ticks none.
        if (std::abs(value - current) < 0.01f)
            action->setIcon(QuenlaIcons::icon(QStringLiteral("checkmark")));
        connect(action, &QAction::triggered, this, [this, value] {
            if (m_player)
                m_player->setSpeed(value);
        });
    }
}

// Runs for any change in the track, the playing state, the duration, the speed or the volume. It
// reads everything each time, so it does not matter in which order the signals arrive.
void GlobalPlayerBar::refresh()
{
    if (!m_player)
        return;
    m_title->setText(titleText(*m_player));
    m_subtitle->setText(subtitleLine(*m_player));
    refreshPosition();
    const bool playing = m_player->isPlaying();
    const QString playTip = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    // The tooltip serves as the record of which state is shown, so the icon is drawn again only
    // when playing turns to paused or back.
    if (m_playPause->toolTip() != playTip) {
        m_playPause->setIcon(
            QuenlaIcons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                              foregroundOf(this, Foreground::primary)));
        m_playPause->setToolTip(playTip);
        m_playPause->setAccessibleName(playTip);
    }
    // The cast relies on the constructor having put a PlayerBadge into m_badge. m_strip and
    // m_shadow are cast to their own classes in the same way.
    static_cast<PlayerBadge *>(m_badge)->setAnimating(playing);
    const QString speed = formatSpeed(m_player->speed());
    if (m_speedButton->text() != speed)
        m_speedButton->setText(speed);
    // Clamped first, so 1.2 gives 1000. Rounding matters because 0.29 as a float lies just below
    // 0.29: cutting it off would give 289 and nudge the slider by a step.
    const int volume = int(std::lround(std::clamp(double(m_player->volume()), 0.0, 1.0) * 1000));
    if (m_volume->value() != volume) {
        // Without this, the slider would report the rounded value and write it back to the player
        // as if the user had moved it.
        const QSignalBlocker blocker(m_volume);
        m_volume->setValue(volume);
    }
}

GlobalPlayerBar::~GlobalPlayerBar()
{
    // The shadow must not outlast the bar it follows. Deleting a null pointer does nothing.
    delete m_shadow;
}

void GlobalPlayerBar::refreshPosition()
{
    if (!m_player)
        return;
    const QString time = timeLabel(*m_player);
    // The text changes about once a second at normal speed, far less often than the position, so
    // most calls skip the label and its new layout.
    if (m_time->text() != time) {
        m_time->setText(time);
    }
    auto *strip = static_cast<PlayerProgressStrip *>(m_strip);
    strip->setValueText(time);
    // Called even when the text is the same, since the line can move within a second.
    strip->followProgress();
}

bool GlobalPlayerBar::event(QEvent *event)
{
    // The base class goes first, so the bar has dealt with the event before the shadow follows it.
    // Its answer is returned unchanged.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // The position changes thirty times a second while playing: only the time and the line
        // follow it, only when what they show changes, and only while the bar is on the screen
        // (the player publishes it only while someone follows it).
        if (m_player && !m_positionFollower)
            m_positionFollower = connect(m_player, &AudioPlayerManager::currentTimeChanged, this,
                                         &GlobalPlayerBar::refreshPosition);
        // Catches up with whatever changed while the bar was hidden and not following.
        refreshPosition();
        break;
    case QEvent::Hide:
        // Stops the updates for a bar nobody sees. The next Show event connects again.
        disconnect(m_positionFollower);
        m_positionFollower = {};
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange:
        // Events can arrive while the constructor is still running, before the shadow has been
        // made.
        if (m_shadow)
            static_cast<PlayerBarShadow *>(m_shadow.data())->follow();
        break;
    default:
        break;
    }
    return handled;
}

qreal GlobalPlayerBar::progressLineThickness() const
{
    return static_cast<const PlayerProgressStrip *>(m_strip)->lineThickness();
}

QString GlobalPlayerBar::shownTitle() const
{
    // This and the three accessors below return the text the widget holds, which is what the last
    // refresh put there, and do not ask the player.
    return m_title->text();
}
QString GlobalPlayerBar::shownSubtitle() const
{
    return m_subtitle->text();
}
QString GlobalPlayerBar::shownTime() const
{
    return m_time->text();
}
QString GlobalPlayerBar::shownSpeed() const
{
    return m_speedButton->text();
}

QSize GlobalPlayerBar::sizeHint() const
{
    // The width is only a suggestion to the layout, while the height matches the fixed one set in
    // the constructor.
    return {640, kHeight};
}

void GlobalPlayerBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 pen width, so the rim lies wholly inside the widget and is not clipped
    // at its edges.
    const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath outline;
    outline.addRoundedRect(shape, kBarRadius, kBarRadius);
    // The translucent material: the window colour, mostly opaque, so the content behind the
    // bar shows through faintly.
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.88);
    painter.fillPath(outline, material);
    // White that fades from top to bottom, from alpha 38 (0.15 of 255, cut to a whole number) to
    // alpha 7.
    QLinearGradient rim(shape.topLeft(), shape.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, int(0.15 * 255)));
    rim.setColorAt(1, QColor(255, 255, 255, int(0.03 * 255)));
    QPen pen(QBrush(rim), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Drawn after the fill, which would otherwise cover the inner half of the rim.
    painter.drawPath(outline);
}

} // namespace quenla
