/*
 * Draws the button that names the current speech model and the popup in which the user picks
 * another. The popup takes its content from the ContentViewModel it is given: building reads the
 * catalogue, install states and selection, and a click on a row or variant calls back into
 * models(), so a new choice shows only once the content is built again. rebuild() replaces the
 * content and stores a contentKey(), which rebuildIfChanged() compares to skip needless work.
 * showBelow() rebuilds before it places the popup. Hiding it by whatever route clears the model's
 * show flag.
 */
#include "ui/mainwindow/ModelPicker.h"

#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/PopupWindowAccessibility.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/mainwindow/PickerGlyph.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

// The picker's labels pass clicks through to the row button they sit on.
QLabel *pickerLabel(const QString &text, qreal size, QFont::Weight weight, Foreground level,
                    QWidget *parent)
{
    QLabel *label = QuenlaDesign::textLabel(text, size, weight, level, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel *pickerLabel(const QString &text, QuenlaDesign::TextRole role, Foreground level,
                    QWidget *parent)
{
    QLabel *label = QuenlaDesign::textLabel(text, role, level, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Leaves the painter with antialiasing on, no pen and this brush, so a caller that draws more
// afterwards must set its own pen and brush.
void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

// A plain button whose label is a layout of child widgets; it draws a hover fill, or a fixed fill
// when one is set (the selected variant).
class LayoutButton : public QAbstractButton {
public:
    explicit LayoutButton(qreal radius, QWidget *parent)
        : QAbstractButton(parent)
        , m_radius(radius)
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves; the underMouse() test in
        // paintEvent would otherwise show a stale hover fill.
        setAttribute(Qt::WA_Hover);
    }
    // Does not ask for a repaint, so it is meant for use while the button is being built. A colour
    // never set stays invalid, which paintEvent takes as no fixed fill.
    void setFill(const QColor &fill) { m_fill = fill; }
    // The label is made of child widgets rather than button text, so both size hints come from the
    // layout; without one they are invalid and give no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The fixed fill wins over hover, so the selected variant looks the same with the pointer
        // on it.
        if (m_fill.isValid())
            fillRounded(painter, rect(), m_radius, m_fill);
        else if (underMouse())
            fillRounded(painter, rect(), m_radius,
                        QuenlaDesign::foreground(Foreground::quaternary, palette()));
    }

private:
    qreal m_radius;
    QColor m_fill;
};

} // namespace

ModelPickerButton::ModelPickerButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(QuenlaDesign::systemFont(12, QFont::Medium));
    setAccessibleName(QStringLiteral("Model"));
}

void ModelPickerButton::setTitle(const QString &title)
{
    // An unchanged title costs no new layout pass. A changed one needs updateGeometry() as well as
    // update(), because sizeHint() depends on the text's width.
    if (title == text())
        return;
    setText(title);
    setAccessibleDescription(title);
    updateGeometry();
    update();
}

QSize ModelPickerButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left padding, text, gap, room for the chevron, right padding: a 60 pixel title gives 8 + 60
    // + 4 + 11 + 8 = 91. The height is at least 26, so a 15 pixel font gives 26 and an 18 pixel
    // one 28.
    return {8 + metrics.horizontalAdvance(text()) + 4 + 11 + 8,
            std::max(26, metrics.height() + 10)};
}

void ModelPickerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_hovered || isDown())
        fillRounded(painter, rect(), 6,
                    QuenlaDesign::foreground(Foreground::quaternary, palette()));
    const QColor color = QuenlaDesign::foreground(Foreground::primary, palette());
    painter.setPen(color);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    // Starts at the same 8 pixel padding that sizeHint() counts, with one spare pixel beyond the
    // measured width.
    painter.drawText(QRect(8, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    // The chevron at 9 points, medium weight.
    const qreal s = 9;
    // With a 60 pixel title in a 26 pixel high button, x is 72 and y is 8.5, so the stroke runs
    // from (73.35, 11.65) down to (76.5, 14.8) and up to (79.65, 11.65).
    const qreal x = 8 + textWidth + 4;
    const qreal y = (height() - s) / 2.0;
    QPainterPath chevron;
    chevron.moveTo(x + s * 0.15, y + s * 0.35);
    chevron.lineTo(x + s * 0.5, y + s * 0.7);
    chevron.lineTo(x + s * 0.85, y + s * 0.35);
    // Set again here because fillRounded(), which also turns it on, runs only while the button is
    // hovered or pressed.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The hover fill may have left a brush on the painter, and drawPath() would then fill the open
    // chevron as a triangle.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

void ModelPickerButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ModelPickerButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The order of the tests matters: a model that is ready or installing keeps that indicator even
// when a reason for being unavailable is given. The reason counts only for a model that would
// otherwise offer a download.
ModelPopoverRow::Indicator ModelPopoverRow::indicatorFor(const SpeechModelDescriptor &model,
                                                         SpeechModelInstallState state,
                                                         bool unavailable)
{
    const bool ready = state == SpeechModelInstallState::bundled ||
                       state == SpeechModelInstallState::installed || model.isBundled;
    if (ready)
        return Indicator::none;
    if (state == SpeechModelInstallState::installing)
        return Indicator::installing;
    return unavailable ? Indicator::unavailable : Indicator::download;
}

ModelPopoverRow::ModelPopoverRow(const SpeechModelDescriptor &model, SpeechModelInstallState state,
                                 bool selected, bool prefersLowMemory,
                                 const std::optional<QString> &unavailableReason, QWidget *parent)
    : QAbstractButton(parent)
    , m_modelID(model.id)
    , m_indicator(indicatorFor(model, state, unavailableReason.has_value()))
    , m_selected(selected)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(model.displayName);
    // paintEvent does not draw this text; the labels below show the name.
    setText(model.displayName);
    // A button is fixed in height by default; a row grows with its wrapped description.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(pickerLabel(model.displayName, 13, QFont::Medium, Foreground::primary, this));
    if (!model.shortDescription.isEmpty()) {
        QLabel *about =
            pickerLabel(model.shortDescription, 11, QFont::Normal, Foreground::secondary, this);
        about->setWordWrap(true);
        texts->addWidget(about);
    }
    // The stretch gives the texts the spare width, which pushes the indicator and checkmark to the
    // right edge.
    row->addLayout(texts, 1);

    if (m_indicator == Indicator::download) {
        auto *indicator = new QHBoxLayout;
        indicator->setSpacing(4);
        // The low-memory size is used only when the model has one and that variant is preferred;
        // otherwise the ordinary estimate applies, which may itself be absent. A size of 2.34 is
        // shown as "2.3 GB"; with no size the glyph stands alone.
        const std::optional<double> size = model.lowMemoryDownloadSizeGB && prefersLowMemory
                                               ? model.lowMemoryDownloadSizeGB
                                               : model.estimatedDownloadSizeGB;
        if (size) {
            m_size = pickerLabel(QString::asprintf("%.1f GB", *size),
                                 QuenlaDesign::TextRole::caption, Foreground::tertiary, this);
            indicator->addWidget(m_size);
        }
        indicator->addWidget(new PickerGlyph(PickerGlyph::Kind::download, 13, this));
        row->addLayout(indicator);
    } else if (m_indicator == Indicator::unavailable) {
        row->addWidget(pickerLabel(QString::fromLatin1(kNotAvailableInThisBuild),
                                   QuenlaDesign::TextRole::caption, Foreground::tertiary, this));
        // The reason holds a value in this branch, since indicatorFor() returns unavailable only
        // when has_value() was true.
        setToolTip(*unavailableReason);
        setAccessibleDescription(QString::fromLatin1(kNotAvailableInThisBuild) +
                                 QStringLiteral(". ") + *unavailableReason);
    } else if (m_indicator == Indicator::installing) {
        row->addWidget(new PickerGlyph(PickerGlyph::Kind::activity, 14, this));
    }
    // Independent of the indicator, so a selected model that is not yet installed shows both its
    // download glyph and the checkmark.
    if (selected)
        row->addWidget(new PickerGlyph(PickerGlyph::Kind::checkmark, 12, this));
}

// Empty for a row that has no size label: one with another indicator, or a download of unknown
// size.
QString ModelPopoverRow::downloadSizeText() const
{
    return m_size ? m_size->text() : QString();
}

void ModelPopoverRow::paintEvent(QPaintEvent *)
{
    // An idle row paints nothing, so the popover's own background shows behind its labels.
    if (!m_hovered && !isDown())
        return;
    QPainter painter(this);
    fillRounded(painter, rect(), 6, QuenlaDesign::foreground(Foreground::quaternary, palette()));
}

void ModelPopoverRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ModelPopoverRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ModelPickerPopover::ModelPickerPopover(ContentViewModel *model, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
{
    // A click on the picker button while the popover is open only closes it, rather than
    // closing and reopening it at once.
    setAttribute(Qt::WA_NoMouseReplay);
    // paintEvent draws a rounded panel; this keeps the corners outside it see-through instead of
    // filled as a square window.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("ModelPickerPopover"));
    exposePopupWindow(this, QStringLiteral("Model"));
    // A window of its own: the main window's ring does not reach into it.
    FocusRing::install(this);
    m_layout->setContentsMargins(6, 6, 6, 6);
    m_layout->setSpacing(0);
    // With the width fixed, rebuild() has only the height left to work out.
    setFixedWidth(kWidth);
}

// A text fingerprint of what the popover shows: the selected model, the workspace mode, then one
// line per catalogue entry. An entry reads as id, "=", install state, and a closing "!" when the
// model has an unavailable reason. Only the presence of a reason counts, not its wording. A model
// without a recorded state gets an empty state.
QString ModelPickerPopover::contentKey() const
{
    QStringList parts{m_model->models().selectedModelID(),
                      rawValue(m_model->choices().workspaceMode())};
    const auto states = m_model->models().installStates();
    for (const auto &descriptor : m_model->models().catalog()) {
        auto found = states.find(descriptor.id);
        parts << descriptor.id + QLatin1Char('=') +
                     (found == states.end() ? QString() : rawValue(found->second)) +
                     (m_model->models().unavailableReason(descriptor.id) ? QStringLiteral("!")
                                                                         : QString());
    }
    return parts.join(QLatin1Char('\n'));
}

// Leaves the existing rows in place when the key is the same, so that a change which does not
// touch the key does not replace widgets under the user's pointer.
void ModelPickerPopover::rebuildIfChanged()
{
    if (contentKey() != m_builtKey)
        rebuild();
}

void ModelPickerPopover::rebuild()
{
    m_builtKey = contentKey();
    // Taking the first item until none is left empties the layout. The top-level items are
    // widgets, and whatever is nested in them goes with its parent.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // The old rows go at once from the screen; deletion waits, since one of them may be the
        // button whose click is being handled.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Frees only the layout's item; the widget belongs to the popover and is deleted
        // separately above.
        delete item;
    }
    // These point into the widgets just discarded. They must be null before building, because
    // buildFamilySection() sets some of them only when the family is selected, and paintEvent()
    // and the accessors read null as not shown.
    m_divider = nullptr;
    m_familyHeader = m_turbo = m_multilingual = nullptr;
    m_familyDescription = nullptr;

    const auto states = m_model->models().installStates();
    const QString selected = m_model->models().selectedModelID();
    const auto others = m_model->models().nonChatterboxModelsForCurrentWorkspace();
    for (const SpeechModelDescriptor &descriptor : others) {
        auto found = states.find(descriptor.id);
        // A model missing from the state map counts as not installed.
        const auto state =
            found == states.end() ? SpeechModelInstallState::notInstalled : found->second;
        auto *row = new ModelPopoverRow(descriptor, state, descriptor.id == selected,
                                        m_model->models().prefersLowMemoryVariant(descriptor),
                                        m_model->models().unavailableReason(descriptor.id), this);
        // The click handler outlives this loop and the local list that the descriptor refers to,
        // so it keeps its own copy of the ID.
        const QString id = descriptor.id;
        connect(row, &QAbstractButton::clicked, this,
                [this, id] { m_model->models().chooseModelFromPicker(id); });
        m_layout->addWidget(row);
    }
    if (!m_model->models().chatterboxModelsForCurrentWorkspace().empty()) {
        // The divider separates two groups, so it is left out when the family section stands
        // alone.
        if (!others.empty()) {
            m_divider = new QWidget(this);
            auto *dividerLayout = new QVBoxLayout(m_divider);
            dividerLayout->setContentsMargins(0, 4, 0, 4);
            auto *line = new QFrame(m_divider);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            QPalette palette = line->palette();
            // A plain frame draws its line in the WindowText colour, so that is the role to
            // change.
            palette.setColor(QPalette::WindowText,
                             QuenlaDesign::foreground(Foreground::quaternary, this->palette()));
            line->setPalette(palette);
            dividerLayout->addWidget(line);
            m_layout->addWidget(m_divider);
        }
        m_layout->addWidget(buildFamilySection());
    }
    // Descriptions wrap: the height is the one the rows need at the popover's fixed width.
    m_layout->activate();
    resize(kWidth, m_layout->totalHeightForWidth(kWidth));
}

// Builds the Chatterbox entry in one of two forms. While another model is current it is a header
// with a tagline, much like an ordinary row. While a Chatterbox model is current, the header
// carries a checkmark and is followed by the variant switch and the chosen variant's description.
QWidget *ModelPickerPopover::buildFamilySection()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);

    const QString currentID = m_model->choices().currentModel().id;
    const bool familySelected = chatterboxVariantForModelID(currentID).has_value();
    const ChatterboxVariant variant = m_model->models().selectedChatterboxVariant();

    auto *header = new LayoutButton(6, section);
    header->setAccessibleName(QStringLiteral("Chatterbox"));
    auto *headerRow = new QHBoxLayout(header);
    // The unselected header takes the same 7 pixel padding as a model row; the selected one drops
    // it because the layout's spacing already parts it from the switch.
    headerRow->setContentsMargins(0, familySelected ? 0 : 7, 0, familySelected ? 0 : 7);
    headerRow->setSpacing(8);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    headerTexts->addWidget(
        pickerLabel(QStringLiteral("Chatterbox"), 13, QFont::Medium, Foreground::primary, header));
    if (!familySelected) {
        headerTexts->addWidget(pickerLabel(QStringLiteral("Voice cloning with expression tags"), 11,
                                           QFont::Normal, Foreground::secondary, header));
    }
    headerRow->addLayout(headerTexts, 1);
    // The family is no download when this installation can install neither variant.
    const std::optional<QString> turboReason =
        m_model->models().unavailableReason(modelID(ChatterboxVariant::turbo));
    const std::optional<QString> multilingualReason =
        m_model->models().unavailableReason(modelID(ChatterboxVariant::multilingual));
    if (turboReason && multilingualReason) {
        // Under the description: beside it the two would share a row too narrow for either.
        headerTexts->addWidget(pickerLabel(QString::fromLatin1(kNotAvailableInThisBuild),
                                           QuenlaDesign::TextRole::caption, Foreground::tertiary,
                                           header));
        // Both reasons exist here; the one shown belongs to the variant currently chosen, so with
        // Turbo chosen it is Turbo's.
        const QString &reason =
            variant == ChatterboxVariant::turbo ? *turboReason : *multilingualReason;
        header->setToolTip(reason);
        header->setAccessibleDescription(QString::fromLatin1(kNotAvailableInThisBuild) +
                                         QStringLiteral(". ") + reason);
    }
    if (familySelected)
        headerRow->addWidget(new PickerGlyph(PickerGlyph::Kind::checkmark, 12, header));
    connect(header, &QAbstractButton::clicked, this,
            [this] { m_model->models().chooseChatterboxFamily(); });
    m_familyHeader = header;
    layout->addWidget(header);

    // Returning here leaves the variant buttons and description null, so variantButton() gives
    // null, familyDescription() gives an empty string and paintEvent() draws no track.
    if (!familySelected)
        return section;

    auto *switchFrame = new QWidget(section);
    switchFrame->setObjectName(QStringLiteral("VariantSwitch"));
    auto *switchRow = new QHBoxLayout(switchFrame);
    switchRow->setContentsMargins(3, 3, 3, 3);
    switchRow->setSpacing(0);
    // The popover paints the switch's track itself, underneath this frame; a background filled
    // here would cover it.
    switchFrame->setAutoFillBackground(false);
    for (ChatterboxVariant each : {ChatterboxVariant::turbo, ChatterboxVariant::multilingual}) {
        const bool on = each == variant;
        auto *button = new LayoutButton(8, switchFrame);
        const bool turbo = each == ChatterboxVariant::turbo;
        button->setAccessibleName(turbo ? QStringLiteral("Turbo") : QStringLiteral("Multilingual"));
        if (on)
            button->setFill(palette().color(QPalette::Highlight));
        auto *stack = new QVBoxLayout(button);
        stack->setContentsMargins(0, 8, 0, 8);
        stack->setSpacing(2);
        QLabel *title =
            pickerLabel(button->accessibleName(), 12, QFont::DemiBold, Foreground::primary, button);
        QLabel *caption =
            pickerLabel(turbo ? QStringLiteral("English") : QStringLiteral("23 langs"),
                        QuenlaDesign::TextRole::caption, Foreground::secondary, button);
        // The chosen button is filled with the highlight colour, so its labels turn white to stand
        // out, the caption slightly fainter than the title.
        if (on) {
            QuenlaDesign::setTextColor(title, Qt::white);
            QuenlaDesign::setTextColor(caption, QuenlaDesign::withOpacity(Qt::white, 0.82));
        }
        title->setAlignment(Qt::AlignHCenter);
        caption->setAlignment(Qt::AlignHCenter);
        stack->addWidget(title);
        stack->addWidget(caption);
        connect(button, &QAbstractButton::clicked, this,
                [this, each] { m_model->models().chooseChatterboxVariant(each); });
        // Equal stretch gives both variants half of the switch, whatever the length of their
        // labels.
        switchRow->addWidget(button, 1);
        (turbo ? m_turbo : m_multilingual) = button;
    }
    layout->addWidget(switchFrame);

    // The description follows the chosen variant; if the catalogue has no descriptor for it, the
    // section ends with the switch.
    if (auto descriptor = m_model->models().descriptor(modelID(variant))) {
        m_familyDescription = pickerLabel(descriptor->shortDescription, 11, QFont::Normal,
                                          Foreground::secondary, section);
        m_familyDescription->setWordWrap(true);
        layout->addWidget(m_familyDescription);
    }
    return section;
}

