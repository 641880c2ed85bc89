#pragma once

#include "audio/ExportSavePanel.h"

namespace quenla {

class DefaultsStore;

// The export save panel of the one shared player: a file dialog over whichever main window is
// active when the export is asked for, so that it opens over the window whose bar was clicked.
class ActiveWindowSavePanel : public ExportSavePanel {
public:
    // `defaults` keeps the folder of the last export.
    explicit ActiveWindowSavePanel(DefaultsStore *defaults = nullptr)
        : m_defaults(defaults)
    {
    }

    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat format,
                                                          std::optional<QString> defaultDirectory,
                                                          QString proposedName) override;
    QCoro::Task<std::optional<QString>>
    chooseTitledDestination(QString title, AudioExportFormat format,
                            std::optional<QString> defaultDirectory, QString proposedName) override;

private:
    DefaultsStore *m_defaults = nullptr;
};

} // namespace quenla
