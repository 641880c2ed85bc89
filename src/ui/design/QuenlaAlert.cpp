/*
 * Shows a window-modal question and reports which button answered it. Each added button is stored
 * with its role, and that list drives the lookups, the initial focus and the way the dialog
 * closes. A click records the button, emits the signal and then closes the dialog, which lets the
 * callback given to ask() read the recorded answer. Escape takes the same path through the cancel
 * button. Add the buttons before the alert is shown, because the focus is chosen at that moment.
 */
#include "ui/design/QuenlaAlert.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

// A focused button gains a 2px border and gives up 2px of padding on each side (6px 15px becomes
// 4px 13px), so it keeps its size as focus moves. Change the paddings together.
QString buttonSheet(QuenlaAlert::Role role)
{
    // The focus ring is drawn by the sheet too, since a styled button loses the platform's.
    const QString focus = QStringLiteral(
        "QPushButton:focus { border: 2px solid palette(highlight); padding: 4px 13px; }");
    switch (role) {
    case QuenlaAlert::Role::destructive:
        return QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                              "border-radius: 6px; padding: 6px 15px; font-weight: 600; }"
                              "QPushButton:pressed { background: %2; }")
                   .arg(QuenlaDesign::cssColor(QuenlaDesign::Colors::error()),
                        QuenlaDesign::cssColor(QuenlaDesign::Colors::error().darker(120))) +
               focus;
    case QuenlaAlert::Role::confirm:
        return QStringLiteral("QPushButton { background: palette(highlight); color: "
                              "palette(highlighted-text); border: none; border-radius: 6px; "
                              "padding: 6px 15px; font-weight: 600; }") +
               focus;
    case QuenlaAlert::Role::cancel:
        break;
    }
    // Cancel gets a half-transparent grey, which works over light and dark windows alike; its text
    // keeps the palette's colour.
    return QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px; "
                          "padding: 6px 15px; }"
                          "QPushButton:pressed { background: %2; }")
               .arg(QuenlaDesign::cssColor(QColor(128, 128, 128, 46)),
                    QuenlaDesign::cssColor(QColor(128, 128, 128, 90))) +
           focus;
}

} // namespace

QuenlaAlert::QuenlaAlert(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QuenlaAlert"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAccessibleName(title);
    setAccessibleDescription(message);
    // With the width fixed, a long title or message wraps and the alert grows in height only.
    setFixedWidth(kWidth);

    QVBoxLayout *column = QuenlaDesign::vStack(this, 14, QMargins(22, 22, 22, 18));
    QHBoxLayout *head = QuenlaDesign::hStack(nullptr, 14);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("alertIcon"));
    icon->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                        QuenlaDesign::Colors::warning(), 32, devicePixelRatioF()));
    icon->setFixedSize(32, 32);
    head->addWidget(icon, 0, Qt::AlignTop);

    QVBoxLayout *texts = QuenlaDesign::vStack(nullptr, 6);
    m_title = QuenlaDesign::textLabel(title, TextRole::headline, this);
    m_title->setObjectName(QStringLiteral("alertTitle"));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_message =
        QuenlaDesign::textLabel(message, TextRole::subheadline, Foreground::secondary, this);
    m_message->setObjectName(QStringLiteral("alertMessage"));
    m_message->setWordWrap(true);
    // A hidden label takes no room in the layout, so an alert without a message shows no gap below
    // its title.
    m_message->setVisible(!message.isEmpty());
    texts->addWidget(m_message);
    head->addLayout(texts, 1);
    column->addLayout(head);

    m_buttons = QuenlaDesign::hStack(nullptr, 8);
    // The stretch comes first and takes the spare width, which pushes every button added later to
    // the trailing edge.
    m_buttons->addStretch(1);
    column->addLayout(m_buttons);
}

QString QuenlaAlert::title() const
{
    return m_title->text();
}

QString QuenlaAlert::message() const
{
    return m_message->text();
}

