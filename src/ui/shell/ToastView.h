#pragma once

#include "workspace/Toast.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace quenla {

class ClampedTextLabel;

// The round badge of a toast: the kind's icon on a faint disc of the kind's colour. For a
// generating toast the waveform's bars light up one after another and the badge glows.
class ToastIconBadge : public QWidget {
    Q_OBJECT

public:
    explicit ToastIconBadge(QWidget *parent = nullptr);
    void setType(ToastType type);
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ToastType m_type = ToastType::info;
    QTimer *m_animationTimer = nullptr;
    int m_phase = 0;
};

// The card of one toast: badge, message (two lines at most), the optional action button and the
// close button, which shows while the pointer is over the card and always for a generating
// toast.
class ToastView : public QWidget {
    Q_OBJECT

public:
    explicit ToastView(QWidget *parent = nullptr);

    void setToast(const Toast &toast);
    const Toast &toast() const { return m_toast; }
    void setOnDismiss(std::function<void()> onDismiss) { m_onDismiss = std::move(onDismiss); }

    bool isCloseButtonVisible() const;
    QPushButton *actionButton() const { return m_actionButton; }
    QToolButton *closeButton() const { return m_closeButton; }
    ClampedTextLabel *messageLabel() const { return m_message; }

    static QColor colorFor(ToastType type);
    static QString iconFor(ToastType type);

    static constexpr int kMaximumWidth = 360;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateCloseButton();
    void onActionClicked();

    Toast m_toast;
    std::function<void()> m_onDismiss;
    bool m_isHovered = false;
    ToastIconBadge *m_badge = nullptr;
    ClampedTextLabel *m_message = nullptr;
    QPushButton *m_actionButton = nullptr;
    QToolButton *m_closeButton = nullptr;
};

} // namespace quenla
