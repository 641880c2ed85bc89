#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace quenla {

// The script's find bar: a search field with "Previous", "Next" and "Done". Return finds the
// next match, Shift+Return the previous one, Escape closes the bar.
class ScriptFindBar : public QWidget {
    Q_OBJECT

public:
    explicit ScriptFindBar(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *doneButton() const { return m_done; }
    // Shows the bar with its text selected and the keyboard in its field.
    void open();
    void setNotFound(bool notFound);

signals:
    void findRequested(const QString &text, bool backward);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void close();

    QLineEdit *m_field = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_done = nullptr;
};

} // namespace quenla
