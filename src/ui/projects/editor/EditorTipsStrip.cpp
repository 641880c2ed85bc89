/*
 * Lays out a row of key-and-words tips with a dismiss button at its end, and hides tips as the
 * width shrinks. The constructor builds the tips in a fixed order, and fitTips() and
 * minimumSizeHint() address them by index, so a tip added, removed or moved means changing those
 * indexes too. Fitting happens on resize alone, as the texts do not change afterwards. Clicks on
 * the last tip and on the dismiss button are only passed on as signals; the strip does not hide
 * itself.
 */
#include "ui/projects/editor/EditorTipsStrip.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

namespace quenla {

using QuenlaDesign::Foreground;

namespace {

// The last tip is pressed to open every shortcut; it draws only its labels.
class TipButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    // Needs an installed layout; tip() adds one right after creating the button.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves painting pure virtual, so a body is required; the child labels paint
    // themselves.
    void paintEvent(QPaintEvent *) override {}
};

// The key label is added before the words, and other code counts on that order: the constructor
// takes the second label as the words that may be hidden, and minimumSizeHint() takes the first
// layout item as the key.
QWidget *tip(const QString &key, const QString &label, QWidget *parent, bool pressable = false)
{
    QWidget *tip = pressable ? new TipButton(parent) : new QWidget(parent);
    auto *row = new QHBoxLayout(tip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    QFont keyFont = QuenlaDesign::systemFont(10, QFont::DemiBold);
    auto *keyLabel = QuenlaDesign::textLabel(key, 10, QFont::DemiBold, tip);
    keyLabel->setFont(keyFont);
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    keyLabel->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: "
                       "4px; padding: 2px 5px; }")
            .arg(QuenlaDesign::cssColor(accent),
                 QuenlaDesign::cssColor(QuenlaDesign::withOpacity(accent, 0.1))));
    row->addWidget(keyLabel);
    row->addWidget(QuenlaDesign::textLabel(label, 10.5, QFont::Normal, Foreground::secondary, tip));
    tip->setAccessibleName(key + QStringLiteral(": ") + label);
    if (pressable) {
        // Presses must land on the button and not on the labels covering it. This runs after both
        // labels were added, as it reaches only children that exist by now.
        for (QWidget *child : tip->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        tip->setFocusPolicy(Qt::StrongFocus);
        tip->setCursor(Qt::PointingHandCursor);
        tip->setToolTip(label);
    }
    return tip;
}

} // namespace

EditorTipsStrip::EditorTipsStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorTipsStrip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 10, 5);
    row->setSpacing(14);
    const std::pair<QString, QString> tips[] = {
        {QStringLiteral("/"), QStringLiteral("Add speakers")},
        {QStringLiteral("["), QStringLiteral("Expression tags")},
        {QStringLiteral("J K L"), QStringLiteral("Shuttle transport")},
        {QStringLiteral("I / O"), QStringLiteral("Set loop region")},
        {QStringLiteral("?"), QStringLiteral("All shortcuts")},
    };
    for (const auto &[key, label] : tips) {
        // Only "?" becomes a button. The cast after the loop relies on that tip being the last one
        // in the list.
        m_tips.push_back(tip(key, label, this, key == QLatin1String("?")));
        row->addWidget(m_tips.back());
    }
    m_shortcutsTip = static_cast<QAbstractButton *>(m_tips.back());
    connect(m_shortcutsTip, &QAbstractButton::clicked, this, &EditorTipsStrip::shortcutsRequested);
    row->addStretch(1);
    m_dismiss = new QToolButton(this);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setFixedSize(18, 18);
    m_dismiss->setIconSize(QSize(9, 9));
    m_dismiss->setIcon(QuenlaIcons::icon(
        QStringLiteral("xmark"), QuenlaDesign::foreground(Foreground::tertiary, palette())));
    m_dismiss->setToolTip(QStringLiteral("Hide tips"));
    m_dismiss->setAccessibleName(QStringLiteral("Hide tips"));
    connect(m_dismiss, &QToolButton::clicked, this, &EditorTipsStrip::dismissRequested);
    row->addWidget(m_dismiss);
    // The "?" keeps its key when its words give way; its name and tooltip keep them.
    m_shortcutsWords = m_shortcutsTip->findChildren<QLabel *>().value(1);
}

// A narrow editor drops whole tips rather than squeezing their words: the first ones first.
// "I / O" stays (only this strip offers the loop keys), and so does "?", which opens every
// shortcut: at the narrowest it keeps only its key.
void EditorTipsStrip::fitTips()
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    // What is left for the tips. Each tip is then counted together with one spacing.
    const int available = width() - margins.left() - margins.right() - m_dismiss->width();
    const auto widthOf = [&](QWidget *tip) { return tip->sizeHint().width() + spacing; };
    // Shown again before measuring, because a layout leaves hidden widgets out of its size hint
    // and "?" would otherwise count as its key alone.
    m_shortcutsWords->show();
    const int kept = widthOf(m_tips[3]) + widthOf(m_tips[4]);
    int used = kept;
    // The optional tips, from the last one before "I / O" back to the first.
    int shownOptional = 0;
    // Stopping at the first misfit keeps the shown tips in one unbroken run. With 420 available,
    // 200 kept and optional widths of 90, 100 and 110, the sum goes 310, 410, then 500 is too
    // much: two are shown and the first is hidden.
    for (int i = 2; i >= 0; --i) {
        if (used + widthOf(m_tips[size_t(i)]) > available)
            break;
        used += widthOf(m_tips[size_t(i)]);
        ++shownOptional;
    }
    // With two optional tips shown the limit is 3 - 2 = 1, so indexes 1 and 2 are visible and 0 is
    // not.
    for (int i = 0; i < 3; ++i)
        m_tips[size_t(i)]->setVisible(i >= 3 - shownOptional);
    m_shortcutsWords->setVisible(kept <= available);
    m_tips[3]->show();
    m_tips[4]->show();
}

QSize EditorTipsStrip::minimumSizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int key = m_shortcutsTip->layout()->itemAt(0)->widget()->sizeHint().width();
    // Counts the "?" without its words, the form fitTips() falls back to. With "I / O" 60 wide and
    // the key 20 wide: 16 + 60 + 14 + 20 + 14 + 18 + 10 = 152.
    return {margins.left() + m_tips[3]->sizeHint().width() + spacing + key + spacing +
                m_dismiss->width() + margins.right(),
            QWidget::minimumSizeHint().height()};
}

void EditorTipsStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTips();
}

void EditorTipsStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Button), 0.35));
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace quenla