void ModelPickerPopover::showBelow(QWidget *anchor)
{
    // Rebuilds without checking the key, so the content and the height are current before the
    // popover appears.
    rebuild();
    // Half the button's width minus half the popover's centres one under the other: for a 100
    // pixel button and a popover of, say, 300, the left edge lies 100 pixels left of the button's.
    // The top sits 4 pixels below the button.
    QPoint below =
        anchor->mapToGlobal(QPoint(anchor->width() / 2 - kWidth / 2, anchor->height() + 4));
    // Centred under the button, but kept inside the window (and the screen) where it fits.
    QRect area = anchor->window()->geometry();
    if (const QScreen *screen = anchor->screen())
        area = area.intersected(screen->availableGeometry());
    // The width test also keeps the clamp's lower bound from exceeding its upper one, which
    // std::clamp requires. With an area from 0 to 1000 and a 300 pixel popover, a left edge of 750
    // becomes 700. In a narrower area the popover stays centred, and the vertical position is not
    // adjusted.
    if (area.width() >= kWidth)
        below.setX(std::clamp(below.x(), area.left(), area.left() + area.width() - kWidth));
    move(below);
    show();
}

// Lists the model rows from top to bottom; the cast drops the divider and the family section,
// which share the same layout.
QList<ModelPopoverRow *> ModelPickerPopover::rows() const
{
    QList<ModelPopoverRow *> list;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto *row = qobject_cast<ModelPopoverRow *>(m_layout->itemAt(i)->widget()))
            list << row;
    }
    return list;
}

