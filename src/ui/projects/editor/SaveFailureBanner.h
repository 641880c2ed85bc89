#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quenla {

// The row that reports a failed save: the warning, "Changes have not been saved. Keep this project
// open." over the store's message (selectable, as plain text) and "Retry Save".
class SaveFailureBanner : public QWidget {
    Q_OBJECT

public:
    explicit SaveFailureBanner(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QLabel *messageLabel() const { return m_message; }
    QPushButton *retryButton() const { return m_retry; }

signals:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_message;
    QPushButton *m_retry;
};

} // namespace quenla
