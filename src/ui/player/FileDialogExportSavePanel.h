#pragma once

#include "audio/ExportSavePanel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quenla {

// The save panel of the player's export as a window-modal file dialog over `window`: the
// format's one file type, the proposed name in the starting folder (else the home folder), and
// the toolkit's own question before replacing an existing file.
class DefaultsStore;

class FileDialogExportSavePanel : public ExportSavePanel {
public:
    // `defaults` keeps the folder of the last export, where the next panel starts when the
    // caller names none.
    explicit FileDialogExportSavePanel(QWidget *window = nullptr,
                                       DefaultsStore *defaults = nullptr);
    // Over the window that `window` names when a destination is asked for: a panel kept by a
    // service of every window opens over the one the user is in.
    FileDialogExportSavePanel(std::function<QWidget *()> window, DefaultsStore *defaults);

    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat format,
                                                          std::optional<QString> defaultDirectory,
                                                          QString proposedName) override;
    QCoro::Task<std::optional<QString>>
    chooseTitledDestination(QString title, AudioExportFormat format,
                            std::optional<QString> defaultDirectory, QString proposedName) override;

    static constexpr const char *kDialogObjectName = "ExportSaveDialog";
    // "WAV audio (*.wav)" or "M4A audio (*.m4a)".
    static QString nameFilter(AudioExportFormat format);
    // The path to write for the name the user confirmed: one that ends in ".wav" or ".m4a", in
    // any letter case, is kept (and that format is written); any other gets the offered
    // format's extension, so that a file's name never says another format than its bytes.
    static QString destinationForName(const QString &chosen, AudioExportFormat format);

private:
    QPointer<QWidget> m_window;
    std::function<QWidget *()> m_currentWindow;
    DefaultsStore *m_defaults = nullptr;
};

} // namespace quenla
