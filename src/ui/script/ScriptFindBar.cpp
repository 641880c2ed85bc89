/*
 * Builds a row of a text field and three buttons and turns clicks and keys into signals; the
 * searching itself is left to whoever receives findRequested. The buttons and the field's key
 * filter end in the same signal, sent with the field's text as it is at that moment, empty text
 * included. setNotFound marks the field, and the next change of its text takes the mark away
 * again.
 */
#include "ui/script/ScriptFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace quenla {

namespace {

QToolButton *button(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    return button;
}

} // namespace

ScriptFindBar::ScriptFindBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScriptFindBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setAccessibleName(QStringLiteral("Find in script"));
    m_field->setClearButtonEnabled(true);
    // Return and Escape are caught in eventFilter before the field sees them.
    m_field->installEventFilter(this);
    layout->addWidget(m_field, 1);
    m_previous = button(QStringLiteral("Previous"), this);
    m_next = button(QStringLiteral("Next"), this);
    m_done = button(QStringLiteral("Done"), this);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_done);
    connect(m_previous, &QToolButton::clicked, this,
            [this] { emit findRequested(m_field->text(), true); });
    connect(m_next, &QToolButton::clicked, this,
            [this] { emit findRequested(m_field->text(), false); });
    connect(m_done, &QToolButton::clicked, this, &ScriptFindBar::close);
    connect(m_field, &QLineEdit::textChanged, this, [this] { setNotFound(false); });
    // Hidden explicitly, so that showing the parent does not bring the bar up; open() does.
    hide();
}

void ScriptFindBar::open()
{
    show();
    m_field->selectAll();
    m_field->setFocus(Qt::ShortcutFocusReason);
}

void ScriptFindBar::setNotFound(bool notFound)
{
    m_field->setProperty("notFound", notFound);
    // An empty sheet drops the red and gives back the inherited look.
    m_field->setStyleSheet(notFound ? QStringLiteral("QLineEdit { color: #D92D20; }") : QString());
}

bool ScriptFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift makes the search go backward; the keypad's Enter counts as Return.
            emit findRequested(m_field->text(), key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScriptFindBar::close()
{
    // Hidden first, so that a receiver of closed() finds the bar already gone. This method hides
    // QWidget::close() by name and sends no close event.
    hide();
    emit closed();
}

} // namespace quenla
