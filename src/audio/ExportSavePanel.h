#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quenla {

enum class AudioExportFormat;

// The save panel of the player's export: proposes a name in a starting folder and answers the
// chosen path, or nothing when the user cancels. The window supplies a file dialog; tests answer
// it themselves.
class ExportSavePanel {
public:
    virtual ~ExportSavePanel() = default;
    virtual QCoro::Task<std::optional<QString>>
    chooseDestination(AudioExportFormat format, std::optional<QString> defaultDirectory,
                      QString proposedName) = 0;
};

} // namespace quenla
