#pragma once

#include "workspace/Toast.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace quenla {

// The one presenter of toasts: at most one on screen. show() replaces whatever is showing and
// restarts the removal timer, so a timer never removes a newer toast and every toast gets its
// whole duration from the moment it was shown. Main thread only.
class ToastManager : public QObject {
    Q_OBJECT

public:
    // The application's presenter, made on first use and kept for the whole process.
    static ToastManager &shared();

    explicit ToastManager(QObject *parent = nullptr);

    const std::optional<Toast> &currentToast() const { return m_currentToast; }

    void show(const Toast &toast);
    void dismiss();

    void show(ToastType type, const QString &message, double duration);
    void showSuccess(const QString &message);
    void showError(const QString &message);
    void showGenerating(const QString &message = QStringLiteral("Generating..."));

    // Milliseconds until the current toast goes by itself; nothing while no timer runs.
    std::optional<int> remainingDismissalTime() const;

signals:
    // The toast on screen changed: a new one, a replacement or none.
    void currentToastChanged();

private:
    std::optional<Toast> m_currentToast;
    QTimer m_dismissTimer;
};

} // namespace quenla
