/*
 * Shows the voices as painted cards in a centred grid of equal columns and turns mouse, keyboard
 * and screen reader input into signals. setVoices replaces the list and relayout computes one
 * rectangle for each voice, so m_cards and m_voices share their indices. Facts such as playing or
 * favourite are not stored but asked of m_facts whenever a card is measured, hit or painted. Mouse
 * releases and keys end in press, which checks the button before it emits. Painting finds out
 * whether something moves and starts or stops the timer that drives the next frames.
 */
#include "ui/explore/ExploreVoiceGrid.h"

#include "ui/community/CommunityAvatars.h"
#include "ui/design/FocusRing.h"
#include "ui/explore/ExploreGridAccessibility.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quenla {

// `avatars` may be null: no picture is asked for then. `facts` is called during layout, painting
// and mouse moves, so it has to be quick.
ExploreVoiceGrid::ExploreVoiceGrid(CommunityAvatars *avatars, FactsProvider facts, QWidget *parent)
    : QWidget(parent)
    , m_avatars(avatars)
    , m_facts(std::move(facts))
{
    installExploreGridAccessibility();
    setObjectName(QStringLiteral("exploreVoiceGrid"));
    setAccessibleName(QStringLiteral("Community voices"));
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over the buttons.
    setMouseTracking(true);
    // One Tab stop; the keys move among the cards, and the current card shows the ring.
    setFocusPolicy(Qt::StrongFocus);
    setProperty(FocusRing::kDrawsOwnFocusProperty, true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The number of columns follows the width, so the height can only be told for a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // About 30 frames a second; tick advances the phase to match this interval, so the two numbers
    // belong together.
    m_animation.setInterval(33);
    connect(&m_animation, &QTimer::timeout, this, &ExploreVoiceGrid::tick);
    if (m_avatars)
        connect(m_avatars, &CommunityAvatars::changed, this, [this] { update(); });
}

void ExploreVoiceGrid::setVoices(std::vector<CommunityVoice> voices)
{
    // The keyboard stays on its voice while that voice is still shown (a preview or a favourite
    // redraws the page), else on the place it was.
    const QString currentId = m_current >= 0 ? m_voices[size_t(m_current)].modelId : QString();
    m_voices = std::move(voices);
    // A press begun on the old cards must not be completed on another voice that now has the same
    // index.
    m_pressed = {-1, Target::none};
    if (m_current >= 0) {
        const auto same =
            std::find_if(m_voices.begin(), m_voices.end(),
                         [&](const CommunityVoice &v) { return v.modelId == currentId; });
        // If the voice is gone, the index is cut to the new list: 7 becomes 4 with five voices,
        // and -1 with none.
        m_current = same != m_voices.end() ? int(same - m_voices.begin())
                                           : std::min(m_current, int(m_voices.size()) - 1);
    } else if (hasFocus() && !m_voices.empty()) {
        // The grid took the focus while it was empty, so it had no current card until now.
        m_current = 0;
    }
    relayout();
    update();
    if (QAccessible::isActive()) {
        // The cards are not widgets, so assistive tools have to be told that the grid's children
        // changed.
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

// Clamps the index, so the arrow keys can pass current - 1 or current + 1 and simply stop at the
// ends. Nothing is emitted or announced if the card stays the same.
void ExploreVoiceGrid::setCurrentIndex(int index)
{
    if (m_voices.empty())
        index = -1;
    else
        index = std::clamp(index, 0, int(m_voices.size()) - 1);
    if (index == m_current)
        return;
    m_current = index;
    update();
    if (m_current >= 0) {
        emit currentCardChanged(cardRect(m_current));
        announceCurrent();
    }
}

// Qt reports focus for widgets only, so the focus event is sent for the card's own interface. This
// relies on the grid's accessible children having the same order as m_voices.
void ExploreVoiceGrid::announceCurrent()
{
    if (!hasFocus() || m_current < 0 || !QAccessible::isActive())
        return;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(this);
    if (QAccessibleInterface *card = grid ? grid->child(m_current) : nullptr) {
        QAccessibleEvent focus(card, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void ExploreVoiceGrid::keyPressEvent(QKeyEvent *event)
{
    // Shift and the keypad flag are ignored, so keypad arrows and a capital F work too. Other
    // modifiers leave the key to the base class.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (m_voices.empty() || modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // With no current card the keys act as if the first one were current.
    const int current = std::max(0, m_current);
    const int last = int(m_voices.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentIndex(current - 1);
        break;
    case Qt::Key_Right:
        setCurrentIndex(current + 1);
        break;
    case Qt::Key_Up:
        setCurrentIndex(current >= m_columns ? current - m_columns : current);
        break;
    // With 3 columns and 8 cards, Down from card 5 aims at 8, past the last index 7; row 1 lies
    // above row 2, so it lands on 7. Card 6 is already in the last row and stays.
    case Qt::Key_Down:
        // From the last full row down, the last card of the short row below.
        setCurrentIndex(current + m_columns <= last              ? current + m_columns
                        : current / m_columns < last / m_columns ? last
                                                                 : current);
        break;
    case Qt::Key_Home:
        setCurrentIndex(0);
        break;
    case Qt::Key_End:
        setCurrentIndex(last);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        press(current, Target::use);
        break;
    case Qt::Key_Space:
        press(current, Target::avatar);
        break;
    case Qt::Key_F:
        press(current, Target::star);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// The signal goes out even if the current card is the same as before, since it may lie out of view
// when the focus returns.
void ExploreVoiceGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_current < 0 && !m_voices.empty())
        setCurrentIndex(0);
    else if (m_current >= 0)
        emit currentCardChanged(cardRect(m_current));
    announceCurrent();
    update();
}

void ExploreVoiceGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The focus ring is drawn only while the grid has the focus, so it has to be painted over.
    update();
}

// A height of 0 will do, because partsOf works out the needed height from the width and the
// content alone.
int ExploreVoiceGrid::cardHeight(const CommunityVoice &voice, int width) const
{
    return ExploreVoiceCard::partsOf(voice, QRect(0, 0, width, 0), m_facts(voice)).height;
}

// Computes a layout for any width without touching the members, so heightForWidth can try widths
// that are never applied.
ExploreVoiceGrid::Layout ExploreVoiceGrid::layoutFor(int width) const
{
    Layout layout;
    const int available = std::max(kMinimumCardWidth, width - 2 * kSideMargin);
    // n cards need n widths but only n - 1 gaps, so one gap is added to the space before dividing.
    layout.columns = std::max(1, (available + kSpacing) / (kMinimumCardWidth + kSpacing));
    // The cards share what the gaps leave, up to the maximum width; anything beyond that becomes
    // equal margins through layout.left.
    layout.cardWidth =
        std::min(kMaximumCardWidth, (available - kSpacing * (layout.columns - 1)) / layout.columns);
    const int total = layout.columns * layout.cardWidth + (layout.columns - 1) * kSpacing;
    layout.left = std::max(0, (width - total) / 2);
    int y = 8;
    for (size_t start = 0; start < m_voices.size(); start += size_t(layout.columns)) {
        const size_t end = std::min(m_voices.size(), start + size_t(layout.columns));
        // The row is measured before it is placed, as its cards all take the height of the
        // tallest.
        int rowHeight = 0;
        for (size_t i = start; i < end; ++i)
            rowHeight = std::max(rowHeight, cardHeight(m_voices[i], layout.cardWidth));
        for (size_t i = start; i < end; ++i) {
            const int column = int(i - start);
            layout.cards.emplace_back(layout.left + column * (layout.cardWidth + kSpacing), y,
                                      layout.cardWidth, rowHeight);
        }
        y += rowHeight + kSpacing;
    }
    // y already includes the gap after the last row, which is taken off before the bottom margin
    // is added. One row of height 100 gives 8 + 100 + 24 = 132.
    layout.height = m_voices.empty() ? 0 : y - kSpacing + 24;
    return layout;
}

// Has to follow every change of m_voices, since painting and hit testing use an index into m_cards
// for m_voices as well.
void ExploreVoiceGrid::relayout()
{
    Layout layout = layoutFor(width());
    m_cards = std::move(layout.cards);
    m_columns = layout.columns;
    m_cardWidth = layout.cardWidth;
    // The parent layout is only told when the height really changed, so a resize does not set off
    // needless layout passes.
    if (layout.height != m_height) {
        m_height = layout.height;
        updateGeometry();
    }
}

int ExploreVoiceGrid::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

QSize ExploreVoiceGrid::sizeHint() const
{
    return QSize(kMinimumCardWidth + 2 * kSideMargin, m_height);
}

QRect ExploreVoiceGrid::cardRect(int index) const
{
    if (index < 0 || index >= int(m_cards.size()))
        return {};
    return m_cards[size_t(index)];
}

// Worked out afresh with the current facts, so the areas follow a failure text or a download that
// has just appeared.
QRect ExploreVoiceGrid::targetRect(int index, Target target) const
{
    const QRect card = cardRect(index);
    if (card.isNull())
        return {};
    const CommunityVoice &voice = m_voices[size_t(index)];
    return ExploreVoiceCard::partsOf(voice, card, m_facts(voice)).of(target);
}

void ExploreVoiceGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
    // A card moved by the new width (or reached only now that the page has its height) is
    // brought back into view while the keyboard is on it.
    if (hasFocus() && m_current >= 0)
        emit currentCardChanged(cardRect(m_current));
}

bool ExploreVoiceGrid::isEnabled(const CommunityVoice &voice, Target target) const
{
    return ExploreVoiceCard::isEnabled(voice, target, m_facts(voice));
}

QString ExploreVoiceGrid::toolTipFor(const CommunityVoice &voice, Target target) const
{
    return ExploreVoiceCard::toolTip(voice, target, m_facts(voice));
}

// Gives the card and the button under the point: a card with Target::none between its buttons, and
// -1 outside the cards.
std::pair<int, ExploreVoiceGrid::Target> ExploreVoiceGrid::hit(const QPoint &point) const
{
    for (size_t i = 0; i < m_cards.size(); ++i) {
        if (!m_cards[i].contains(point))
            continue;
        for (Target target : {Target::avatar, Target::star, Target::use}) {
            QRect area = targetRect(int(i), target);
            if (target == Target::avatar) {
                // The avatar is round.
                const QPointF centre = QRectF(area).center();
                // The radius is 32. A point 30 right and 20 below the centre gives 900 + 400 =
                // 1300, more than 1024, so it misses although it lies in the avatar's square.
                const QPointF d = QPointF(point) - centre;
                if (d.x() * d.x() + d.y() * d.y() <=
                    (ExploreVoiceCard::kAvatar / 2.0) * (ExploreVoiceCard::kAvatar / 2.0))
                    return {int(i), target};
                continue;
            }
            if (area.contains(point))
                return {int(i), target};
        }
        return {int(i), Target::none};
    }
    return {-1, Target::none};
}

void ExploreVoiceGrid::mousePressEvent(QMouseEvent *event)
{
    // Another mouse button clears the remembered press, so its release cannot count as a click.
    m_pressed = event->button() == Qt::LeftButton ? hit(event->position().toPoint())
                                                  : std::pair{-1, Target::none};
    // The keyboard goes on from the card clicked.
    if (m_pressed.first >= 0)
        setCurrentIndex(m_pressed.first);
    QWidget::mousePressEvent(event);
}

void ExploreVoiceGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const auto released = hit(event->position().toPoint());
    const auto pressed = m_pressed;
    // Cleared before press emits, so the state is already clean if a slot changes the grid.
    m_pressed = {-1, Target::none};
    // A click counts only if it ends on the same button of the same card where it began; dragging
    // off cancels it.
    if (event->button() != Qt::LeftButton || released != pressed || pressed.first < 0 ||
        pressed.second == Target::none)
        return;
    press(pressed.first, pressed.second);
}

// The common way in for mouse, keys and screen readers, so the range and enabled checks here cover
// them all.
void ExploreVoiceGrid::press(int index, Target target)
{
    if (index < 0 || index >= int(m_voices.size()))
        return;
    // A copy, because a slot may call setVoices during the emit and a reference into m_voices
    // would then dangle.
    const CommunityVoice voice = m_voices[size_t(index)];
    if (!isEnabled(voice, target))
        return;
    switch (target) {
    case Target::avatar:
        emit previewRequested(voice);
        break;
    case Target::star:
        emit favoriteToggled(voice);
        break;
    case Target::use:
        emit useRequested(voice);
        break;
    case Target::none:
        break;
    }
}

void ExploreVoiceGrid::mouseMoveEvent(QMouseEvent *event)
{
    const auto [index, target] = hit(event->position().toPoint());
    const bool clickable =
        index >= 0 && target != Target::none && isEnabled(m_voices[size_t(index)], target);
    // A disabled button keeps the plain arrow, though it still has a tooltip.
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

QString ExploreVoiceGrid::accessibleName(int index, Target target) const
{
    if (index < 0 || index >= int(m_voices.size()))
        return {};
    const CommunityVoice &voice = m_voices[size_t(index)];
    return ExploreVoiceCard::accessibleName(voice, target, m_facts(voice));
}

QString ExploreVoiceGrid::toolTip(int index, Target target) const
{
    if (index < 0 || index >= int(m_voices.size()))
        return {};
    return toolTipFor(m_voices[size_t(index)], target);
}

bool ExploreVoiceGrid::isTargetEnabled(int index, Target target) const
{
    return index >= 0 && index < int(m_voices.size()) && isEnabled(m_voices[size_t(index)], target);
}

bool ExploreVoiceGrid::event(QEvent *event)
{
    // The grid's keys win over the window's shortcuts (Space plays the player bar elsewhere).
    if (event->type() == QEvent::ShortcutOverride && !m_voices.empty()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers =
            key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        // Keep this list equal to the keys in keyPressEvent. Accepting the override makes Qt
        // deliver the key as a normal press instead of firing a shortcut; a key missing here could
        // be taken by the window.
        static constexpr int kOwnKeys[] = {
            Qt::Key_Left, Qt::Key_Right,  Qt::Key_Up,    Qt::Key_Down,  Qt::Key_Home,
            Qt::Key_End,  Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_F};
        if (modifiers == Qt::NoModifier &&
            std::find(std::begin(kOwnKeys), std::end(kOwnKeys), key->key()) != std::end(kOwnKeys)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto [index, target] = hit(help->pos());
        QString tip;
        if (index >= 0 && target != Target::none)
            tip = toolTipFor(m_voices[size_t(index)], target);
        else if (index >= 0) {
            // The full failure text, which the card may cut after three lines.
            const CardFacts facts = m_facts(m_voices[size_t(index)]);
            if (facts.previewFailure)
                tip = *facts.previewFailure;
        }
        // An empty tip hides the one still showing from the place before.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void ExploreVoiceGrid::tick()
{
    // One run takes 1500 ms, as 33 / 1500 = 0.022 is added every 33 ms. Subtracting 1 keeps the
    // remainder, so 1.012 goes on at 0.012 and the motion stays even.
    m_phase += 33.0 / 1500.0;
    if (m_phase > 1)
        m_phase -= 1;
    update();
}

void ExploreVoiceGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Cleared for each paint and set again by paintCard if a card it draws moves.
    m_animating = false;
    for (size_t i = 0; i < m_cards.size(); ++i) {
        if (!m_cards[i].intersects(event->rect()))
            continue;
        paintCard(painter, m_voices[i], m_cards[i]);
        if (int(i) == m_current && hasFocus() && FocusRing::showsOwnFocus(this))
            FocusRing::paintRing(&painter, QRectF(m_cards[i]), 12, palette());
    }
    // The spinners and the shimmer move only while one of them is in view.
    if (m_animating && !m_animation.isActive())
        m_animation.start();
    else if (!m_animating && m_animation.isActive())
        m_animation.stop();
}

void ExploreVoiceGrid::paintCard(QPainter &painter, const CommunityVoice &voice, const QRect &card)
{
    ExploreVoiceCard::Avatar avatar;
    const CommunityAvatars::State state =
        m_avatars ? m_avatars->state(voice) : CommunityAvatars::State::none;
    if (state == CommunityAvatars::State::loaded)
        avatar.picture = m_avatars->picture(voice.modelId);
    avatar.loading = state == CommunityAvatars::State::loading;
    // Only ever sets the flag, so one moving card is enough and a still one after it does not undo
    // that.
    if (ExploreVoiceCard::paint(painter, voice, card, m_facts(voice), avatar, m_phase, palette(),
                                devicePixelRatioF()))
        m_animating = true;
}

} // namespace quenla
