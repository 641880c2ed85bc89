#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quenla {

enum class ToastType { success, error, info, generating };

// One transient message. Two toasts are the same toast exactly when their ids are equal; every
// toast built gets a fresh id. A generating toast is never removed by time.
struct Toast {
    QUuid id = QUuid::createUuid();
    ToastType type = ToastType::info;
    QString message;
    // Seconds on screen before the toast goes by itself (not used for generating toasts).
    double duration = 3.0;
    std::function<void()> action;
    std::optional<QString> actionTitle;

    Toast() = default;
    Toast(ToastType type, QString message, double duration, std::function<void()> action = {},
          std::optional<QString> actionTitle = std::nullopt)
        : type(type)
        , message(std::move(message))
        , duration(duration)
        , action(std::move(action))
        , actionTitle(std::move(actionTitle))
    {
    }

    bool operator==(const Toast &other) const { return id == other.id; }
    // The action button shows only with both an action and its title.
    bool hasActionButton() const { return action && actionTitle.has_value(); }
    bool expires() const { return type != ToastType::generating; }
};

} // namespace quenla
