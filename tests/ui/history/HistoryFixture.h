/*
 * Builds recordings and the history index on disk for tests that need a store with real files. A
 * test takes the folder from historyFolder, makes records whose WAV files land in it, and passes
 * them to writeIndex with the same folder. Each record names its file relative to that folder, so
 * using different folders would separate the index from its audio.
 */
#pragma once

#include "audio/AudioExportService.h"
#include "domain/GenerationRecord.h"
#include "foundation/Json.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <cmath>
#include <vector>

namespace quenla::test {

// A recording with a short real WAV in `directory`, so that the store keeps it when it loads.
inline GenerationRecord makeRecording(const QString &directory, const QString &text,
                                      const QString &model, const QString &voice, double duration,
                                      qint64 minutesAgo,
                                      std::optional<QString> voiceDesignPrompt = std::nullopt)
{
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.text = text;
    record.modelID = model.toLower();
    record.modelName = model;
    record.voiceID = QStringLiteral("af_heart");
    record.voiceLabel = voice;
    record.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    record.durationSeconds = duration;
    record.generationTimeSeconds = 1.25;
    record.sampleRate = 8000;
    // The first eight hex digits of the new id keep the file names of several recordings in one
    // folder apart.
    record.audioFilename =
        QStringLiteral("quenla_test_%1.wav").arg(record.id.toString(QUuid::WithoutBraces).left(8));
    // Without a prompt the record keeps no request at all, which differs from a request filled
    // with defaults.
    if (voiceDesignPrompt) {
        SpeechGenerationRequest request;
        request.text = text;
        request.voiceDesignPrompt = *voiceDesignPrompt;
        record.request = request;
    }
    // 800 samples at 8000 Hz last 0.1 seconds, whatever `duration` says; that value goes only into
    // the record.
    std::vector<float> samples(800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.2 * std::sin(double(i) * 0.3));
    AudioExportService::writeWAV(samples, 8000, QDir(directory).filePath(record.audioFilename));
    return record;
}

// Writes the index the store reads at start, newest first as the store keeps it, plus any raw
// entries given.
inline void writeIndex(const QString &directory, const std::vector<GenerationRecord> &records,
                       const QJsonArray &extraEntries = {})
{
    // Nothing is sorted here: the records keep the caller's order, so they must be passed newest
    // first. Raw entries follow after them unchecked, which allows entries that no
    // GenerationRecord would produce.
    QJsonArray entries;
    for (const GenerationRecord &record : records)
        entries.append(toJson(record));
    for (const QJsonValue &entry : extraEntries)
        entries.append(entry);
    QDir().mkpath(directory);
    QFile file(QDir(directory).filePath(QStringLiteral("history.json")));
    file.open(QIODevice::WriteOnly);
    file.write(serializeJson(entries));
}

inline QString historyFolder()
{
    const QString folder = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("History"));
    QDir().mkpath(folder);
    return folder;
}

} // namespace quenla::test
