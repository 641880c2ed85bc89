#pragma once

// Stand-ins for the recording page's save panel and file manager, shared by the page's tests and
// its controller's.

#include "audio/ExportSavePanel.h"
#include "workspace/history/FileRevealer.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quenla::test {

// Answers every request for a destination with `answer`, keeping the name it was offered.
class AnsweringPanel : public ExportSavePanel {
public:
    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat, std::optional<QString>,
                                                          QString proposedName) override
    {
        proposed = proposedName;
        // QCoro moves from what co_return is given: hand it a copy, so the answer stays.
        std::optional<QString> copy = answer;
        co_return copy;
    }
    std::optional<QString> answer;
    QString proposed;
};

// Keeps the paths it is asked to show instead of opening a file manager.
class RecordingRevealer : public FileRevealer {
public:
    void reveal(const QString &path) override { revealed << path; }
    QStringList revealed;
};

} // namespace quenla::test
