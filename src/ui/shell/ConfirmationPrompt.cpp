/*
 * Asks one question in a blocking alert and turns the button clicked into a yes or no.
 */
#include "ui/shell/ConfirmationPrompt.h"

#include "ui/design/QuenlaAlert.h"

#include <QPushButton>

namespace quenla {

bool showConfirmationDialog(QWidget *parent, const ConfirmationRequest &request)
{
    QuenlaAlert alert(request.title, request.message, parent);
    QPushButton *cancel = alert.addButton(request.cancelTitle, QuenlaAlert::Role::cancel);
    QPushButton *confirm =
        alert.addButton(request.confirmTitle, request.isDestructive ? QuenlaAlert::Role::destructive
                                                                    : QuenlaAlert::Role::confirm);
    Q_UNUSED(cancel);
    alert.exec();
    // Compares with the confirming button, so any other way out of the alert counts as no.
    return alert.clickedButton() == confirm;
}

} // namespace quenla
