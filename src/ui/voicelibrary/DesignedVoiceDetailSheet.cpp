/*
 * Builds a window-modal dialog for one saved design prompt and keeps its age line current. The
 * constructor lays out everything from the value it is given, and the buttons forward to the
 * callbacks in Actions, so deleting, remixing or using the prompt happens outside the sheet. A 15
 * second timer calls refreshSavedLine, which formats the time from the prompt's creation to the
 * clock's present through relativeDuration. Closing goes through reject, which hands over to the
 * close callback when there is one.
 */
#include "ui/voicelibrary/DesignedVoiceDetailSheet.h"

#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

// The format is fixed to plain text because QLabel otherwise guesses, and would render a name or
// prompt that looks like rich text instead of showing it as typed.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Sets both roles because a QLabel draws with WindowText while text widgets draw with Text.
void setColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

// The actions parameter is moved from here, so the body must test m_actions instead. The clock is
// set before the body runs because the last step there already reads it.
DesignedVoiceDetailSheet::DesignedVoiceDetailSheet(const SavedDesignedVoice &voice, Actions actions,
                                                   QWidget *parent)
    : QDialog(parent)
    , m_voice(voice)
    , m_actions(std::move(actions))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("designedVoiceDetailSheet"));
    // The title bar shows the prompt's own name, never read as markup.
    setWindowTitle(voice.name);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(480);
    FocusRing::install(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->setContentsMargins(0, 0, 0, 16);
    auto *badge = new QLabel(this);
    const QColor orange(0xF9, 0x73, 0x16);
    // Sized in device pixels but drawn in logical ones: at a ratio of 2 the pixmap is 80 by 80,
    // and the 40 by 40 circle below still fills it.
    QPixmap circle(QSize(40, 40) * devicePixelRatioF());
    circle.setDevicePixelRatio(devicePixelRatioF());
    circle.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the label takes its copy of the pixmap.
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuenlaDesign::withOpacity(orange, 0.14));
        painter.drawEllipse(QRectF(0, 0, 40, 40));
        // Centred in the badge: 11 + 18 + 11 = 40.
        painter.drawPixmap(QPointF(11, 11), QuenlaIcons::pixmap(QStringLiteral("bookmark.fill"),
                                                                orange, 18, devicePixelRatioF()));
    }
    badge->setPixmap(circle);
    badge->setFixedSize(40, 40);
    header->addWidget(badge, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel *name = plainLabel(voice.name, QuenlaDesign::systemFont(15, QFont::DemiBold), this);
    name->setObjectName(QStringLiteral("detailName"));
    name->setWordWrap(true);
    titles->addWidget(name);
    // Starts empty; refreshSavedLine fills it at the end of the constructor.
    m_saved = plainLabel(QString(), QuenlaDesign::systemFont(11), this);
    m_saved->setObjectName(QStringLiteral("detailSaved"));
    setColor(m_saved, QuenlaDesign::foreground(Foreground::secondary, palette()));
    titles->addWidget(m_saved);
    header->addLayout(titles, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("detailClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                                       QuenlaDesign::foreground(Foreground::tertiary, palette())));
    m_close->setIconSize(QSize(20, 20));
    m_close->setAccessibleName(QStringLiteral("Close voice details"));
    // reject is virtual, so the click reaches this class's override although the pointer names
    // QDialog.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(header);

    QLabel *caption = plainLabel(QStringLiteral("DESCRIPTION"),
                                 QuenlaDesign::systemFont(10, QFont::DemiBold), this);
    QFont captionFont = caption->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    caption->setFont(captionFont);
    setColor(caption, QuenlaDesign::foreground(Foreground::secondary, palette()));
    layout->addWidget(caption);
    layout->addSpacing(6);
    QLabel *prompt = plainLabel(voice.prompt, QuenlaDesign::systemFont(13), this);
    prompt->setObjectName(QStringLiteral("detailPrompt"));
    prompt->setWordWrap(true);
    // The prompt can be copied with the mouse; it is no focus stop that Tab never reaches.
    QuenlaDesign::selectableByMouse(prompt);
    prompt->setMargin(12);
    prompt->setAutoFillBackground(false);
    // The selector matches the object name set above. HexArgb writes the alpha too, which a plain
    // name() would drop. The colours are read once, so a later palette change does not reach this
    // style.
    prompt->setStyleSheet(
        QStringLiteral("QLabel#detailPrompt { background: %1; border: 0.5px solid %2; "
                       "border-radius: 10px; }")
            .arg(
                palette().color(QPalette::Base).name(QColor::HexArgb),
                QuenlaDesign::foreground(Foreground::quaternary, palette()).name(QColor::HexArgb)));
    layout->addWidget(prompt);
    layout->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_delete =
        new QuenlaButton(QStringLiteral("Delete"), QuenlaButtonStyle::Variant::secondary, this);
    m_delete->setObjectName(QStringLiteral("detailDelete"));
    m_delete->setIcon(QuenlaIcons::icon(QStringLiteral("trash")));
    // Push buttons in a dialog are auto-default and become the default when focused. Turning that
    // off here and on Remix keeps Return with the Use button.
    m_delete->setAutoDefault(false);
    m_delete->setFont(QuenlaDesign::systemFont(13));
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_actions.requestDelete)
            m_actions.requestDelete();
    });
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    m_remix =
        new QuenlaButton(QStringLiteral("Remix"), QuenlaButtonStyle::Variant::secondary, this);
    m_remix->setObjectName(QStringLiteral("detailRemix"));
    m_remix->setIcon(QuenlaIcons::icon(QStringLiteral("slider.horizontal.3")));
    m_remix->setAutoDefault(false);
    m_remix->setFont(QuenlaDesign::systemFont(13, QFont::Medium));
    m_remix->setEnabled(bool(m_actions.remix));
    connect(m_remix, &QPushButton::clicked, this, [this] {
        if (m_actions.remix)
            m_actions.remix();
    });
    buttons->addWidget(m_remix);
    m_use =
        new QuenlaButton(QStringLiteral("Use (legacy)"), QuenlaButtonStyle::Variant::primary, this);
    m_use->setObjectName(QStringLiteral("detailUse"));
    m_use->setFont(QuenlaDesign::systemFont(13, QFont::DemiBold));
    m_use->setMinimumWidth(90);
    // QDialog does not click a disabled default button, so without a use action Return does
    // nothing.
    m_use->setEnabled(bool(m_actions.use));
    // Return uses the prompt.
    m_use->setDefault(true);
    m_use->setAutoDefault(true);
    connect(m_use, &QPushButton::clicked, this, [this] {
        if (m_actions.use)
            m_actions.use();
    });
    buttons->addWidget(m_use);
    layout->addLayout(buttons);

    // The "saved … ago" line moves on while the sheet stays open.
    m_tick.setInterval(15000);
    connect(&m_tick, &QTimer::timeout, this, &DesignedVoiceDetailSheet::refreshSavedLine);
    m_tick.start();
    // Fills the line at once; the first tick comes only after 15 seconds.
    refreshSavedLine();
}