void QuenlaAlert::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

QPushButton *QuenlaAlert::addButton(const QString &text, Role role)
{
    // "&" would mark a keyboard mnemonic: button titles show as written.
    auto *button = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), this);
    button->setObjectName(role == Role::destructive ? QStringLiteral("destructiveButton")
                          : role == Role::confirm   ? QStringLiteral("confirmButton")
                                                    : QStringLiteral("cancelButton"));
    // The accessible name keeps the title unescaped: "Save & Close" is stored as the button's text
    // with "&&", yet read aloud and found by button(text) as written.
    button->setAccessibleName(text);
    button->setProperty("destructive", role == Role::destructive);
    button->setStyleSheet(buttonSheet(role));
    button->setFont(
        QuenlaDesign::font(TextRole::body, role == Role::cancel ? QFont::Normal : QFont::DemiBold));
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, button] { onButtonClicked(button); });
    m_buttons->addWidget(button);
    // The order of this list is the order of adding. The lookups return the first match, so of two
    // buttons with the same role or title the earlier one is found.
    m_roles.emplace_back(button, role);
    return button;
}

QPushButton *QuenlaAlert::button(Role role) const
{
    for (const auto &[button, buttonRole] : m_roles)
        if (buttonRole == role)
            return button;
    return nullptr;
}

QList<QPushButton *> QuenlaAlert::buttons() const
{
    QList<QPushButton *> list;
    for (const auto &entry : m_roles)
        list << entry.first;
    return list;
}

QPushButton *QuenlaAlert::button(const QString &text) const
{
    for (const auto &entry : m_roles)
        if (entry.first->accessibleName() == text)
            return entry.first;
    return nullptr;
}

QuenlaAlert::Role QuenlaAlert::role(const QAbstractButton *button) const
{
    for (const auto &[candidate, buttonRole] : m_roles)
        if (candidate == button)
            return buttonRole;
    // A null or unknown button counts as cancel, the answer that changes nothing.
    return Role::cancel;
}

void QuenlaAlert::ask(std::function<void(QAbstractButton *)> answer)
{
    // The alert deletes itself through the event loop after closing, so the button passed to
    // `answer` is still alive during the call. It is a child of the alert and goes with it: do not
    // keep the pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, this, [this, answer = std::move(answer)] {
        if (answer)
            answer(m_clicked);
    });
    // Returns at once; the answer comes later through finished.
    open();
}

void QuenlaAlert::onButtonClicked(QPushButton *button)
{
    // Recorded before the signal and before closing, since listeners and the callback in ask()
    // read it. It also makes a reject() called from a listener close the dialog instead of
    // answering a second time.
    m_clicked = button;
    emit buttonClicked(button);
    if (role(button) == Role::cancel)
        QDialog::reject();
    else
        accept();
}

void QuenlaAlert::reject()
{
    // Escape and the close button answer as Cancel does.
    if (QPushButton *cancel = button(Role::cancel); cancel && !m_clicked) {
        // Called directly instead of clicking the button, so buttonClicked is emitted but the
        // button's own clicked signal is not.
        onButtonClicked(cancel);
        return;
    }
    // Reached with no cancel button, or once an answer is recorded. In the first case the callback
    // hears null.
    QDialog::reject();
}

void QuenlaAlert::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press the focused button, never a destructive default elsewhere.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Only a button in the alert's own row is pressed; indexOf gives -1 for any other widget.
        // click() then follows the same path as the mouse.
        if (auto *focused = qobject_cast<QPushButton *>(focusWidget());
            focused && m_buttons->indexOf(focused) >= 0) {
            focused->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void QuenlaAlert::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // With Delete added first and Cancel second, Cancel still gets the focus. The first button
    // added is used only when none cancels, and an alert without buttons leaves the focus alone.
    QPushButton *first = button(Role::cancel);
    if (!first && !m_roles.empty())
        first = m_roles.front().first;
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

} // namespace quenla
