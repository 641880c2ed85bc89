/*
 * Paints the clone editor's custom widgets and supplies the colours, titles and duration rules
 * they share. The widgets follow one pattern: a setter stores state and calls update(), and
 * paintEvent later draws from that state alone. A recording's length in seconds runs through
 * durationQuality, whose result picks both the message and the colour, while durationFillWidth
 * scales the same length for the bar. PreviewCard instead composes child widgets and shows nothing
 * useful until refresh is called. Sizes are mostly fixed in the constructors, and the painting
 * code relies on those numbers.
 */
#include "ui/voiceclone/VoiceCloneDesign.h"

#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quenla::voiceclone {

using QuenlaDesign::Foreground;

QColor violet()
{
    return Color::hex(u"8B5CF6");
}

QColor cyan()
{
    return Color::hex(u"06B6D4");
}

QColor deepViolet()
{
    return Color::hex(u"7C3AED");
}

// The palette is read on each call, so painting code that calls this follows a theme change, while
// a style sheet built from it keeps the old colour.
QColor faint(const QWidget *widget, double opacity)
{
    return QuenlaDesign::withOpacity(widget->palette().color(QPalette::WindowText), opacity);
}

// Full opacity removes the effect instead of setting it to 1, which spares Qt the offscreen
// drawing an effect costs. setGraphicsEffect deletes the effect it replaces, so `effect` must not
// be used after that. An effect of another kind is left alone at full opacity but replaced below
// it.
void setOpacity(QWidget *widget, double opacity)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

QWidget *column(QWidget *content, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    content->setParent(holder);
    content->setMaximumWidth(kColumnWidth);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    // The stretches on either side have factor 0, so the content takes the width first and they
    // share only what is left past its maximum: a page 800 wide gives 560 to the content and 120
    // to each side.
    layout->addWidget(content, 100);
    layout->addStretch();
    return holder;
}

DurationQuality durationQuality(double d)
{
    // Written as a negation so that NaN, like zero and negative lengths, counts as no recording.
    // The limits then go upwards: 3 is workable, 10 and 30 are recommended, 30.5 is long.
    if (!(d > 0))
        return DurationQuality::none;
    if (d < 3)
        return DurationQuality::tooShort;
    if (d < 10)
        return DurationQuality::workable;
    if (d <= 30)
        return DurationQuality::recommended;
    return DurationQuality::long_;
}

QString durationQualityMessage(DurationQuality quality)
{
    switch (quality) {
    case DurationQuality::none:
        // PreviewCard::refresh hides the dot and the message when this text is empty.
        return {};
    case DurationQuality::tooShort:
        return QString::fromUtf8("Too short — need at least 3s");
    case DurationQuality::workable:
        return QString::fromUtf8("Works with some models — 10s+ recommended");
    case DurationQuality::recommended:
        return QStringLiteral("Recommended for reliable cloning");
    case DurationQuality::long_:
        break;
    }
    return QString::fromUtf8("Long sample — most models work best with 10–30s");
}

QColor durationQualityColor(DurationQuality quality, const QPalette &palette)
{
    switch (quality) {
    case DurationQuality::none:
        return QuenlaDesign::foreground(Foreground::secondary, palette);
    case DurationQuality::workable:
        return violet();
    case DurationQuality::recommended:
        return QuenlaDesign::Colors::success();
    case DurationQuality::tooShort:
    case DurationQuality::long_:
        break;
    }
    // Too short and too long share this orange, so only the message tells them apart.
    return QColor(255, 149, 0);
}

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0s");
    // Cutting off the fraction keeps 2.9 from reading as 3s while it is rated too short. 125.7
    // becomes 125 and reads "2m 5s".
    const auto n = qint64(std::trunc(seconds));
    if (n < 60)
        return QStringLiteral("%1s").arg(n);
    return QStringLiteral("%1m %2s").arg(n / 60).arg(n % 60);
}

double durationFillWidth(double seconds, double width)
{
    if (!(seconds > 0))
        return 0;
    // The full width stands for 30 seconds, and longer recordings stay at full. On a bar 300 wide,
    // 10 seconds fill 100, while half a second would fill 5 and is raised to 8, the least that
    // holds both rounded ends of radius 4.
    return std::max(width * std::min(seconds / 30.0, 1.0), 8.0);
}

QString chipStyle(bool selected, const QWidget *widget)
{
    const QColor text = selected ? violet() : faint(widget, 0.8);
    const QColor fill = selected ? QuenlaDesign::withOpacity(violet(), 0.18) : faint(widget, 0.05);
    const QColor border = selected ? QuenlaDesign::withOpacity(violet(), 0.4) : faint(widget, 0.08);
    // HexArgb keeps the alpha, which the default colour name would drop, leaving the faint fill
    // and border opaque. The colours are fixed in the returned string, so it has to be built and
    // set again when the selection or theme changes.
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                          "border-radius: 14px; padding: 6px 14px; }")
        .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), border.name(QColor::HexArgb));
}

