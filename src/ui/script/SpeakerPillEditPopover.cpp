/*
 * Builds the form that edits one pill's speaker and turns its clicks and keys into calls of the
 * owner's callbacks, skipping those that are not set. The constructor makes the fixed widgets
 * once, and refresh() then updates what depends on the speaker, the other speakers or the open
 * section. Picking a colour only reports it: the form stays open, and the ring moves when the
 * owner answers with setSpeaker(). The other decisions report first and then call dismiss(), which
 * leaves the closing to the owner.
 */
#include "ui/script/SpeakerPillEditPopover.h"

#include "projects/SpeakerPalette.h"
#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/script/ScriptPopoverParts.h"
#include "workspace/script/ScriptStatistics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ScriptPopoverParts;
using QuenlaDesign::Foreground;

namespace {

// A palette colour: a 16 px circle, ringed when it is the speaker's colour.
class Swatch : public QToolButton {
public:
    Swatch(const QString &hex, QWidget *parent)
        : QToolButton(parent)
        , m_color(Color::hex(hex))
    {
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Colour ") + hex);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setRinged(bool ringed)
    {
        m_ringed = ringed;
        update();
    }
    bool ringed() const { return m_ringed; }

protected:
    // The base class is not called, so the circle is drawn without a button frame or icon.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        fillCircle(painter, QRectF(rect()), m_color);
        const QColor primary = palette().color(QPalette::Text);
        const qreal width = m_ringed ? 2 : 1;
        painter.setPen(QPen(m_ringed ? primary : QuenlaDesign::withOpacity(primary, 0.15), width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so the ellipse is inset by half the pen's width to keep
        // the stroke inside the widget. With the 2 px ring it starts at 1 and measures 14 by 14 in
        // the 16 px square.
        painter.drawEllipse(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    QColor m_color;
    bool m_ringed = false;
};

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = QuenlaDesign::textLabel(text, 9, QFont::DemiBold, Foreground::tertiary, parent);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    return label;
}

} // namespace

SpeakerPillEditPopover::SpeakerPillEditPopover(const Speaker &speaker,
                                               std::vector<Speaker> otherSpeakers,
                                               Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_speaker(speaker)
    , m_others(std::move(otherSpeakers))
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("SpeakerPillEditPopover"));
    setAccessibleName(QStringLiteral("Edit speaker"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_nameDot = new QLabel(this);
    m_nameDot->setFixedSize(10, 10);
    nameRow->addWidget(m_nameDot);
    m_name = plainField(QStringLiteral("Speaker name"), 13, QFont::DemiBold, this);
    m_name->setText(speaker.name);
    nameRow->addWidget(m_name, 1);
    column->addLayout(nameRow);
    // The first handler commits the name before it closes; the second closes and drops what was
    // typed.
    onKeys(
        m_name,
        [this] {
            commitRenameIfChanged();
            dismiss();
        },
        [this] { dismiss(); });

    auto *colors = new QVBoxLayout;
    colors->setSpacing(6);
    colors->addWidget(caption(QStringLiteral("COLOR"), this));
    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(6);
    for (const QString &hex : SpeakerPalette::colors()) {
        auto *swatch = new Swatch(hex, this);
        connect(swatch, &QToolButton::clicked, this, [this, hex] {
            if (m_callbacks.onChangeColor)
                m_callbacks.onChangeColor(hex);
        });
        // The swatches keep the palette's order, because refresh() matches them to the colours by
        // index.
        m_swatches.push_back(swatch);
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);
    colors->addLayout(swatchRow);
    column->addLayout(colors);
    column->addWidget(divider(this));

    m_changeHeader = new QPushButton(QStringLiteral("CHANGE TO DIFFERENT SPEAKER"), this);
    m_changeHeader->setFlat(true);
    m_changeHeader->setFont(caption(QString(), this)->font());
    m_changeHeader->setStyleSheet(QStringLiteral("text-align: left; padding: 0px;"));
    connect(m_changeHeader, &QPushButton::clicked, this,
            &SpeakerPillEditPopover::toggleChangeSection);
    column->addWidget(m_changeHeader);
    m_changeBody = new QWidget(this);
    auto *body = new QVBoxLayout(m_changeBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    m_hint =
        QuenlaDesign::textLabel(QStringLiteral("No other speakers yet. Type a name to create one."),
                                10.5, QFont::Normal, Foreground::tertiary, m_changeBody);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(0, 4, 0, 4);
    body->addWidget(m_hint);
    m_otherRowsLayout = new QVBoxLayout;
    m_otherRowsLayout->setSpacing(6);
    body->addLayout(m_otherRowsLayout);
    auto *newRow = new QHBoxLayout;
    newRow->setContentsMargins(6, 4, 6, 4);
    newRow->setSpacing(8);
    newRow->addWidget(symbol(QStringLiteral("plus.circle"), 10,
                             QuenlaDesign::Colors::voicePrimary(), m_changeBody));
    m_newSpeaker = plainField(QStringLiteral("New speaker"), 12, QFont::Normal, m_changeBody);
    newRow->addWidget(m_newSpeaker, 1);
    body->addLayout(newRow);
    onKeys(
        m_newSpeaker,
        [this] {
            const QString name = ScriptStatistics::trimmedSpacesAndTabs(m_newSpeaker->text());
            // A blank name returns before dismiss(), so the popover stays open and nothing is
            // created.
            if (name.isEmpty())
                return;
            if (m_callbacks.onCreateAndChange)
                m_callbacks.onCreateAndChange(name);
            dismiss();
        },
        [this] { dismiss(); });
    // The hint depends on whether this field is empty, so every edit runs refresh(), which also
    // rebuilds the rows of other speakers.
    connect(m_newSpeaker, &QLineEdit::textChanged, this, &SpeakerPillEditPopover::refresh);
    // The section starts closed in two ways: the zero height is where the opening animation
    // begins, and hiding it keeps it from taking room in the column.
    m_changeBody->setMaximumHeight(0);
    m_changeBody->hide();
    column->addWidget(m_changeBody);
    column->addWidget(divider(this));

    auto *buttons = new QHBoxLayout;
    m_delete =
        new QPushButton(QuenlaIcons::icon(QStringLiteral("trash"), QuenlaDesign::Colors::error()),
                        QStringLiteral("Delete"), this);
    m_delete->setFlat(true);
    m_delete->setFont(QuenlaDesign::systemFont(11, QFont::Medium));
    QPalette deletePalette = m_delete->palette();
    deletePalette.setColor(QPalette::ButtonText, QuenlaDesign::Colors::error());
    m_delete->setPalette(deletePalette);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onDelete)
            m_callbacks.onDelete();
        dismiss();
    });
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] {
        commitRenameIfChanged();
        dismiss();
    });
    buttons->addWidget(m_done);
    column->addLayout(buttons);
    setFocusProxy(m_name);
    // This call needs the swatches, the dot, the header, the hint, the row layout and the new
    // speaker's field, so it must come after they are made.
    refresh();
}

