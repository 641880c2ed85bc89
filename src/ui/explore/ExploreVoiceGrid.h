#pragma once

#include "ui/community/CommunityVoiceArt.h"
#include "ui/explore/ExploreVoiceCard.h"
#include "voices/community/CommunityVoice.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace quenla {

class CommunityAvatars;

// The Explore page's cards, drawn by one widget: as many columns of 300 to 400 points as the width
// holds, 16 apart, centred, each card with its avatar (the preview button), name, star, author,
// description, preview failure, tags, counts and Use button. Only the cards in view are painted,
// and an avatar is asked for only when its card is. All catalogue texts are drawn as plain text.
class ExploreVoiceGrid : public QWidget {
    Q_OBJECT

public:
    // What a card shows beside the voice itself, asked for each time it is drawn.
    using CardFacts = ExploreVoiceCard::Facts;
    using FactsProvider = std::function<CardFacts(const CommunityVoice &voice)>;

    using Target = CommunityVoiceArt::Target;

    ExploreVoiceGrid(CommunityAvatars *avatars, FactsProvider facts, QWidget *parent = nullptr);

    void setVoices(std::vector<CommunityVoice> voices);
    const std::vector<CommunityVoice> &voices() const { return m_voices; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Geometry in the grid's own coordinates, for the page and its tests.
    QRect cardRect(int index) const;
    QRect targetRect(int index, Target target) const;
    int columnCount() const { return m_columns; }
    int cardWidth() const { return m_cardWidth; }

    // What a screen reader reads and does with a card's buttons: the label each button speaks,
    // its tooltip, whether it can be pressed, and pressing it as a click would.
    QString accessibleName(int index, Target target) const;
    QString toolTip(int index, Target target) const;
    bool isTargetEnabled(int index, Target target) const;
    void press(int index, Target target);

    // The card the keyboard is on, ringed while the grid has keyboard focus: the arrows, Home
    // and End move it, Return uses its voice, Space previews it and F stars it. -1 when there
    // are no cards; the first card once the grid takes focus.
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

    static constexpr int kMinimumCardWidth = 300;
    static constexpr int kMaximumCardWidth = 400;
    static constexpr int kSpacing = 16;
    static constexpr int kSideMargin = 24;

signals:
    void previewRequested(const CommunityVoice &voice);
    void favoriteToggled(const CommunityVoice &voice);
    void useRequested(const CommunityVoice &voice);
    // The current card moved to `card` (in the grid's coordinates): the page scrolls it into view.
    void currentCardChanged(const QRect &card);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Layout {
        int columns = 1;
        int cardWidth = kMinimumCardWidth;
        int left = kSideMargin;
        std::vector<QRect> cards;
        int height = 0;
    };
    Layout layoutFor(int width) const;
    int cardHeight(const CommunityVoice &voice, int width) const;
    void relayout();
    void paintCard(QPainter &painter, const CommunityVoice &voice, const QRect &card);
    std::pair<int, Target> hit(const QPoint &point) const;
    bool isEnabled(const CommunityVoice &voice, Target target) const;
    QString toolTipFor(const CommunityVoice &voice, Target target) const;
    void tick();
    void announceCurrent();

    CommunityAvatars *m_avatars;
    FactsProvider m_facts;
    std::vector<CommunityVoice> m_voices;
    std::vector<QRect> m_cards;
    int m_columns = 1;
    int m_cardWidth = kMinimumCardWidth;
    int m_height = 0;
    std::pair<int, Target> m_pressed{-1, Target::none};
    int m_current = -1;
    QTimer m_animation;
    qreal m_phase = 0;
    bool m_animating = false;
};

} // namespace quenla
