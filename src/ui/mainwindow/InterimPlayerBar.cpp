/*
 * Shows the player's current track and passes clicks back to it. The bar keeps no playback state
 * of its own: clicks call the player, the player's change signals lead to refresh, and refresh
 * reads the values again and rewrites the labels and the play button. The player is held by a
 * QPointer and may be null from the start or be destroyed earlier than the bar.
 */
#include "ui/mainwindow/InterimPlayerBar.h"

#include "audio/AudioPlayerManager.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

// Minutes and two-digit seconds, with the fraction cut off: 75.9 gives 75 and so 1:15. Negative
// times give 0:00, and there are no hours, so 3725 seconds read 62:05.
QString clock(double seconds)
{
    const int whole = std::max(0, int(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QToolButton *iconButton(const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QuenlaIcons::icon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    // The button shows no text, so its name has to come from the tooltip and the accessible name.
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

InterimPlayerBar::InterimPlayerBar(AudioPlayerManager *player, std::function<void()> onExport,
                                   QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this))
    , m_time(new QLabel(this))
    , m_playPause(iconButton(QStringLiteral("play.fill"), QStringLiteral("Play"), this))
{
    setObjectName(QStringLiteral("PlayerBar"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);
    m_playPause->setIconSize(QSize(20, 20));
    row->addWidget(m_playPause);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText,
                       QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, palette()));
    m_subtitle->setPalette(secondary);
    m_time->setPalette(secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addWidget(m_time);

    QToolButton *exportButton =
        iconButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export"), this);
    QToolButton *dismiss = iconButton(QStringLiteral("xmark"), QStringLiteral("Close"), this);
    row->addWidget(exportButton);
    row->addWidget(dismiss);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (!m_player)
            return;
        // The player is asked at the click, so a pause from elsewhere cannot make the button do
        // the wrong thing.
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
    });
    connect(exportButton, &QToolButton::clicked, this, [onExport] {
        // Calling an empty std::function throws, so without an export handler the click does
        // nothing.
        if (onExport)
            onExport();
    });
    connect(dismiss, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->dismiss();
    });
    if (m_player) {
        for (auto signal :
             {&AudioPlayerManager::trackTextChanged, &AudioPlayerManager::trackVoiceNameChanged,
              &AudioPlayerManager::trackModelNameChanged})
            connect(m_player, signal, this, &InterimPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::trackGenerationDurationChanged, this,
                &InterimPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::isPlayingChanged, this, &InterimPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::currentTimeChanged, this,
                &InterimPlayerBar::refresh);
        connect(m_player, &AudioPlayerManager::durationChanged, this, &InterimPlayerBar::refresh);
    }
    // The signals report later changes; this call fills the bar for a track that is already
    // loaded.
    refresh();
}

QString InterimPlayerBar::subtitle(const AudioPlayerManager &player)
{
    const QString base = player.subtitleText();
    const std::optional<double> generation = player.trackGenerationDuration();
    if (!generation)
        return base;
    // One decimal: 1.24 gives 1.2s gen. It stands alone, without the dot, when the player has no
    // subtitle text.
    const QString gen = QString::asprintf("%.1fs gen", *generation);
    return base.isEmpty() ? gen : base + QStringLiteral(" \u00B7 ") + gen;
}

QString InterimPlayerBar::titleText() const
{
    return m_title->text();
}

QString InterimPlayerBar::subtitleText() const
{
    return m_subtitle->text();
}

void InterimPlayerBar::refresh()
{
    // Once the player is gone, the last texts stay.
    if (!m_player)
        return;
    const QString title = AudioPlayerManager::sanitizedPreview(m_player->trackText());
    // Shortened at a fixed 600 pixels, not at the label's width; the tooltip keeps the full title.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, 600));
    m_title->setToolTip(title);
    m_subtitle->setText(subtitle(*m_player));
    m_time->setText(clock(m_player->currentTime()) + QStringLiteral(" / ") +
                    clock(m_player->duration()));
    // Icon and name give what a click will do, so pause while playing.
    const bool playing = m_player->isPlaying();
    m_playPause->setIcon(
        QuenlaIcons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    m_playPause->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void InterimPlayerBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Base);
    painter.setPen(
        QPen(QuenlaDesign::foreground(QuenlaDesign::Foreground::quaternary, palette()), 1));
    painter.setBrush(fill);
    // The 1 pixel pen is centred on the path, so half a pixel of inset keeps the outline inside
    // the widget: at a height of 66 the path runs from 0.5 to 65.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace quenla
