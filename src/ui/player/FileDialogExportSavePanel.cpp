/*
 * Asks the user where to save an export and hands back the path to write, or nothing when there is
 * no answer to use. chooseDestination() only adds a fixed title to chooseTitledDestination(),
 * which opens the dialog, suspends until it finishes, remembers the folder and lets
 * destinationForName() settle the extension.
 */
#include "ui/player/FileDialogExportSavePanel.h"

#include "domain/AudioExportFormat.h"
#include "ui/design/FilePanelFolder.h"
#include "ui/design/PanelActivation.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <qcoro/qcorosignal.h>

namespace quenla {

FileDialogExportSavePanel::FileDialogExportSavePanel(QWidget *window, DefaultsStore *defaults)
    : m_window(window)
    , m_defaults(defaults)
{
}

FileDialogExportSavePanel::FileDialogExportSavePanel(std::function<QWidget *()> window,
                                                     DefaultsStore *defaults)
    : m_currentWindow(std::move(window))
    , m_defaults(defaults)
{
}

QString FileDialogExportSavePanel::nameFilter(AudioExportFormat format)
{
    return format == AudioExportFormat::m4a ? QStringLiteral("M4A audio (*.m4a)")
                                            : QStringLiteral("WAV audio (*.wav)");
}

QCoro::Task<std::optional<QString>> FileDialogExportSavePanel::chooseDestination(
    AudioExportFormat format, std::optional<QString> defaultDirectory, QString proposedName)
{
    return chooseTitledDestination(QStringLiteral("Export Audio"), format,
                                   std::move(defaultDirectory), std::move(proposedName));
}

QCoro::Task<std::optional<QString>>
FileDialogExportSavePanel::chooseTitledDestination(QString title, AudioExportFormat format,
                                                   std::optional<QString> defaultDirectory,
                                                   QString proposedName)
{
    // The callback is asked at each call and wins over the fixed window. With neither, the dialog
    // has no parent.
    QWidget *over = m_currentWindow ? m_currentWindow() : m_window.data();
    // The dialog can be deleted along with its parent window while the coroutine waits, and the
    // QPointer then reads null.
    QPointer<QFileDialog> dialog = new QFileDialog(over, title);
    dialog->setObjectName(QString::fromLatin1(kDialogObjectName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(format));
    dialog->setDefaultSuffix(rawValue(format));
    // A folder that no longer exists counts as none given, and the panel starts in the remembered
    // one.
    const QString directory = defaultDirectory && QDir(*defaultDirectory).exists()
                                  ? *defaultDirectory
                                  : filePanelStartFolder(m_defaults, kLastExportFolderKey);
    dialog->setDirectory(directory);
    dialog->selectFile(proposedName);
    if (over)
        dialog->setWindowModality(Qt::WindowModal);
    // A name typed and taken with Return while the completion list shows would leave the window
    // unheard by a screen reader, and deaf to the keyboard.
    QuenlaDesign::restoreActivationAfter(*dialog);
    dialog->open();

    QFileDialog *waitingOn = dialog.data();
    // No time limit: the user answers when they like.
    auto finished = qCoro(waitingOn, &QDialog::finished, std::chrono::milliseconds(-1));
    const std::optional<int> result = co_await std::move(finished);
    // Has to come before any use of the dialog, which may have gone during the wait.
    if (!dialog || !result)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // Reached on cancel too, so no dialog is left behind. The deletion is deferred because the
    // coroutine may resume inside the dialog's own finished signal.
    dialog->deleteLater();
    if (*result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        co_return std::nullopt;
    // Only an accepted path gets this far, so cancelling leaves the remembered folder alone.
    rememberFilePanelFolder(m_defaults, kLastExportFolderKey, files.first());
    co_return destinationForName(files.first(), format);
}

QString FileDialogExportSavePanel::destinationForName(const QString &chosen,
                                                      AudioExportFormat format)
{
    // "take.WAV" is kept whatever the format. With m4a offered, "take" becomes "take.m4a" and
    // "take.mp3" becomes "take.mp3.m4a", as an unknown suffix is added to and not replaced.
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    if (suffix == u"wav" || suffix == u"m4a")
        return chosen;
    return chosen + u'.' + rawValue(format);
}

} // namespace quenla