void SpeakerPillEditPopover::setSpeaker(const Speaker &speaker, std::vector<Speaker> otherSpeakers)
{
    // The new name is also what commitRenameIfChanged() compares with from now on, so a rename the
    // owner has taken up is not reported a second time.
    m_speaker = speaker;
    m_others = std::move(otherSpeakers);
    refresh();
}

// The name is only reported, and m_speaker keeps the old one until setSpeaker() is called. For a
// speaker "Ana", the text " Ana " trims to the same name and is dropped, "Anna" is reported, and a
// blank field leaves the name alone.
void SpeakerPillEditPopover::commitRenameIfChanged()
{
    const QString name = ScriptStatistics::trimmedSpacesAndTabs(m_name->text());
    if (name.isEmpty() || name == m_speaker.name)
        return;
    if (m_callbacks.onRename)
        m_callbacks.onRename(name);
}

int SpeakerPillEditPopover::ringedSwatch() const
{
    for (size_t i = 0; i < m_swatches.size(); ++i) {
        // The cast holds because the constructor puts nothing but Swatch objects into m_swatches.
        if (static_cast<Swatch *>(m_swatches[i])->ringed())
            return int(i);
    }
    return -1;
}

void SpeakerPillEditPopover::refresh()
{
    const QStringList &palette = SpeakerPalette::colors();
    // The comparison is between strings and exact, case included. A speaker whose colour is not
    // written as in the palette rings no swatch, and ringedSwatch() then gives -1.
    for (qsizetype i = 0; i < palette.size(); ++i)
        static_cast<Swatch *>(m_swatches[size_t(i)])->setRinged(palette[i] == m_speaker.colorHex);
    m_nameDot->setPixmap(QuenlaIcons::pixmap(
        QStringLiteral("circle.fill"), Color::hex(m_speaker.colorHex), 10, devicePixelRatioF()));
    m_changeHeader->setIcon(QuenlaIcons::icon(m_changeOpen ? QStringLiteral("chevron.down")
                                                           : QStringLiteral("chevron.right")));
    m_hint->setVisible(m_others.empty() && m_newSpeaker->text().isEmpty());
    // Rows are deleted later, not at once, because refresh() can run inside a row's own click:
    // onChangeSpeaker may lead the owner to call setSpeaker() while that button is still sending
    // its signal.
    for (QPushButton *row : m_otherRows)
        row->deleteLater();
    m_otherRows.clear();
    for (const Speaker &other : m_others) {
        auto *row = new QPushButton(
            QuenlaIcons::icon(QStringLiteral("circle.fill"), Color::hex(other.colorHex)),
            other.name, m_changeBody);
        row->setFlat(true);
        row->setFont(QuenlaDesign::systemFont(12, QFont::Medium));
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 6px;"));
        row->setAccessibleName(other.name);
        // Each row holds its own copy of the speaker, since setSpeaker() may replace m_others
        // while this handler runs.
        connect(row, &QPushButton::clicked, this, [this, other] {
            if (m_callbacks.onChangeSpeaker)
                m_callbacks.onChangeSpeaker(other);
            dismiss();
        });
        m_otherRowsLayout->addWidget(row);
        m_otherRows.push_back(row);
    }
}

