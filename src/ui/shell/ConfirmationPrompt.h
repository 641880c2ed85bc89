#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quenla {

// A question with one confirming and one cancelling answer, such as a confirmed delete.
struct ConfirmationRequest {
    QString title;
    QString message;
    QString confirmTitle;
    QString cancelTitle = QStringLiteral("Cancel");
    bool isDestructive = false;
};

// Asks the user, window-modal over `parent`; true when the confirming answer was chosen. Tests
// put their own answer in its place.
using ConfirmationPrompt = std::function<bool(QWidget *parent, const ConfirmationRequest &)>;

// The standard prompt: the studio's alert, whose Escape and close button cancel.
bool showConfirmationDialog(QWidget *parent, const ConfirmationRequest &request);

} // namespace quenla
