#include "ui/onboarding/WelcomeSteps.h"

#include "onboarding/OnboardingFlowModel.h"
#include "ui/design/FocusOrder.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/FloatingIcon.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/OnboardingPieces.h"
#include "ui/onboarding/RippleRings.h"
#include "ui/onboarding/VoiceCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBrush>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

// The hero's click area: the circle of the rings. A button, so that a screen reader names it and
// Space and Return press it as they press any button.
class Hero : public QAbstractButton {
public:
    Hero(std::function<void()> onClick, QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(300, 260);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Tap to say hello"));
        setAccessibleName(QStringLiteral("Tap to say hello"));
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, std::move(onClick));
    }

protected:
    bool hitButton(const QPoint &pos) const override
    {
        const QPointF offset = QPointF(pos) - QRectF(rect()).center();
        return std::hypot(offset.x(), offset.y()) <= 130;
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !event->isAutoRepeat()) {
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // The rings and the icon draw the hero; the button draws only its focus ring.
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(OBInk::accent(), 2));
        painter.drawEllipse(QRectF(rect()).center(), 128, 128);
    }
};

// Fades the strip's content over 30 points at both edges, and turns a plain vertical wheel into a
// sideways scroll, so that the cards past the edge are in reach of any mouse.
class FadingStrip : public QScrollArea {
public:
    explicit FadingStrip(QWidget *parent)
        : QScrollArea(parent)
    {
        // The fade is a mask over what the viewport draws, cards and all, so the sky behind the
        // strip shows through it; erasing the window's own pixels would darken it instead.
        m_fade = new QGraphicsOpacityEffect(viewport());
        m_fade->setOpacity(1);
        viewport()->setGraphicsEffect(m_fade);
    }

    // As wide as the cards, up to the strip's maximum width.
    QSize sizeHint() const override
    {
        if (widget() == nullptr)
            return QScrollArea::sizeHint();
        const QSize cards = widget()->sizeHint();
        return {std::min(cards.width(), maximumWidth()), cards.height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        const qreal w = std::max(viewport()->width(), 61);
        QLinearGradient mask(0, 0, w, 0);
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(30 / w, Qt::black);
        mask.setColorAt(1 - 30 / w, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        m_fade->setOpacityMask(mask);
    }

    void wheelEvent(QWheelEvent *event) override
    {
        QScrollBar *bar = horizontalScrollBar();
        const QPoint angle = event->angleDelta();
        const QPoint pixels = event->pixelDelta();
        // A sideways gesture scrolls as it is; a strip with nothing to scroll leaves the wheel to
        // the page around it.
        if (bar->maximum() == 0 || angle.x() != 0 || pixels.x() != 0) {
            QScrollArea::wheelEvent(event);
            return;
        }
        const int step = pixels.y() != 0 ? pixels.y()
                                         : angle.y() * bar->singleStep() *
                                               QApplication::wheelScrollLines() / 120;
        bar->setValue(bar->value() - step);
        event->accept();
    }

private:
    QGraphicsOpacityEffect *m_fade = nullptr;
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
    // Tab goes from card to card, and the strip scrolls to the one that takes the focus, also
    // the last one, which Shift+Tab from Back comes to.
    strip->setFocusPolicy(Qt::NoFocus);
    QuenlaDesign::scrollToKeyboardFocus(*strip);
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
    // The scroll area makes its widget fill its background, and so opaque to the painter, who
    // then scrolls it by copying and leaves old pixels under the see-through cards. The row draws
    // nothing of its own: the sky shows through it.
    row->setAutoFillBackground(false);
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