// Refreshes at once, so the label follows the new clock without waiting for a tick. The clock must
// be callable, as an empty std::function throws when called.
void DesignedVoiceDetailSheet::setClockForTesting(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    refreshSavedLine();
}

void DesignedVoiceDetailSheet::refreshSavedLine()
{
    m_saved->setText(QStringLiteral("Voice Design \u00B7 saved ") +
                     relativeDuration(m_voice.createdAt, m_clock()) + QStringLiteral(" ago"));
}

// Divides by the largest unit that fits, then the remainder by the next one: 7500 seconds is 7500
// / 3600 = 2 hours with 300 left, and 300 / 60 = 5 minutes. Units have fixed lengths, not calendar
// ones, and fractions are cut off: 360 days is "12 months".
QString DesignedVoiceDetailSheet::relativeDuration(const QDateTime &from, const QDateTime &to)
{
    // A start later than the end, as after a clock change, counts as zero.
    const qint64 seconds = std::max<qint64>(0, from.secsTo(to));
    struct Unit {
        qint64 seconds;
        const char *one;
        const char *many;
    };
    // Must stay ordered from largest to smallest: the search stops at the first unit that fits,
    // and the second part uses the entry right after it.
    static constexpr Unit units[] = {
        {365 * 86400, "year", "years"}, {30 * 86400, "month", "months"},
        {7 * 86400, "week", "weeks"},   {86400, "day", "days"},
        {3600, "hour", "hours"},        {60, "minute", "minutes"},
        {1, "second", "seconds"}};
    // The largest unit that fits, and the next smaller one when it adds something.
    const size_t count = std::size(units);
    size_t first = 0;
    while (first < count && seconds < units[first].seconds)
        ++first;
    // Only zero seconds gets here, since the last unit is 1.
    if (first == count)
        return QStringLiteral("0 seconds");
    auto text = [](qint64 amount, const Unit &unit) {
        return QStringLiteral("%1 %2").arg(amount).arg(
            QString::fromLatin1(amount == 1 ? unit.one : unit.many));
    };
    QString result = text(seconds / units[first].seconds, units[first]);
    if (first + 1 < count) {
        // Looks no further than the neighbouring unit: for 1 day and 5 minutes, 300 / 3600 = 0
        // hours, so the result is just "1 day".
        const qint64 minor = (seconds % units[first].seconds) / units[first + 1].seconds;
        if (minor > 0)
            result += QStringLiteral(", ") + text(minor, units[first + 1]);
    }
    return result;
}

// With a close callback the base class is not called, so the dialog stays visible until the
// callback's side hides it. The callback must not call reject itself, as that would come straight
// back here.
void DesignedVoiceDetailSheet::reject()
{
    // Escape and the close button leave it to the page, which closes the sheet.
    if (m_actions.close)
        m_actions.close();
    else
        QDialog::reject();
}

} // namespace quenla
