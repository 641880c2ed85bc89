#pragma once

#include "audio/ExportSavePanel.h"

namespace quenla {

// The export save panel of the one shared player: a file dialog over whichever main window is
// active when the export is asked for, so that it opens over the window whose bar was clicked.
class ActiveWindowSavePanel : public ExportSavePanel {
public:
    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat format,
                                                          std::optional<QString> defaultDirectory,
                                                          QString proposedName) override;
};

} // namespace quenla
