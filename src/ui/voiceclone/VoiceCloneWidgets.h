/*
 * Paints the clone editor's own widgets by hand and supplies the colours, style strings and titles
 * that go with them. The widgets share one pattern: the owner calls a setter, the setter stores
 * the value and asks for a repaint with update(), and paintEvent() draws from the stored values
 * alone. None of them reads the draft or changes it, so what they show is only as fresh as the
 * last setter call. Functions outside the classes are inline because the definitions sit in a
 * header.
 */
#pragma once

// The drawn pieces and small helpers the voice clone editor's steps share.

#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voiceclone/VoiceCloneView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

struct VoiceCloneView::PreviewCard {
    QWidget *frame = nullptr;
    QPushButton *play = nullptr;
    QLabel *fileName = nullptr;
    QLabel *duration = nullptr;
    QLabel *dot = nullptr;
    QLabel *message = nullptr;
    QPushButton *remove = nullptr;
};

namespace voiceclone {

constexpr int kColumnWidth = 560;
using QuenlaDesign::Foreground;

inline QColor violet()
{
    return Color::hex(u"8B5CF6");
}
inline QColor cyan()
{
    return Color::hex(u"06B6D4");
}
inline QColor deepViolet()
{
    return Color::hex(u"7C3AED");
}

// The palette's text colour at `opacity`: the faint fills and borders the design gives as white
// at a few percent, legible on light and dark themes alike.
inline QColor faint(const QWidget *widget, double opacity)
{
    // The palette is read at each call, so a widget that calls this while painting follows a
    // change of theme at its next repaint.
    return QuenlaDesign::withOpacity(widget->palette().color(QPalette::WindowText), opacity);
}

// Fades a widget through a graphics effect, reusing an opacity effect it already has. At 1.0 or
// more the effect is removed instead of being set to full, because Qt draws a widget with an
// effect through an extra offscreen step. The widget owns its effect, and setting another one, or
// null, deletes the old. An effect of another kind fails the cast: it stays in place at full
// opacity and is replaced below it.
inline void setOpacity(QWidget *widget, double opacity)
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

// A block centred in the page column, at most 560 wide.
inline QWidget *column(QWidget *content, QWidget *parent)
{
    // The holder becomes the parent of the content, so the caller adds the returned holder to its
    // layout, not the content. In a space 800 wide the content stops at 560 and the two stretches
    // share the other 240, 120 on each side; in a space 500 wide the content takes it all.
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    content->setParent(holder);
    content->setMaximumWidth(kColumnWidth);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    layout->addWidget(content, 100);
    layout->addStretch();
    return holder;
}

// A rounded card on a faint fill with a hairline border.
class CardFrame : public QWidget {
public:
    CardFrame(qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The box is moved in by half the pen's width, so that the 1 pixel line covers whole
        // pixels instead of blurring over two. On a card 100 wide the box runs from 0.5 to 99.5
        // and the line fills 0 to 1 and 99 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(faint(this, 0.06), 1));
        painter.setBrush(faint(this, 0.035));
        painter.drawRoundedRect(box, m_radius, m_radius);
    }

private:
    qreal m_radius;
};

// The violet-to-cyan circle behind the page's microphone symbol.
class HeaderIcon : public QWidget {
public:
    explicit HeaderIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The glow fades out at radius 40 while the circle ends at 32, so the rim stays faintly
        // visible: there the opacity is 0.2 * (1 - 32 / 40) = 0.04.
        QRadialGradient glow(QPointF(32, 32), 40);
        glow.setColorAt(0, QuenlaDesign::withOpacity(violet(), 0.2));
        glow.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(rect());
        const QPixmap symbol = QuenlaIcons::pixmap(QStringLiteral("mic.badge.plus"), violet(), 28,
                                                   devicePixelRatioF());
        // Centres the symbol, which is asked for at 28: (64 - 28) / 2 = 18. Both numbers depend on
        // the fixed size set in the constructor.
        painter.drawPixmap(18, 18, symbol);
    }
};

