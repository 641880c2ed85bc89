#include "ui/timeline/TimelineView.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/timeline/TimelineHeader.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineTrackSidebar.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

// The focused widget when it is text the user can edit, with its own copy and paste.
TimelineEditor::TextFocus focusedText()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus); line && !line->isReadOnly())
        return {true, [line] { line->copy(); }, [line] { line->paste(); }};
    if (auto *text = qobject_cast<QTextEdit *>(focus); text && !text->isReadOnly())
        return {true, [text] { text->copy(); }, [text] { text->paste(); }};
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus); plain && !plain->isReadOnly())
        return {true, [plain] { plain->copy(); }, [plain] { plain->paste(); }};
    return {};
}

} // namespace

EmptyTimelineCard::EmptyTimelineCard(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EmptyTimelineCard"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(QuenlaIcons::pixmap(QStringLiteral("waveform.badge.plus"),
                                        withOpacity(QuenlaDesign::Colors::voicePrimary(), 0.8), 26,
                                        devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = QuenlaDesign::textLabel(tr("Your timeline is empty"), 13, QFont::DemiBold,
                                            Foreground::primary, this);
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    QLabel *body = QuenlaDesign::textLabel(
        tr("Press Generate below to bring your script to life, or drop music and SFX into the "
           "Media lane."),
        11, QFont::Normal, Foreground::secondary, this);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setFixedWidth(320);
    texts->addWidget(body);
    column->addLayout(texts);
    for (QLabel *label : {icon, title, body})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EmptyTimelineCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.08), 1));
    painter.setBrush(withOpacity(palette().color(QPalette::Button), 0.7));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

TimelineView::TimelineView(TimelineEditor &editor, std::function<void()> onAddMedia,
                           QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("TimelineView"));
    setFocusPolicy(Qt::StrongFocus);
    // Space plays and pauses the timeline here, not the window's player.
    setProperty("usesSpace", true);
    setAccessibleName(tr("Timeline"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new TimelineHeader(editor, onAddMedia, this);
    column->addWidget(m_header);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new TimelineTrackSidebar(editor, onAddMedia, this);
    row->addWidget(m_sidebar);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedWidth(1);
    row->addWidget(divider);
    m_lanes = new TimelineLanesView(editor, this);
    row->addWidget(m_lanes, 1);
    column->addLayout(row, 1);

    m_emptyCard = new EmptyTimelineCard(m_lanes->viewport());
    m_lanes->viewport()->installEventFilter(this);
    connect(&editor, &TimelineEditor::changed, this, &TimelineView::refreshEmptyCard);
    editor.setTextFocusSource(&focusedText);
    refreshEmptyCard();
}

void TimelineView::refreshEmptyCard()
{
    const bool empty = m_editor.script().timeline.clips.empty();
    m_emptyCard->setVisible(empty);
    if (!empty)
        return;
    // Centred in the lane area below the ruler.
    QWidget *area = m_lanes->viewport();
    const QSize size = m_emptyCard->sizeHint();
    const double top = TimelineLanesView::kDialogueLaneTop;
    const double centerY = top + (area->height() - top) / 2;
    m_emptyCard->setGeometry(QRect(
        QPoint(int(area->width() / 2.0 - size.width() / 2.0), int(centerY - size.height() / 2.0)),
        size));
}

bool TimelineView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lanes->viewport() && event->type() == QEvent::Resize)
        refreshEmptyCard();
    return QWidget::eventFilter(watched, event);
}

void TimelineView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_editor.appear();
}

void TimelineView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_editor.disappear();
}

void TimelineView::keyPressEvent(QKeyEvent *event)
{
    if (m_editor.handleKey(Qt::Key(event->key()), event->modifiers(), event->text()) ==
        TimelineEditor::KeyResult::handled) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimelineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(palette().color(QPalette::Button), 0.2));
}

} // namespace quenla
