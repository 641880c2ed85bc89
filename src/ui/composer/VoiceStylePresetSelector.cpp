/*
 * Shows preset cards with a banner below them, and turns a click on a card into new voice settings
 * written through a binding. A click runs choose, which builds the new value with the static
 * choosing, stores it through the binding's set and then calls refresh. refresh reads the value
 * back and derives both the highlighted card and the banner from detectedPreset, so the look
 * follows the stored values rather than the last click. A change made to the bound value elsewhere
 * shows only once refresh is called again.
 */
#include "ui/composer/VoiceStylePresetSelector.h"

#include "ui/design/DesignText.h"
#include "ui/design/DesignModifiers.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/documents/DocumentsStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quenla {

namespace {

QColor accent(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

} // namespace

PresetCard::PresetCard(VoiceStylePreset preset, QWidget *parent)
    : QAbstractButton(parent)
    , m_preset(preset)
{
    // paintEvent draws text(), so the name set here is also what appears on the card.
    setText(displayName(preset));
    setCursor(Qt::PointingHandCursor);
    // Expanding lets the cards of a grid row share its width, while Fixed holds the height at what
    // sizeHint gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(displayName(preset));
}

void PresetCard::setSelected(bool selected)
{
    // refresh calls this on each card, so only the cards whose state really changes are repainted.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize PresetCard::sizeHint() const
{
    // Adds 12 above, the 20 pixel icon, a gap of 6, one line of text and 12 below: a 16 pixel line
    // gives 66. paintEvent's inset of 4 is taken out of this size, not added to it.
    return {80, 12 + 20 + 6 + fontMetrics().height() + 12};
}

void PresetCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PresetCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PresetCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The hover look: a deeper shadow and a card 2 % larger about its centre.
    const qreal scale = m_hovered ? 1.02 : 1.0;
    // Painting is clipped to the widget, so the inset leaves room for the shadow and the hover
    // growth. A card 100 wide has a base of 92, which grows to 93.84 on hover, under 1 pixel more
    // on each side.
    const QRectF base = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Moving the origin to the centre before scaling, and back after, keeps the centre in place;
    // scaling alone would push the card towards the bottom right.
    painter.translate(base.center());
    painter.scale(scale, scale);
    painter.translate(-base.center());
    QPainterPath shape;
    shape.addRoundedRect(base, 8, 8);
    // The shadow goes first so that the fill covers its inner part. Its alpha is 38 of 255 on
    // hover and 12 otherwise.
    paintSoftShadow(painter, shape, QColor(0, 0, 0, int(255 * (m_hovered ? 0.15 : 0.05))),
                    m_hovered ? 4 : 2);
    painter.fillPath(shape, m_selected ? accent(this) : palette().color(QPalette::Button));
    if (m_selected)
        painter.strokePath(shape, QPen(accent(this), 2));

    const QColor ink = m_selected
                           ? QColor(Qt::white)
                           : QuenlaDesign::foreground(QuenlaDesign::Foreground::primary, palette());
    const QIcon icon = DocumentsStyle::symbol(iconName(m_preset), ink);
    const QRectF iconRect(base.center().x() - 10, base.top() + 12, 20, 20);
    // The text is placed from iconRect, not from the icon, so a missing symbol leaves a gap but
    // does not move the name.
    if (!icon.isNull())
        icon.paint(&painter, iconRect.toRect());
    QFont label = font();
    label.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    // The height is measured before the font may shrink, so a smaller name stays centred in the
    // same box.
    const QRectF textRect(base.left() + 8, iconRect.bottom() + 6, base.width() - 16,
                          QFontMetricsF(label).height());
    // Never wraps: shrinks to 0.8 of its size, then is cut.
    if (QFontMetricsF(label).horizontalAdvance(text()) > textRect.width())
        label.setPointSizeF(label.pointSizeF() * 0.8);
    painter.setFont(label);
    painter.setPen(ink);
    painter.drawText(textRect, Qt::AlignCenter,
                     QFontMetrics(label).elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

PresetInfoBanner::PresetInfoBanner(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_description(new QLabel(this))
    , m_useCases(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_useCases->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::caption));
    m_useCases->setStyleSheet(
        QuenlaDesign::foregroundCss(QuenlaDesign::Foreground::secondary, palette()));
    m_description->setWordWrap(true);
    m_useCases->setWordWrap(true);
    texts->addWidget(m_description);
    texts->addWidget(m_useCases);
    row->addWidget(m_icon);
    // The stretch gives the texts all the width the icon does not need.
    row->addLayout(texts, 1);
}

void PresetInfoBanner::setPreset(VoiceStylePreset preset)
{
    m_icon->setPixmap(DocumentsStyle::symbol(iconName(preset), accent(this)).pixmap(20, 20));
    m_description->setText(description(preset));
    m_useCases->setText(useCases(preset));
}

QString PresetInfoBanner::descriptionText() const
{
    return m_description->text();
}

QString PresetInfoBanner::useCasesText() const
{
    return m_useCases->text();
}

void PresetInfoBanner::paintEvent(QPaintEvent *)
{
    // Child widgets are painted after their parent, so this tint lies behind the icon and the
    // texts.
    QPainter painter(this);
    DocumentsStyle::fillRoundedRect(painter, QRectF(rect()), 8,
                                    QuenlaDesign::withOpacity(accent(this), 0.1));
}

VoiceStylePresetSelector::VoiceStylePresetSelector(ValueBinding<VoiceSettings> voiceSettings,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_voiceSettings(std::move(voiceSettings))
    , m_banner(new PresetInfoBanner(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *heading = new QLabel(tr("Style Presets"), this);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    heading->setStyleSheet(QStringLiteral("color: %1;")
                               .arg(QuenlaDesign::cssColor(QuenlaDesign::foreground(
                                   QuenlaDesign::Foreground::secondary, palette()))));
    column->addWidget(heading);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(4);
    int index = 0;
    for (VoiceStylePreset preset : displayablePresets()) {
        auto *card = new PresetCard(preset, this);
        // The preset is captured by value because the loop variable is gone by the time of a
        // click.
        connect(card, &PresetCard::clicked, this, [this, preset] { choose(preset); });
        // Three cards to a row: index 4 lands in row 1, column 1.
        grid->addWidget(card, index / 3, index % 3);
        m_cards.push_back(card);
        ++index;
    }
    column->addLayout(grid);
    column->addWidget(m_banner);
    // Comes last because it needs both the cards and the banner to exist.
    refresh();
}

VoiceSettings VoiceStylePresetSelector::choosing(VoiceStylePreset preset,
                                                 const VoiceSettings &current)
{
    VoiceSettings next = current;
    // Compares with the preset the values match, not with activePreset, so the test agrees with
    // the card that is highlighted. The delivery values stay as they are.
    if (current.detectedPreset() == preset) {
        next.activePreset.reset();
        return next;
    }
    const VoiceSettings values = presetSettings(preset);
    // next began as a copy of current, so fields not assigned here keep their values.
    next.emotionEnergy = values.emotionEnergy;
    next.voiceMatchStrength = values.voiceMatchStrength;
    next.pacing = values.pacing;
    next.fadeOutLength = values.fadeOutLength;
    next.activePreset = preset;
    return next;
}

void VoiceStylePresetSelector::choose(VoiceStylePreset preset)
{
    // Calling an empty std::function throws, so a binding that lacks either end makes a click do
    // nothing.
    if (!m_voiceSettings.get || !m_voiceSettings.set)
        return;
    m_voiceSettings.set(choosing(preset, m_voiceSettings.get()));
    refresh();
}

void VoiceStylePresetSelector::refresh()
{
    // With no getter the result is custom, which hides the banner.
    const VoiceStylePreset detected =
        m_voiceSettings.get ? m_voiceSettings.get().detectedPreset() : VoiceStylePreset::custom;
    for (PresetCard *card : m_cards)
        card->setSelected(card->preset() == detected);
    m_banner->setVisible(detected != VoiceStylePreset::custom);
    // Skipped for custom, so the hidden banner keeps its previous texts.
    if (detected != VoiceStylePreset::custom)
        m_banner->setPreset(detected);
}

} // namespace quenla
