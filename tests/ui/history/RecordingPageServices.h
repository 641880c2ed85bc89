#pragma once

// What the recording page and its controller are made with in their tests: a player over fake
// engines, toasts, the save panel and file manager stand-ins, and a store of two recordings.

#include "ui/history/HistoryExportDoubles.h"
#include "ui/history/HistoryFixture.h"

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "audio/HistoryService.h"
#include "workspace/ToastManager.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenla::test {

struct RecordingPageServices {
    QString folder = historyFolder();
    std::shared_ptr<FakePlaybackEngineFactory> engines =
        std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager player{engines};
    ToastManager toasts;
    std::shared_ptr<AnsweringPanel> panel = std::make_shared<AnsweringPanel>();
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::vector<GenerationRecord> records;
    std::unique_ptr<HistoryService> history;

    // The store as it loads: `firstText`, by Kokoro's Warm Narrator, 3 s long a minute ago, and
    // "Second recording", by Breeze's Sage, 4 s long two minutes ago.
    void storeTwoRecordings(const QString &firstText)
    {
        records = {makeRecording(folder, firstText, QStringLiteral("Kokoro"),
                                 QStringLiteral("Warm Narrator"), 3, 1),
                   makeRecording(folder, QStringLiteral("Second recording"),
                                 QStringLiteral("Breeze"), QStringLiteral("Sage"), 4, 2)};
        writeIndex(folder, records);
        history = std::make_unique<HistoryService>(std::nullopt, std::nullopt, folder);
        ASSERT_EQ(history->records().size(), 2u);
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};

} // namespace quenla::test
