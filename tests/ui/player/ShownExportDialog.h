#pragma once

#include "ui/player/FileDialogExportSavePanel.h"

#include <QApplication>
#include <QFileDialog>

namespace quenla::test {

// The export save dialog on screen, or none.
inline QFileDialog *shownExportDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() ==
                QString::fromLatin1(FileDialogExportSavePanel::kDialogObjectName) &&
            widget->isVisible())
            return qobject_cast<QFileDialog *>(widget);
    }
    return nullptr;
}

} // namespace quenla::test
