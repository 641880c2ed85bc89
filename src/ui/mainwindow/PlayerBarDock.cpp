#include "ui/mainwindow/PlayerBarDock.h"

#include "audio/AudioPlayerManager.h"
#include "ui/design/FocusOrder.h"
#include "ui/player/GlobalPlayerBar.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace quenla {

PlayerBarDock::PlayerBarDock(AudioPlayerManager &player, std::function<void()> exportTrack,
                             QWidget &detailColumn, QVBoxLayout &sidebarLayout,
                             QVBoxLayout &detailLayout, Geometry geometry, bool animated)
    : QObject(&detailColumn)
    , m_player(player)
    , m_column(detailColumn)
    , m_sidebarLayout(sidebarLayout)
    , m_detailLayout(detailLayout)
    , m_geometry(geometry)
    , m_animated(animated)
    , m_exportTrack(std::move(exportTrack))
{
    m_column.installEventFilter(this);
    connect(&m_player, &AudioPlayerManager::hasTrackChanged, this, &PlayerBarDock::refresh);
}

GlobalPlayerBar *PlayerBarDock::bar()
{
    // Made when the player first has a track (or something asks for it): a window that plays
    // nothing never waits for it. It comes after the workspace in the keyboard order, as it sits
    // under it: it is made after it, and kept there as workspaces made later join.
    if (!m_bar) {
        m_bar = new GlobalPlayerBar(&m_player, m_exportTrack, &m_column);
        m_bar->hide();
        m_bar->setGeometry(QRect(m_geometry.sideMargin, m_column.height(),
                                 std::max(0, m_column.width() - 2 * m_geometry.sideMargin),
                                 GlobalPlayerBar::kHeight));
    }
    return m_bar;
}

// A workspace made after the bar (the history page, opened from the sidebar once there is
// something to list) would otherwise come after it in the keyboard order: Tab would leave the
// top bar for the player and reach the page only after it.
void PlayerBarDock::keepLastInKeyboardOrder()
{
    if (!m_bar)
        return;
    QWidget *window = m_column.window();
    const auto inBar = [this](QWidget *widget) {
        return widget == m_bar || m_bar->isAncestorOf(widget);
    };
    const auto isStop = [](QWidget *widget) { return bool(widget->focusPolicy() & Qt::TabFocus); };
    QWidget *lastStop = window->previousInFocusChain();
    while (lastStop != window && !isStop(lastStop))
        lastStop = lastStop->previousInFocusChain();
    if (lastStop == window || inBar(lastStop))
        return;
    QuenlaDesign::placeInKeyboardOrderBefore(*window, *m_bar);
}

void PlayerBarDock::refresh()
{
    keepLastInKeyboardOrder();
    const bool hasTrack = m_player.hasTrack();
    const int inset = hasTrack ? m_geometry.inset : 0;
    // The sidebar takes its inset at once; the workspace's moves with the bar.
    m_sidebarLayout.setContentsMargins(0, 0, 0, inset);
    if (hasTrack == m_hasTrack) {
        if (!m_insetMotion)
            m_detailLayout.setContentsMargins(0, 0, 0, inset);
        return;
    }
    m_hasTrack = hasTrack;
    if (hasTrack) {
        bar()->show();
        m_bar->raise();
    }
    const bool animate = m_animated && m_column.isVisible();
    if (m_insetMotion)
        m_insetMotion->stop();
    if (animate) {
        auto *motion = new QVariantAnimation(this);
        motion->setDuration(m_geometry.motionMs);
        motion->setEasingCurve(QEasingCurve::OutCubic);
        motion->setStartValue(m_detailLayout.contentsMargins().bottom());
        motion->setEndValue(inset);
        connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_detailLayout.setContentsMargins(0, 0, 0, value.toInt());
        });
        m_insetMotion = motion;
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_detailLayout.setContentsMargins(0, 0, 0, inset);
    }
    place(animate);
}

bool PlayerBarDock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_column && event->type() == QEvent::Resize && m_bar)
        place(false);
    return QObject::eventFilter(watched, event);
}

void PlayerBarDock::place(bool animate)
{
    if (!m_bar)
        return;
    const int width = std::max(0, m_column.width() - 2 * m_geometry.sideMargin);
    const int height = GlobalPlayerBar::kHeight;
    const int shownY = m_column.height() - m_geometry.bottomMargin - height;
    const QRect shown(m_geometry.sideMargin, shownY, width, height);
    const QRect hidden(m_geometry.sideMargin, m_column.height(), width, height);
    const QRect target = m_hasTrack ? shown : hidden;
    if (!animate || !m_column.isVisible()) {
        m_bar->setGeometry(target);
        m_bar->setVisible(m_hasTrack);
        return;
    }
    // The bar moves in from the bottom edge and back out, with the spring of the detail column.
    auto *motion = new QPropertyAnimation(m_bar, "geometry", m_bar);
    motion->setDuration(m_geometry.motionMs);
    motion->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    motion->setStartValue(m_hasTrack ? hidden : m_bar->geometry());
    motion->setEndValue(target);
    const bool showing = m_hasTrack;
    connect(motion, &QPropertyAnimation::finished, m_bar, [this, showing] {
        if (!showing && !m_hasTrack)
            m_bar->hide();
    });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace quenla