// Null while the switch is not shown, that is, unless a Chatterbox model was current at the last
// rebuild.
QAbstractButton *ModelPickerPopover::variantButton(ChatterboxVariant variant) const
{
    return variant == ChatterboxVariant::turbo ? m_turbo : m_multilingual;
}

QString ModelPickerPopover::familyDescription() const
{
    return m_familyDescription ? m_familyDescription->text() : QString();
}

void ModelPickerPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A click outside closes the popover; the window's flag follows.
    if (m_model->models().showModelPicker())
        m_model->models().setShowModelPicker(false);
}

void ModelPickerPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Hiding is enough: hideEvent() then clears the model's flag, just as for a click outside.
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModelPickerPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette()), 1));
    painter.setBrush(palette().color(QPalette::Window));
    // The half-pixel inset puts the 1 pixel outline on pixel centres, so it stays sharp and inside
    // the window: at a width of 300 it runs from 0.5 to 299.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The variant switch's track, behind its two buttons.
    if (m_turbo) {
        // Both buttons share this parent frame. It is nested inside the family section, so its
        // origin has to be mapped into the popover's coordinates before painting.
        QWidget *track = m_turbo->parentWidget();
        const QRect area(track->mapTo(this, QPoint(0, 0)), track->size());
        fillRounded(painter, area, 10, QuenlaDesign::foreground(Foreground::quaternary, palette()));
    }
}

} // namespace quenla
