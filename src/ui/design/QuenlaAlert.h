#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quenla {

// The studio's one alert: an icon, the title and the message shown in full (wrapped, never cut,
// never read as markup) and its buttons in a row at the trailing edge. A destructive button is
// drawn in the error colour; Escape and the window's close button answer with the cancel button.
// Window-modal over its parent's window.
class QuenlaAlert : public QDialog {
    Q_OBJECT

public:
    enum class Role { cancel, destructive, confirm };

    QuenlaAlert(const QString &title, const QString &message, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;
    // Replaces the message of an alert already showing (a newer failure of the same action).
    void setMessage(const QString &message);
    // Buttons stand in the order they are added; the cancel button (the first one added, when
    // several are) has focus when the alert opens, so that Return does not destroy by accident.
    QPushButton *addButton(const QString &text, Role role);
    QPushButton *button(Role role) const;
    QList<QPushButton *> buttons() const;
    QPushButton *button(const QString &text) const;
    Role role(const QAbstractButton *button) const;
    // The button that closed the alert, or null while it is open or when it closed otherwise.
    QAbstractButton *clickedButton() const { return m_clicked; }

    // Opens the alert window-modal and deletes it when it closes; `answer` hears the button that
    // closed it, null when none did.
    void ask(std::function<void(QAbstractButton *)> answer);
    // Escape, the close button and a caller's reject() answer with the cancel button.
    void reject() override;

    static constexpr int kWidth = 380;

signals:
    void buttonClicked(QAbstractButton *button);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onButtonClicked(QPushButton *button);

    QLabel *m_title;
    QLabel *m_message;
    QHBoxLayout *m_buttons;
    std::vector<std::pair<QPushButton *, Role>> m_roles;
    QAbstractButton *m_clicked = nullptr;
};

} // namespace quenla
