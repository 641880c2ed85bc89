#include "ui/player/GlobalPlayerBar.h"

#include "ui/design/DesignText.h"
#include "audio/AudioPlayerManager.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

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

QColor foregroundOf(const QWidget *widget, Foreground level, double opacity = 1.0)
{
    return QuenlaDesign::withOpacity(QuenlaDesign::foreground(level, widget->palette()), opacity);
}

// The thickening of the progress line follows the design's spring (response 0.2, damping 0.82).
qreal hoverSpringCurve(qreal progress)
{
    static const AnimationSpec spring = AnimationSpec::spring(0.2, 0.82);
    return spring.valueAt(progress * spring.settleDuration());
}

// The thin line above the controls: the whole strip takes clicks, drags and hovering; every
// press and move seeks at once, nothing more happens on release.
class ProgressStrip : public QWidget {
public:
    ProgressStrip(AudioPlayerManager *player, QWidget *parent)
        : QWidget(parent)
        , m_player(player)
    {
        setObjectName(QStringLiteral("PlayerProgressStrip"));
        setFixedHeight(12);
        setCursor(Qt::PointingHandCursor);
        setMouseTracking(true);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("Playback progress"));
        m_thickness.setStartValue(3.0);
        m_thickness.setEndValue(3.0);
        QEasingCurve curve;
        curve.setCustomType(&hoverSpringCurve);
        m_thickness.setEasingCurve(curve);
        m_thickness.setDuration(
            int(std::lround(AnimationSpec::spring(0.2, 0.82).settleDuration() * 1000)));
        connect(&m_thickness, &QVariantAnimation::valueChanged, this,
                qOverload<>(&QWidget::update));
    }

    bool isHovered() const { return m_hovered; }
    qreal lineThickness() const { return m_thickness.currentValue().toReal(); }

    // Repaints when the played part's drawn width changes by a device pixel; a long track moves
    // it far less often than the player's position changes.
    void followProgress()
    {
        const int played = playedPixels();
        if (played == m_paintedPixels)
            return;
        m_paintedPixels = played;
        update();
    }

    static double fraction(double x, double width)
    {
        return std::clamp(x / std::max(width, 1.0), 0.0, 1.0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal thickness = lineThickness();
        const qreal width = this->width();
        const QRectF track(0, (height() - thickness) / 2.0, width, thickness);
        painter.setPen(Qt::NoPen);
        painter.setBrush(foregroundOf(this, Foreground::primary, 0.12));
        painter.drawRoundedRect(track, thickness / 2, thickness / 2);
        const double progress = m_player ? m_player->progress() : 0.0;
        const qreal played = std::clamp(width * progress, 0.0, width);
        m_paintedPixels = playedPixels();
        if (played > 0) {
            painter.setBrush(QuenlaDesign::Colors::voicePrimary());
            painter.drawRoundedRect(QRectF(track.left(), track.top(), played, thickness),
                                    thickness / 2, thickness / 2);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            seekTo(event->position().x());
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            seekTo(event->position().x());
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!m_player)
            return QWidget::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
            m_player->seek(m_player->currentTime() + 5);
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            m_player->seek(m_player->currentTime() - 5);
            break;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    void enterEvent(QEnterEvent *) override { setHovered(true); }
    void leaveEvent(QEvent *) override { setHovered(false); }

private:
    int playedPixels() const
    {
        const double progress = m_player ? std::clamp(m_player->progress(), 0.0, 1.0) : 0.0;
        return int(std::lround(width() * progress * devicePixelRatioF()));
    }

    void seekTo(double x)
    {
        if (m_player)
            m_player->seek(fraction(x, width()) * m_player->duration());
    }

    void setHovered(bool hovered)
    {
        if (m_hovered == hovered)
            return;
        m_hovered = hovered;
        m_thickness.stop();
        m_thickness.setStartValue(lineThickness());
        m_thickness.setEndValue(hovered ? 5.0 : 3.0);
        m_thickness.start();
    }

    QPointer<AudioPlayerManager> m_player;
    bool m_hovered = false;
    QVariantAnimation m_thickness;
    int m_paintedPixels = -1;
};

// The bar's soft shadow, drawn by a sibling just under it from a blurred image made once per
// size. (A graphics effect on the bar would render the whole bar and blur it again for every
// repaint of the progress line or the time, thirty times a second while playing.)
class PlayerBarShadow : public QWidget {
public:
    static constexpr int kBlur = 20;
    static constexpr int kOffsetY = 6;

    PlayerBarShadow(QWidget *bar)
        : QWidget(bar->parentWidget())
        , m_bar(bar)
    {
        setObjectName(QStringLiteral("GlobalPlayerBarShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    // Follows the bar's place, visibility and stacking.
    void follow()
    {
        if (parentWidget() != m_bar->parentWidget())
            return;
        setGeometry(m_bar->geometry().adjusted(-kBlur, -kBlur + kOffsetY, kBlur, kBlur + kOffsetY));
        setVisible(!m_bar->isHidden());
        stackUnder(m_bar);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (m_image.size() != pixels)
            m_image = blurredShape(pixels, ratio);
        QPainter painter(this);
        painter.drawImage(rect(), m_image);
    }

private:
    static QImage blurredShape(const QSize &pixels, qreal ratio)
    {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const int margin = int(std::lround(kBlur * ratio));
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, int(0.18 * 255)));
            const qreal radius = GlobalPlayerBar::kBarRadius * ratio;
            painter.drawRoundedRect(
                QRectF(margin, margin, pixels.width() - 2 * margin, pixels.height() - 2 * margin),
                radius, radius);
        }
        // Three box passes each way come close to a Gaussian of the effect's radius.
        const int box = std::max(1, int(std::lround(kBlur * ratio / 2.0)));
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(image, box, true);
            boxBlur(image, box, false);
        }
        return image;
    }

    // One box pass over the premultiplied pixels, along rows or along columns.
    static void boxBlur(QImage &image, int radius, bool horizontal)
    {
        const int width = image.width();
        const int height = image.height();
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        std::vector<std::array<int, 4>> source(static_cast<size_t>(length));
        for (int line = 0; line < lines; ++line) {
            auto pixel = [&](int i) -> QRgb & {
                return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(line))[i]
                                  : reinterpret_cast<QRgb *>(image.scanLine(i))[line];
            };
            for (int i = 0; i < length; ++i) {
                const QRgb value = pixel(i);
                source[size_t(i)] = {qAlpha(value), qRed(value), qGreen(value), qBlue(value)};
            }
            std::array<int, 4> sum{};
            const int span = 2 * radius + 1;
            for (int i = -radius - 1; i < length; ++i) {
                const int in = i + radius;
                const int out = i - radius - 1;
                for (int c = 0; c < 4; ++c) {
                    if (in >= 0 && in < length)
                        sum[size_t(c)] += source[size_t(in)][size_t(c)];
                    if (out >= 0)
                        sum[size_t(c)] -= source[size_t(out)][size_t(c)];
                }
                if (i >= 0)
                    pixel(i) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
            }
        }
    }

    QWidget *m_bar;
    QImage m_image;
};