// The dashed drop target; its look follows whether a usable drag is over it.
class DropZoneFrame : public QWidget {
public:
    explicit DropZoneFrame(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(300);
        setAcceptDrops(true);
    }
    // Changes only the look. The frame handles no drag events itself, so its owner has to watch
    // them and report both the start and the end of a drag here.
    void setDragging(bool dragging)
    {
        m_dragging = dragging;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset has room for the thicker of the two borders, whose 2.5 pen reaches 1.25
        // outside the box. Using it for both keeps the outline in place when a drag enters or
        // leaves.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, QuenlaDesign::withOpacity(violet(), m_dragging ? 0.15 : 0.06));
        fill.setColorAt(0.5, QuenlaDesign::withOpacity(cyan(), m_dragging ? 0.10 : 0.03));
        fill.setColorAt(1, QuenlaDesign::withOpacity(violet(), m_dragging ? 0.08 : 0.02));
        QPen border(m_dragging ? violet() : faint(this, 0.12), m_dragging ? 2.5 : 1.5);
        // QPen measures dashes in pen widths, so the lengths are divided by the width to stay at
        // 12 and 8 pixels in both states. With the 2.5 pen the pattern is 4.8 and 3.2, and 4.8 *
        // 2.5 gives 12 again.
        border.setDashPattern({12 / border.widthF(), 8 / border.widthF()});
        // A flat cap ends with the dash. QPen's default square cap would add half a pen width at
        // both ends and eat into the gaps.
        border.setCapStyle(Qt::FlatCap);
        painter.setPen(border);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 24, 24);
    }

private:
    bool m_dragging = false;
};

// The track, fill and marks of the duration block.
class DurationBar : public QWidget {
public:
    explicit DurationBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(double seconds, const QColor &color)
    {
        m_seconds = seconds;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        // Centres the 8 pixel track in the widget's height: (12 - 8) / 2 puts its top at 2.
        const double top = (height() - 8) / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(faint(this, 0.06));
        painter.drawRoundedRect(QRectF(0, top, w, 8), 4, 4);
        const double fill = VoiceCloneView::durationFillWidth(m_seconds, w);
        // At zero there is nothing to draw, and the gradient would have no length to run over.
        if (fill > 0) {
            QLinearGradient gradient(0, 0, fill, 0);
            gradient.setColorAt(0, m_color);
            gradient.setColorAt(1, QuenlaDesign::withOpacity(m_color, 0.7));
            painter.setBrush(gradient);
            painter.drawRoundedRect(QRectF(0, top, fill, 8), 4, 4);
        }
        // The marks are placed by the bar's width alone, so they move with a resize: on a bar 300
        // wide they sit at 30, 100 and 298. The last is held 2 from the right edge so that its
        // inner dot, of radius 2, ends at the edge. They are drawn last to lie over the fill.
        for (const double x : {w * 0.1, w / 3.0, w - 2}) {
            const QPointF centre(x, height() / 2.0 - 1);
            painter.setBrush(faint(this, 0.25));
            painter.drawEllipse(centre, 5, 5);
            painter.setBrush(faint(this, 0.5));
            painter.drawEllipse(centre, 2, 2);
        }
    }

private:
    double m_seconds = 0;
    QColor m_color;
};

// One item of the step indicator: the numbered (or ticked) badge and the step's label.
class StepButton : public QPushButton {
public:
    StepButton(int number, const QString &label, QWidget *parent)
        : QPushButton(parent)
        , m_number(number)
        , m_label(label)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(30);
        // The label is painted by hand and not given to QPushButton as text, so the size hint
        // knows nothing of it and the width must be set here. It is measured in the heavier weight
        // of the current step, which keeps the width the same in both states. The 40 covers the
        // label's start at 34 and leaves 6 spare. The accessible name is set by hand for the same
        // reason.
        setMinimumWidth(
            40 +
            QFontMetrics(QuenlaDesign::systemFont(13, QFont::DemiBold)).horizontalAdvance(label));
        setAccessibleName(label);
    }
    void setState(bool reached, bool current)
    {
        m_reached = reached;
        m_current = current;
        // The weight and the tick only speak to the eye, so the current step is also put into
        // words for a screen reader, and cleared again when it no longer is current.
        setAccessibleDescription(current ? QStringLiteral("Current step") : QString());
        update();
    }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF badge(0, (height() - 26) / 2.0, 26, 26);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_reached ? violet()
                                   : QuenlaDesign::foreground(Foreground::quaternary, palette()));
        painter.drawEllipse(badge);
        // The two flags give these looks: reached but not current is a tick on violet, reached and
        // current is the number on violet, and not reached is the number on a grey tone. The tick
        // is 11 wide, so stepping back 5.5 from the badge's centre centres it.
        if (m_reached && !m_current) {
            painter.drawPixmap(badge.center() - QPointF(5.5, 5.5),
                               QuenlaIcons::pixmap(QStringLiteral("checkmark"), Qt::white, 11,
                                                   devicePixelRatioF()));
        } else {
            painter.setFont(QuenlaDesign::systemFont(12, QFont::Bold));
            painter.setPen(m_reached ? QColor(Qt::white)
                                     : QuenlaDesign::foreground(Foreground::secondary, palette()));
            painter.drawText(badge, Qt::AlignCenter, QString::number(m_number));
        }
        painter.setFont(QuenlaDesign::systemFont(13, m_current ? QFont::DemiBold : QFont::Normal));
        painter.setPen(QuenlaDesign::foreground(
            m_current ? Foreground::primary : Foreground::secondary, palette()));
        painter.drawText(QRectF(34, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         m_label);
    }

