#include "ui/onboarding/WelcomeSteps.h"

#include "onboarding/OnboardingFlowModel.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/FloatingIcon.h"
#include "ui/onboarding/OnboardingPieces.h"
#include "ui/onboarding/RippleRings.h"
#include "ui/onboarding/VoiceCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

// The hero's click area: the circle of the rings.
class Hero : public QWidget {
public:
    Hero(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setFixedSize(300, 260);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Tap to say hello"));
        setAccessibleName(QStringLiteral("Tap to say hello"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPointF offset = event->position() - QRectF(rect()).center();
        if (event->button() == Qt::LeftButton && std::hypot(offset.x(), offset.y()) <= 130)
            m_onClick();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space) {
            m_onClick();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// Fades the strip's content over 30 points at both edges.
class FadingStrip : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // As wide as the cards, up to the strip's maximum width.
    QSize sizeHint() const override
    {
        if (widget() == nullptr)
            return QScrollArea::sizeHint();
        const QSize cards = widget()->sizeHint();
        return {std::min(cards.width(), maximumWidth()), cards.height()};
    }

protected:
    void paintEvent(QPaintEvent *event) override { QScrollArea::paintEvent(event); }
    bool viewportEvent(QEvent *event) override
    {
        const bool handled = QScrollArea::viewportEvent(event);
        if (event->type() == QEvent::Paint) {
            QPainter painter(viewport());
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            const int w = viewport()->width();
            QLinearGradient left(0, 0, 30, 0);
            left.setColorAt(0, Qt::black);
            left.setColorAt(1, Qt::transparent);
            painter.fillRect(QRect(0, 0, 30, viewport()->height()), left);
            QLinearGradient right(w - 30, 0, w, 0);
            right.setColorAt(0, Qt::transparent);
            right.setColorAt(1, Qt::black);
            painter.fillRect(QRect(w - 30, 0, 30, viewport()->height()), right);
        }
        return handled;
    }
};

} // namespace

WelcomeStep::WelcomeStep(OnboardingFlowModel &model, ReduceMotion &motion, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(22);
    column->setContentsMargins(0, 0, 0, 0);
    OnboardingFlowModel *flow = &model;
    m_hero = new Hero([flow] { flow->tapHero(); }, this);
    // The rings grow well past the hero, so they live beside the step, under it, wherever it is
    // placed (see placeRings).
    m_rings = new RippleRings(motion, this);
    m_rings->setOverflow(kRingsOverflow);
    m_hero->installEventFilter(this);
    auto *icon = new FloatingIcon(motion, QStringLiteral("wave"), 150, 0, m_hero);
    icon->move((300 - icon->width()) / 2, (260 - icon->height()) / 2);
    connect(&model, &OnboardingFlowModel::rippleBurstChanged, m_rings,
            [this, flow] { m_rings->setBurst(flow->rippleBurst()); });
    column->addWidget(m_hero, 0, Qt::AlignHCenter);
    entrance(motion, m_hero, 0);
    placeRings();

    auto *headline = new QWidget(this);
    auto *lines = new QVBoxLayout(headline);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    QLabel *first = OnboardingPieces::inkLabel(QStringLiteral("Voices that live"), 52, QFont::Bold,
                                               false, headline, 900);
    QLabel *second = OnboardingPieces::inkLabel(QStringLiteral("on your computer."), 52,
                                                QFont::Bold, false, headline, 900);
    lines->addWidget(first);
    lines->addWidget(second);
    entrance(motion, first, 1);
    entrance(motion, second, 2);
    column->addWidget(headline, 0, Qt::AlignHCenter);

    QLabel *pitch = OnboardingPieces::inkLabel(
        QStringLiteral("Write a script, pick a voice, export audio. Private, offline, and no "
                       "per-word fees."),
        18, QFont::Normal, true, this, 520);
    column->addWidget(pitch, 0, Qt::AlignHCenter);
    entrance(motion, pitch, 3);

    auto *pills = new QWidget(this);
    auto *row = new QHBoxLayout(pills);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(OnboardingPieces::valuePill(motion, QStringLiteral("lock"),
                                               QStringLiteral("Private by design"), pills));
    row->addWidget(OnboardingPieces::valuePill(motion, QStringLiteral("mic"),
                                               QStringLiteral("Natural voices"), pills));
    row->addWidget(OnboardingPieces::valuePill(motion, QStringLiteral("spark"),
                                               QStringLiteral("Instant on your computer"), pills));
    column->addWidget(pills, 0, Qt::AlignHCenter);
    entrance(motion, pills, 4);
}

WelcomeStep::~WelcomeStep()
{
    // Not a child when it stands beside the step.
    delete m_rings.data();
}

bool WelcomeStep::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Move)
        placeRings();
    return handled;
}

bool WelcomeStep::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hero && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeRings();
    return QWidget::eventFilter(watched, event);
}

void WelcomeStep::placeRings()
{
    if (!m_rings)
        return;
    QWidget *host = parentWidget() ? parentWidget() : this;
    if (m_rings->parentWidget() != host) {
        m_rings->setParent(host);
        m_rings->show();
    }
    if (host != this)
        m_rings->stackUnder(this);
    // The circle is as wide as the hero and centred on it.
    const int side = m_hero->width();
    const QPoint centre = m_hero->mapTo(host, QRect(QPoint(), m_hero->size()).center());
    const int extent = side + 2 * kRingsOverflow;
    m_rings->setGeometry(centre.x() - extent / 2, centre.y() - extent / 2, extent, extent);
}

VoicesStep::VoicesStep(OnboardingFlowModel &model, const ReduceMotion &motion, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(OnboardingPieces::heading(
                          motion, QStringLiteral("Meet your voices"),
                          QStringLiteral("Tap a portrait to listen. A few of the 860+ community "
                                         "voices in Explore."),
                          40, this),
                      0, Qt::AlignHCenter);

    auto *strip = new FadingStrip(this);
    m_strip = strip;
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(false);
    strip->setAttribute(Qt::WA_TranslucentBackground);
    strip->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto *cards = new QHBoxLayout(row);
    // The cards leave room for their own shadow; the insets count it, and between two cards
    // their rooms make the gap.
    const int margin = VoiceCard::kMargin;
    cards->setContentsMargins(34 - margin, 24 - margin, 34 - margin, 24 - margin);
    cards->setSpacing(0);
    int index = 0;
    for (const OnboardingVoice &voice : OnboardingVoice::all()) {
        auto *card = new VoiceCard(voice, motion, row);
        connect(card, &QAbstractButton::clicked, this,
                [this, voice] { m_model.tapVoiceCard(voice); });
        cards->addWidget(card);
        entrance(motion, card, index++, 0.2, 0.06);
        m_cards.push_back(card);
    }
    row->adjustSize();
    strip->setWidget(row);
    strip->setMaximumWidth(1040);
    strip->setFixedHeight(row->sizeHint().height());
    column->addWidget(strip, 0, Qt::AlignHCenter);
    connect(&model, &OnboardingFlowModel::playbackChanged, this, &VoicesStep::refresh);
    refresh();
}

void VoicesStep::refresh()
{
    for (VoiceCard *card : m_cards)
        card->setPlaying(m_model.clips().playingID() == card->voice().id);
}

} // namespace quenla