QString genderTitle(SpeechVoiceGender gender)
{
    switch (gender) {
    case SpeechVoiceGender::male:
        return QStringLiteral("Male");
    case SpeechVoiceGender::female:
        return QStringLiteral("Female");
    default:
        return QStringLiteral("Neutral");
    }
}

QString ageTitle(VoiceProfileAge age)
{
    switch (age) {
    case VoiceProfileAge::young:
        return QStringLiteral("Young");
    case VoiceProfileAge::middleAged:
        return QStringLiteral("Middle Aged");
    // The last value leaves the switch for the return below, so every path yields a title. With no
    // default, the compiler can warn about a value added later; until it gets a case it would read
    // "Old". useCaseTitle is built the same way.
    case VoiceProfileAge::old:
        break;
    }
    return QStringLiteral("Old");
}

QString useCaseTitle(VoiceProfileUseCase useCase)
{
    switch (useCase) {
    case VoiceProfileUseCase::conversational:
        return QStringLiteral("Conversational");
    case VoiceProfileUseCase::narration:
        return QStringLiteral("Narration");
    case VoiceProfileUseCase::characterVoice:
        return QStringLiteral("Character Voice");
    case VoiceProfileUseCase::socialMedia:
        return QStringLiteral("Social Media");
    case VoiceProfileUseCase::educational:
        return QStringLiteral("Educational");
    case VoiceProfileUseCase::advertisement:
        return QStringLiteral("Advertisement");
    case VoiceProfileUseCase::audiobook:
        break;
    }
    return QStringLiteral("Audiobook");
}

QString qualityTitle(VoiceProfileQuality quality)
{
    QString raw = rawValue(quality);
    // Needs a raw value of at least one character, as there is no check for an empty string.
    raw[0] = raw[0].toUpper();
    return raw;
}

HeaderIcon::HeaderIcon(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(64, 64);
}

void HeaderIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius of 40 exceeds the circle's 32, so the glow is still faintly visible at the rim,
    // at four fifths of its fade, instead of vanishing before it.
    QRadialGradient glow(QPointF(32, 32), 40);
    glow.setColorAt(0, QuenlaDesign::withOpacity(violet(), 0.2));
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(rect());
    const QPixmap symbol =
        QuenlaIcons::pixmap(QStringLiteral("mic.badge.plus"), violet(), 28, devicePixelRatioF());
    // Centres the 28-pixel symbol in the fixed 64: (64 - 28) / 2 = 18.
    painter.drawPixmap(18, 18, symbol);
}

DropZoneFrame::DropZoneFrame(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(300);
    setAcceptDrops(true);
}

// This class overrides no drag handlers, so its owner has to call this when a drag enters, leaves
// or drops.
void DropZoneFrame::setDragging(bool dragging)
{
    m_dragging = dragging;
    update();
}

void DropZoneFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half of its widest 2.5 falls outside the box; an inset
    // of 1.5 keeps that 1.25 within the widget.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QuenlaDesign::withOpacity(violet(), m_dragging ? 0.15 : 0.06));
    fill.setColorAt(0.5, QuenlaDesign::withOpacity(cyan(), m_dragging ? 0.10 : 0.03));
    fill.setColorAt(1, QuenlaDesign::withOpacity(violet(), m_dragging ? 0.08 : 0.02));
    QPen border(m_dragging ? violet() : faint(this, 0.12), m_dragging ? 2.5 : 1.5);
    // Qt measures dashes in pen widths, so dividing keeps them 12 pixels long with gaps of 8 at
    // either thickness: 2.5 gives 4.8 and 3.2. The flat cap matters too, since the default square
    // one would lengthen the dashes into the gaps.
    border.setDashPattern({12 / border.widthF(), 8 / border.widthF()});
    border.setCapStyle(Qt::FlatCap);
    painter.setPen(border);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 24, 24);
}

DurationBar::DurationBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the colour from the caller, so it should be the one durationQualityColor gives for the
// same length. Before the first call the length is 0 and no fill is drawn, so the unset colour is
// not used.
void DurationBar::setValue(double seconds, const QColor &color)
{
    m_seconds = seconds;
    m_color = color;
    update();
}

void DurationBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double top = (height() - 8) / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint(this, 0.06));
    painter.drawRoundedRect(QRectF(0, top, w, 8), 4, 4);
    const double fill = durationFillWidth(m_seconds, w);
    if (fill > 0) {
        QLinearGradient gradient(0, 0, fill, 0);
        gradient.setColorAt(0, m_color);
        gradient.setColorAt(1, QuenlaDesign::withOpacity(m_color, 0.7));
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(0, top, fill, 8), 4, 4);
    }
    // The marks sit at 3, 10 and 30 seconds on the 30-second scale, matching the limits in
    // durationQuality; change them together.
    for (const double x : {w * 0.1, w / 3.0, w - 2}) {
        const QPointF centre(x, height() / 2.0 - 1);
        painter.setBrush(faint(this, 0.25));
        painter.drawEllipse(centre, 5, 5);
        painter.setBrush(faint(this, 0.5));
        painter.drawEllipse(centre, 2, 2);
    }
}

GradientButton::GradientButton(const QString &text, const QString &symbol, bool symbolFirst,
                               QSize size, qreal radius, QWidget *parent)
    : QPushButton(parent)
    , m_symbol(symbol)
    , m_symbolFirst(symbolFirst)
    , m_radius(radius)
{
    setText(text);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFont(QuenlaDesign::systemFont(13, QFont::DemiBold));
}

// Changes only the drawing: clicks still arrive unless the caller disables the button.
void GradientButton::setBusy(bool busy)
{
    m_busy = busy;
    update();
}

void GradientButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width(), 0);
    fill.setColorAt(0, QuenlaDesign::Colors::voicePrimary());
    fill.setColorAt(1, deepViolet());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // The base class's painting is not called, so keyboard focus would be invisible without this
    // ring. Its radius shrinks by the inset of 2 to stay parallel to the edge.
    if (hasFocus()) {
        painter.setPen(QPen(QuenlaDesign::withOpacity(Qt::white, 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), m_radius - 2, m_radius - 2);
    }
    if (m_busy) {
        // A small spinner standing in for the label while the save runs.
        const int phase = int(QDateTime::currentMSecsSinceEpoch() / 80 % 12);
        const QPointF centre = QRectF(rect()).center();
        for (int i = 0; i < 12; ++i) {
            painter.save();
            painter.translate(centre);
            painter.rotate(i * 30.0);
            // The spoke just behind `phase` is opaque and the others fade backwards from it. With
            // phase 3, spoke 2 gets 12/12, spoke 1 gets 11/12 and spoke 3 only 1/12. The phase
            // comes from the clock, so extra repaints do not speed up the turn of 960 ms.
            painter.setPen(
                QPen(QuenlaDesign::withOpacity(Qt::white, ((i + 12 - phase) % 12 + 1) / 12.0), 2,
                     Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -5), QPointF(0, -9));
            painter.restore();
        }
        // Each busy paint asks for the next one, so the animation ends by itself once
        // setBusy(false) lets painting go on to the label. Passing `this` as context drops the
        // call if the button is destroyed first.
        QTimer::singleShot(80, this, [this] { update(); });
        return;
    }
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int symbolSize = 13;
    const int gap = m_symbol.isEmpty() ? 0 : 7;
    // Symbol, gap and text are centred as one block. A 60-wide text with a symbol makes 80, so on
    // a 160-wide button it starts at 40; the text then begins at 60 if the symbol leads, or the
    // symbol at 107 if it follows.
    const int total = textWidth + (m_symbol.isEmpty() ? 0 : symbolSize + gap);
    int x = (width() - total) / 2;
    const QPixmap symbol = m_symbol.isEmpty() ? QPixmap()
                                              : QuenlaIcons::pixmap(m_symbol, Qt::white, symbolSize,
                                                                    devicePixelRatioF());
    painter.setPen(Qt::white);
    painter.setFont(font());
    if (m_symbolFirst && !symbol.isNull()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
        x += symbolSize + gap;
    }
    painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    x += textWidth + gap;
    if (!m_symbolFirst && !symbol.isNull())
        painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
}

StepButton::StepButton(int number, const QString &label, QWidget *parent)
    : QPushButton(parent)
    , m_number(number)
    , m_label(label)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(30);
    // Measured in the heavier font of the current step, so the label fits in either state. The
    // text starts at 34, after the badge, which leaves 6 to spare.
    setMinimumWidth(
        40 + QFontMetrics(QuenlaDesign::systemFont(13, QFont::DemiBold)).horizontalAdvance(label));
    setAccessibleName(label);
}

void StepButton::setState(bool reached, bool current)
{
    m_reached = reached;
    m_current = current;
    setAccessibleDescription(current ? QStringLiteral("Current step") : QString());
    update();
}

void StepButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(0, (height() - 26) / 2.0, 26, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_reached ? violet()
                               : QuenlaDesign::foreground(Foreground::quaternary, palette()));
    painter.drawEllipse(badge);
    // The tick is for steps already passed; the current step keeps its number even though it is
    // reached.
    if (m_reached && !m_current) {
        painter.drawPixmap(
            badge.center() - QPointF(5.5, 5.5),
            QuenlaIcons::pixmap(QStringLiteral("checkmark"), Qt::white, 11, devicePixelRatioF()));
    } else {
        painter.setFont(QuenlaDesign::systemFont(12, QFont::Bold));
        painter.setPen(m_reached ? QColor(Qt::white)
                                 : QuenlaDesign::foreground(Foreground::secondary, palette()));
        painter.drawText(badge, Qt::AlignCenter, QString::number(m_number));
    }
    painter.setFont(QuenlaDesign::systemFont(13, m_current ? QFont::DemiBold : QFont::Normal));
    painter.setPen(QuenlaDesign::foreground(m_current ? Foreground::primary : Foreground::secondary,
                                            palette()));
    painter.drawText(QRectF(34, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_label);
}

Connector::Connector(QWidget *parent)
    : QWidget(parent)
{
    // Eight dots at a pitch of 7 run from 10 to 62, leaving 10 free on both sides of the 72. The
    // offsets in paintEvent depend on this size.
    setFixedSize(8 * 7 + 16, 10);
}

void Connector::setActive(bool active)
{
    m_active = active;
    update();
}

void Connector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_active ? QuenlaDesign::withOpacity(violet(), 0.6)
                              : palette().color(QPalette::Mid));
    for (int i = 0; i < 8; ++i)
        painter.drawEllipse(QRectF(8 + 2 + i * 7, 3.5, 3, 3));
}

// Only lays out the parts. The buttons' clicks are not connected here, and the play button has no
// icon until refresh sets one.
PreviewCard::PreviewCard(QWidget *parent)
    : CardFrame(14, parent, CardFrame::Fill::faint)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    play = new QPushButton(this);
    play->setFixedSize(44, 44);
    play->setIconSize(QSize(16, 16));
    play->setCursor(Qt::PointingHandCursor);
    play->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 22px; background: "
                       "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
            .arg(QuenlaDesign::withOpacity(violet(), 0.2).name(QColor::HexArgb),
                 QuenlaDesign::withOpacity(cyan(), 0.1).name(QColor::HexArgb)));
    row->addWidget(play);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    fileName = QuenlaDesign::textLabel(QString(), 13, QFont::Medium, this);
    texts->addWidget(fileName);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    duration = QuenlaDesign::textLabel(QString(), 11, QFont::Medium, this);
    dot = QuenlaDesign::textLabel(QString::fromUtf8("·"), 11, QFont::Normal, Foreground::tertiary,
                                  this);
    message = QuenlaDesign::textLabel(QString(), 11, QFont::Normal, Foreground::secondary, this);
    line->addWidget(duration);
    line->addWidget(dot);
    line->addWidget(message);
    line->addStretch();
    texts->addLayout(line);
    // The stretch gives the texts all spare width and so keeps the remove button at the right
    // edge.
    row->addLayout(texts, 1);
    remove = new QPushButton(this);
    remove->setFlat(true);
    remove->setIcon(QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                                      QuenlaDesign::foreground(Foreground::tertiary, palette())));
    remove->setIconSize(QSize(18, 18));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setAccessibleName(QStringLiteral("Remove source audio"));
    remove->setToolTip(QStringLiteral("Remove source audio"));
    row->addWidget(remove);
}

// Has to be called again whenever the source, its length or the playback state changes, as the
// card keeps none of them. A missing and an empty source both hide the card; otherwise only the
// part after the last slash is shown as the name.
void PreviewCard::refresh(const std::optional<QString> &sourceURL, double seconds, bool isPlaying)
{
    const QString url = sourceURL.value_or(QString());
    setVisible(!url.isEmpty());
    fileName->setText(QFileInfo(url).fileName());
    const DurationQuality quality = durationQuality(seconds);
    duration->setText(formatDuration(seconds));
    QuenlaDesign::setTextColor(duration, durationQualityColor(quality, palette()));
    const QString text = durationQualityMessage(quality);
    dot->setVisible(!text.isEmpty());
    message->setVisible(!text.isEmpty());
    message->setText(text);
    play->setIcon(QuenlaIcons::icon(
        isPlaying ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), violet()));
    play->setAccessibleName(isPlaying ? QStringLiteral("Stop source audio preview")
                                      : QStringLiteral("Play source audio preview"));
}

} // namespace quenla::voiceclone