// Flips the state first, so that refresh() draws the matching chevron, then slides the body's
// maximum height between 0 and its size hint. With a hint of 90 px, opening runs from 0 to 90 and
// closing from 90 to 0.
void SpeakerPillEditPopover::toggleChangeSection()
{
    m_changeOpen = !m_changeOpen;
    refresh();
    // The body is shown for closing too, since it has to stay visible until the animation has
    // shrunk it.
    m_changeBody->setVisible(true);
    const int open = m_changeBody->sizeHint().height();
    auto *animation = new QPropertyAnimation(m_changeBody, "maximumHeight", this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(m_changeOpen ? 0 : open);
    animation->setEndValue(m_changeOpen ? open : 0);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        // An open section loses its height cap, or rows added later would be cut off at the height
        // measured here. The handler reads m_changeOpen when the animation ends, so the latest
        // toggle decides.
        m_changeBody->setMaximumHeight(m_changeOpen ? QWIDGETSIZE_MAX : 0);
        m_changeBody->setVisible(m_changeOpen);
        adjustSize();
        // The popover may sit inside another window, which then has to follow its new height.
        if (window() != this)
            window()->adjustSize();
    });
    // Each toggle makes a new animation, and without this flag the finished ones would pile up as
    // children of the popover.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpeakerPillEditPopover::dismiss()
{
    if (m_callbacks.onDismiss)
        m_callbacks.onDismiss();
}

void SpeakerPillEditPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The focus is set from the event loop, once the showing has been handled. With `this` as the
    // context, the call is dropped if the popover is destroyed before then.
    QTimer::singleShot(0, this, [this] { m_name->setFocus(Qt::PopupFocusReason); });
}

} // namespace quenla
