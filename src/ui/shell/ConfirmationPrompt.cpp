#include "ui/shell/ConfirmationPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace quenla {

bool showConfirmationDialog(QWidget *parent, const ConfirmationRequest &request)
{
    QMessageBox box(parent);
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(request.isDestructive ? QMessageBox::Warning : QMessageBox::Question);
    box.setWindowTitle(request.title);
    box.setText(request.title);
    box.setInformativeText(request.message);
    QPushButton *confirm =
        box.addButton(request.confirmTitle, request.isDestructive ? QMessageBox::DestructiveRole
                                                                  : QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(request.cancelTitle, QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm;
}

} // namespace quenla