private:
    int m_number;
    QString m_label;
    bool m_reached = false;
    bool m_current = false;
};

// The dotted line between the two steps.
class Connector : public QWidget {
public:
    explicit Connector(QWidget *parent)
        : QWidget(parent)
    {
        // Eight dots 7 apart plus 8 at each end make a width of 72. The dots start at 10 and the
        // last one begins at 10 + 7 * 7 = 59 and ends at 62, which leaves 10 free on both sides. A
        // change to the count or spacing here has to be made in paintEvent() too.
        setFixedSize(8 * 7 + 16, 10);
    }
    void setActive(bool active)
    {
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_active ? QuenlaDesign::withOpacity(violet(), 0.6)
                                  : palette().color(QPalette::Mid));
        for (int i = 0; i < 8; ++i)
            painter.drawEllipse(QRectF(8 + 2 + i * 7, 3.5, 3, 3));
    }

private:
    bool m_active = false;
};

// A button drawn on the violet gradient: Import Audio, Continue, Save Voice Sample.
class GradientButton : public QPushButton {
public:
    GradientButton(const QString &text, const QString &symbol, bool symbolFirst, QSize size,
                   qreal radius, QWidget *parent)
        : QPushButton(parent)
        , m_symbol(symbol)
        , m_symbolFirst(symbolFirst)
        , m_radius(radius)
    {
        // The text is drawn by hand but still stored in the button, where paintEvent() reads it
        // back and assistive tools find the button's name.
        setText(text);
        // With a fixed size the button does not shrink or jump when the spinner takes the place of
        // the label. A longer text does not widen it either, so the caller must pick a size that
        // fits.
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
        setFont(QuenlaDesign::systemFont(13, QFont::DemiBold));
    }
    // Only switches the look; disabling the button during the work is left to the caller. Setting
    // it starts the spinner, because each busy paint schedules the next, and clearing it lets that
    // chain run out.
    void setBusy(bool busy)
    {
        m_busy = busy;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), 0);
        fill.setColorAt(0, QuenlaDesign::Colors::voicePrimary());
        fill.setColorAt(1, deepViolet());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        // The base class's painting is not called, so the style draws no focus frame and the
        // keyboard focus has to be shown here. The radius shrinks by the same 2 as the ring, which
        // keeps the two curves parallel.
        if (hasFocus()) {
            painter.setPen(QPen(QuenlaDesign::withOpacity(Qt::white, 0.6), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), m_radius - 2,
                                    m_radius - 2);
        }
        if (m_busy) {
            // A small spinner standing in for the label while the save runs.
            const int phase = int(QDateTime::currentMSecsSinceEpoch() / 80 % 12);
            const QPointF centre = QRectF(rect()).center();
            // The clock moves the phase on every 80 ms, so a full turn takes 12 * 80 = 960 ms and
            // no counter is stored. The spoke just before the phase is brightest and those behind
            // it fade: at phase 3, spoke 2 gets 12/12, spoke 1 gets 11/12 and spoke 3 gets 1/12.
            // Adding 12 keeps the remainder from going negative for spokes below the phase.
            for (int i = 0; i < 12; ++i) {
                painter.save();
                painter.translate(centre);
                painter.rotate(i * 30.0);
                painter.setPen(
                    QPen(QuenlaDesign::withOpacity(Qt::white, ((i + 12 - phase) % 12 + 1) / 12.0),
                         2, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(QPointF(0, -5), QPointF(0, -9));
                painter.restore();
            }
            // Each busy frame asks for the next one, so no timer has to be started or stopped
            // elsewhere. A hidden button gets no paint events and the chain rests until it is
            // shown again; the context object cancels the call if the button is deleted.
            QTimer::singleShot(80, this, [this] { update(); });
            return;
        }
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        const int symbolSize = 13;
        const int gap = m_symbol.isEmpty() ? 0 : 7;
        // The label and symbol are centred as one block. A text 80 wide with a symbol makes 80 +
        // 13 + 7 = 100, so on a button 160 wide the block starts at 30. Without a symbol the gap
        // is 0 and the text alone is centred.
        const int total = textWidth + (m_symbol.isEmpty() ? 0 : symbolSize + gap);
        int x = (width() - total) / 2;
        const QPixmap symbol =
            m_symbol.isEmpty()
                ? QPixmap()
                : QuenlaIcons::pixmap(m_symbol, Qt::white, symbolSize, devicePixelRatioF());
        painter.setPen(Qt::white);
        painter.setFont(font());
        if (m_symbolFirst && !symbol.isNull()) {
            painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
            x += symbolSize + gap;
        }
        // The 2 spare pixels keep a last letter that leans past its measured width from being cut
        // off.
        painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
        x += textWidth + gap;
        if (!m_symbolFirst && !symbol.isNull())
            painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
    }

private:
    QString m_symbol;
    bool m_symbolFirst;
    qreal m_radius;
    bool m_busy = false;
};

