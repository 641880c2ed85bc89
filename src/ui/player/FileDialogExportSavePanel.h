#pragma once

#include "audio/ExportSavePanel.h"

#include <QPointer>
#include <QWidget>

namespace quenla {

// The save panel of the player's export as a window-modal file dialog over `window`: the
// format's one file type, the proposed name in the starting folder (else the home folder), and
// the toolkit's own question before replacing an existing file.
class FileDialogExportSavePanel : public ExportSavePanel {
public:
    explicit FileDialogExportSavePanel(QWidget *window = nullptr);

    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat format,
                                                          std::optional<QString> defaultDirectory,
                                                          QString proposedName) override;

    static constexpr const char *kDialogObjectName = "ExportSaveDialog";
    // "WAV audio (*.wav)" or "M4A audio (*.m4a)".
    static QString nameFilter(AudioExportFormat format);

private:
    QPointer<QWidget> m_window;
};

} // namespace quenla