// The waveform badge; while playing, the symbol's strength steps round like the system's
// iterative variable-colour effect.
class PlayerBadge : public QWidget {
public:
    explicit PlayerBadge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(38, 38);
        m_pulse.setInterval(120);
        connect(&m_pulse, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % 8;
            update();
        });
    }

    void setAnimating(bool animating)
    {
        if (animating == m_pulse.isActive())
            return;
        m_phase = 0;
        if (animating)
            m_pulse.start();
        else
            m_pulse.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuenlaDesign::withOpacity(QuenlaDesign::Colors::voicePrimary(), 0.15));
        painter.drawRoundedRect(rect(), 7, 7);
        const double strength =
            m_pulse.isActive() ? 0.45 + 0.55 * std::abs(std::sin(m_phase * M_PI / 8.0)) : 1.0;
        painter.setOpacity(strength);
        const QIcon symbol =
            QuenlaIcons::icon(QStringLiteral("waveform"), QuenlaDesign::Colors::voicePrimary());
        symbol.paint(&painter, QRect((width() - 17) / 2, (height() - 17) / 2, 17, 17));
    }

private:
    QTimer m_pulse;
    int m_phase = 0;
};

} // namespace

const std::array<float, 6> &GlobalPlayerBar::availableSpeeds()
{
    static const std::array<float, 6> speeds{0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    return speeds;
}

QString GlobalPlayerBar::formatSpeed(float value)
{
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(qint64(value)) + QLatin1Char('x');
    if (value == 0.75f)
        return QStringLiteral("0.75x");
    // The C library's rounding (half to even on the binary value), so that 1.25 reads "1.2x".
    char text[32];
    std::snprintf(text, sizeof text, "%.2gx", double(value));
    return QString::fromLatin1(text);
}

QString GlobalPlayerBar::formatTime(double seconds)
{
    const qint64 whole =
        std::isfinite(seconds) ? std::max<qint64>(0, qint64(std::floor(seconds))) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString GlobalPlayerBar::titleText(const AudioPlayerManager &player)
{
    const QString title = AudioPlayerManager::sanitizedPreview(player.trackText());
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
    return formatTime(player.currentTime()) + QStringLiteral(" / ") + formatTime(player.duration());
}

GlobalPlayerBar::GlobalPlayerBar(AudioPlayerManager *player, std::function<void()> onExport,
                                 QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_onExport(std::move(onExport))
{
    setObjectName(QStringLiteral("GlobalPlayerBar"));
    setAccessibleName(QStringLiteral("Player"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(int(kBarRadius) + 2, 5, int(kBarRadius) + 2, 0);
    m_strip = new ProgressStrip(player, this);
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
    row->addStretch(1);

    auto *transport = new QHBoxLayout;
    transport->setSpacing(12);
    QToolButton *back = addButton(QStringLiteral("gobackward.5"),
                                  QStringLiteral("Skip back 5 seconds"), 15, 26, 0.7);
    m_playPause = addButton(QStringLiteral("play.fill"), QStringLiteral("Play"), 17, 32, 1.0);
    QToolButton *forward = addButton(QStringLiteral("goforward.5"),
                                     QStringLiteral("Skip forward 5 seconds"), 15, 26, 0.7);
    transport->addWidget(back);
    transport->addWidget(m_playPause);
    transport->addWidget(forward);
    row->addLayout(transport);

    m_time = QuenlaDesign::textLabel(QString(), 10, QFont::Medium, Foreground::tertiary, this);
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
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (m_player)
            m_player->setVolume(float(value / 1000.0));
    });
    connect(exportButton, &QToolButton::clicked, this, [this] {
        if (m_onExport)
            m_onExport();
    });
    connect(dismiss, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->dismiss();
    });

    if (m_player) {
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
    m_speedMenu->clear();
    const float current = m_player ? m_player->speed() : 1.0f;
    for (float value : availableSpeeds()) {
        QAction *action = m_speedMenu->addAction(formatSpeed(value));
        if (std::abs(value - current) < 0.01f)
            action->setIcon(QuenlaIcons::icon(QStringLiteral("checkmark")));
        connect(action, &QAction::triggered, this, [this, value] {
            if (m_player)
                m_player->setSpeed(value);
        });
    }
}

void GlobalPlayerBar::refresh()
{
    if (!m_player)
        return;
    m_title->setText(titleText(*m_player));
    m_subtitle->setText(subtitleLine(*m_player));
    refreshPosition();
    const bool playing = m_player->isPlaying();
    const QString playTip = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    if (m_playPause->toolTip() != playTip) {
        m_playPause->setIcon(
            QuenlaIcons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                              foregroundOf(this, Foreground::primary)));
        m_playPause->setToolTip(playTip);
        m_playPause->setAccessibleName(playTip);
    }
    static_cast<PlayerBadge *>(m_badge)->setAnimating(playing);
    const QString speed = formatSpeed(m_player->speed());
    if (m_speedButton->text() != speed)
        m_speedButton->setText(speed);
    const int volume = int(std::lround(std::clamp(double(m_player->volume()), 0.0, 1.0) * 1000));
    if (m_volume->value() != volume) {
        const QSignalBlocker blocker(m_volume);
        m_volume->setValue(volume);
    }
}

GlobalPlayerBar::~GlobalPlayerBar()
{
    delete m_shadow;
}

void GlobalPlayerBar::refreshPosition()
{
    if (!m_player)
        return;
    const QString time = timeLabel(*m_player);
    if (m_time->text() != time) {
        m_time->setText(time);
        m_strip->setAccessibleDescription(time);
    }
    static_cast<ProgressStrip *>(m_strip)->followProgress();
}

bool GlobalPlayerBar::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // The position changes thirty times a second while playing: only the time and the line
        // follow it, only when what they show changes, and only while the bar is on the screen
        // (the player publishes it only while someone follows it).
        if (m_player && !m_positionFollower)
            m_positionFollower = connect(m_player, &AudioPlayerManager::currentTimeChanged, this,
                                         &GlobalPlayerBar::refreshPosition);
        refreshPosition();
        break;
    case QEvent::Hide:
        disconnect(m_positionFollower);
        m_positionFollower = {};
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange:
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
    return static_cast<const ProgressStrip *>(m_strip)->lineThickness();
}

QString GlobalPlayerBar::shownTitle() const
{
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
    return {640, kHeight};
}

void GlobalPlayerBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath outline;
    outline.addRoundedRect(shape, kBarRadius, kBarRadius);
    // The translucent material: the window colour, mostly opaque, so the content behind the
    // bar shows through faintly.
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.88);
    painter.fillPath(outline, material);
    QLinearGradient rim(shape.topLeft(), shape.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, int(0.15 * 255)));
    rim.setColorAt(1, QColor(255, 255, 255, int(0.03 * 255)));
    QPen pen(QBrush(rim), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(outline);
}

} // namespace quenla