// The colours are written into the returned text as they are now, so the caller has to set the
// sheet again when the selection changes. The widget only lends its palette, and only for the
// unselected look.
inline QString chipStyle(bool selected, const QWidget *widget)
{
    const QColor text = selected ? violet() : faint(widget, 0.8);
    const QColor fill = selected ? QuenlaDesign::withOpacity(violet(), 0.18) : faint(widget, 0.05);
    const QColor border = selected ? QuenlaDesign::withOpacity(violet(), 0.4) : faint(widget, 0.08);
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                          "border-radius: 14px; padding: 6px 14px; }")
        .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), border.name(QColor::HexArgb));
}

inline QString genderTitle(SpeechVoiceGender gender)
{
    switch (gender) {
    case SpeechVoiceGender::male:
        return QStringLiteral("Male");
    case SpeechVoiceGender::female:
        return QStringLiteral("Female");
    // Whatever is neither male nor female is called neutral, so a gender added to the enum later
    // would get this title without a compiler warning.
    default:
        return QStringLiteral("Neutral");
    }
}

inline QString ageTitle(VoiceProfileAge age)
{
    switch (age) {
    case VoiceProfileAge::young:
        return QStringLiteral("Young");
    case VoiceProfileAge::middleAged:
        return QStringLiteral("Middle Aged");
    // The switch has no default, so a compiler can warn about an enumerator that is not handled.
    // The last one leaves the switch and shares the final return, which also gives every path a
    // result; useCaseTitle() is built the same way.
    case VoiceProfileAge::old:
        break;
    }
    return QStringLiteral("Old");
}

inline QString useCaseTitle(VoiceProfileUseCase useCase)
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

// Derives the title from the stored raw value by raising its first letter, so a raw value of
// "warm" would read "Warm" and a new quality needs no entry here. The raw value must not be empty,
// because its first character is written to.
inline QString qualityTitle(VoiceProfileQuality quality)
{
    QString raw = rawValue(quality);
    raw[0] = raw[0].toUpper();
    return raw;
}

// Has the signature of VoiceCloneView::Confirm, so it can serve as the confirm member of Dialogs.
// It blocks in exec() until the alert closes, and the buttons are compared while the alert that
// holds them still exists.
inline bool defaultConfirm(QWidget *parent, const QString &title, const QString &message,
                           const QString &destructiveTitle, const QString &cancelTitle)
{
    QuenlaAlert alert(title, message, parent);
    alert.addButton(cancelTitle, QuenlaAlert::Role::cancel);
    QPushButton *destructive = alert.addButton(destructiveTitle, QuenlaAlert::Role::destructive);
    alert.exec();
    return alert.clickedButton() == destructive;
}

} // namespace voiceclone
} // namespace quenla
