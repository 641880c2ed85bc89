/*
 * Answers each export request with a file dialog panel built afresh for that call, so the active
 * window is looked up at that moment and no window is remembered between exports.
 */
#include "ui/mainwindow/ActiveWindowSavePanel.h"

#include "ui/player/FileDialogExportSavePanel.h"

#include <QApplication>

namespace quenla {

QCoro::Task<std::optional<QString>> ActiveWindowSavePanel::chooseDestination(
    AudioExportFormat format, std::optional<QString> defaultDirectory, QString proposedName)
{
    // The panel is a local of the coroutine, so it lives in its frame and stays valid while the
    // awaited call is pending.
    FileDialogExportSavePanel panel(QApplication::activeWindow(), m_defaults);
    co_return co_await panel.chooseDestination(format, std::move(defaultDirectory),
                                               std::move(proposedName));
}

QCoro::Task<std::optional<QString>>
ActiveWindowSavePanel::chooseTitledDestination(QString title, AudioExportFormat format,
                                               std::optional<QString> defaultDirectory,
                                               QString proposedName)
{
    FileDialogExportSavePanel panel(QApplication::activeWindow(), m_defaults);
    co_return co_await panel.chooseTitledDestination(
        std::move(title), format, std::move(defaultDirectory), std::move(proposedName));
}

} // namespace quenla
