#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QVBoxLayout;
class QVariantAnimation;
class QWidget;

namespace quenla {

class AudioPlayerManager;
class GlobalPlayerBar;

// Docks the player bar at the bottom of the detail column while the player has a track: the bar
// floats over the column with side and bottom margins, and the sidebar and the workspace keep a
// bottom inset clear of it. Coming and going, the bar slides in from the bottom edge and back out
// as the workspace's inset follows it; the sidebar's inset changes at once.
class PlayerBarDock : public QObject {
    Q_OBJECT

public:
    struct Geometry {
        int inset = 0;
        int sideMargin = 0;
        int bottomMargin = 0;
        int motionMs = 0;
    };

    // `detailColumn` holds the bar; `sidebarLayout` and `detailLayout` take the insets.
    // `animated` false: every change at once.
    PlayerBarDock(AudioPlayerManager &player, std::function<void()> exportTrack,
                  QWidget &detailColumn, QVBoxLayout &sidebarLayout, QVBoxLayout &detailLayout,
                  Geometry geometry, bool animated);

    // The bar, made on first need.
    GlobalPlayerBar *bar();
    // Follows the player's track: shows or hides the bar and sets the insets.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(bool animate);
    void keepLastInKeyboardOrder();

    AudioPlayerManager &m_player;
    QWidget &m_column;
    QVBoxLayout &m_sidebarLayout;
    QVBoxLayout &m_detailLayout;
    Geometry m_geometry;
    bool m_animated;
    std::function<void()> m_exportTrack;
    GlobalPlayerBar *m_bar = nullptr;
    bool m_hasTrack = false;
    QPointer<QVariantAnimation> m_insetMotion;
};

} // namespace quenla
