#pragma once

#include "WindowTestFixture.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "domain/LanguageDetectionService.h"
#include "workspace/ToastManager.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/FirstClip.h"
#include "workspace/window/WindowAnalytics.h"
#include "workspace/window/WindowHistory.h"

#include <QDir>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <map>
#include <memory>

namespace quenla::test {

// A history that writes real WAV files into the test's folder, and can be told to fail the way
// the history store does when its folder cannot be written.
class FolderHistory : public WindowHistory {
    Q_OBJECT

public:
    QString folder = QDir(currentEnvironment().dataHome()).filePath("Quenla/History");
    std::vector<GenerationRecord> entries;
    std::optional<QString> lastError;
    bool failWrites = false;

    // While set, a shared add waits for released() before it stores.
    bool holdWrites = false;

    // The audio block of the last shared add, and whether anyone still holds it.
    const float *sharedBlock = nullptr;
    std::weak_ptr<const std::vector<float>> sharedAudio;

    const std::vector<GenerationRecord> &records() const override { return entries; }
    QCoro::Task<std::optional<GenerationRecord>>
    addRecord(SpeechGenerationRequest request, SpeechGenerationResult result, double time) override
    {
        co_return store(request, result, result.samples, time);
    }
    QCoro::Task<std::optional<GenerationRecord>>
    addSharedRecord(SpeechGenerationRequest request, SpeechGenerationResult result,
                    std::shared_ptr<const std::vector<float>> samples, double time) override
    {
        sharedBlock = samples->data();
        sharedAudio = samples;
        if (holdWrites)
            co_await qCoro(this, &FolderHistory::released);
        co_return store(request, result, *samples, time);
    }
    std::optional<GenerationRecord> store(const SpeechGenerationRequest &request,
                                          const SpeechGenerationResult &result,
                                          const std::vector<float> &samples, double time)
    {
        lastError.reset();
        if (failWrites) {
            lastError = QStringLiteral("Generation files could not be saved to history. "
                                       "The folder is not writable.");
            return std::nullopt;
        }
        GenerationRecord entry;
        entry.id = QUuid::createUuid();
        entry.text = request.text;
        entry.modelID = request.modelID;
        entry.modelName = result.modelName;
        entry.voiceID = request.voiceID.value_or(QString());
        entry.voiceLabel = result.voiceLabel;
        entry.request = request;
        entry.generationTimeSeconds = time;
        entry.audioFilename = entry.id.toString(QUuid::WithoutBraces) + ".wav";
        entry.createdAt = QDateTime::currentDateTimeUtc();
        entry.durationSeconds = 1;
        QDir().mkpath(folder);
        AudioExportService::writeWAV(samples, result.sampleRate, audioPath(entry));
        QFile textFile(QDir(folder).filePath(entry.id.toString(QUuid::WithoutBraces) + ".txt"));
        textFile.open(QIODevice::WriteOnly);
        textFile.write(request.text.toUtf8());
        entries.insert(entries.begin(), entry);
        emit recordsChanged();
        return entry;
    }
    QString audioPath(const GenerationRecord &record) const override
    {
        return QDir(folder).filePath(record.audioFilename);
    }
    std::optional<QString> lastPersistenceError() const override { return lastError; }
    bool deleteRecords(const QSet<QUuid> &ids) override
    {
        std::erase_if(entries, [&](const GenerationRecord &e) { return ids.contains(e.id); });
        emit recordsChanged();
        return true;
    }

signals:
    void released();
};

struct RecordingAnalytics : WindowAnalytics {
    QStringList events;
    std::vector<std::map<QString, QString>> parameters;
    std::vector<std::map<QString, QVariant>> contexts;
    void track(const QString &event, const std::map<QString, QString> &p) override
    {
        events << event;
        parameters.push_back(p);
    }
    void trackSpeechGenerationFailed(const std::exception &, const QString &, bool) override
    {
        events << "Speech.generationFailed";
        parameters.push_back({});
    }
    void captureError(const std::exception &, const std::map<QString, QVariant> &c) override
    {
        contexts.push_back(c);
    }
};

// How often a message or an event name occurs in a log.
inline int count(const QStringList &list, const QString &item)
{
    return int(list.count(item));
}

// Counts the signals one object declares itself, by name, so that a test can say which values
// an operation reported changed, and how often.
class SignalCounter {
public:
    explicit SignalCounter(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // The value signals carry nothing; a signal with arguments hands a change on to
            // another part while the operation runs.
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
                m_spies[QString::fromLatin1(method.name())] =
                    std::make_unique<QSignalSpy>(object, method);
        }
    }
    // The signals emitted since the last call, each as often as it was emitted, sorted.
    QStringList take()
    {
        QStringList names;
        for (auto &[name, spy] : m_spies) {
            for (qsizetype i = 0; i < spy->count(); ++i)
                names << name;
            spy->clear();
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
};

struct ContentViewFixture : EngineAndSettings {
    struct ScriptedRecognizer : LanguageRecognizer {
        explicit ScriptedRecognizer(ContentViewFixture *owner)
            : owner(owner)
        {
        }
        ContentViewFixture *owner;
        std::vector<LanguageHypothesis> hypotheses(const QString &, int) override
        {
            ++owner->detections;
            return owner->hypotheses;
        }
    };
    int detections = 0;
    FolderHistory history;
    RecordingAnalytics analytics;
    LanguageDetectionService detector{std::make_unique<ScriptedRecognizer>(this)};
    std::vector<LanguageHypothesis> hypotheses;
    std::unique_ptr<ContentViewModel> model;

    // `firstClip` is the first-run hand-off the application's windows share. The batch queue
    // speaks through an engine manager of its own; without one the window makes no queue.
    explicit ContentViewFixture(FirstClip *firstClip = nullptr,
                                SpeechEngineManager *queueEngine = nullptr)
    {
        ContentViewModel::Services services = this->services(engine, history, detector);
        services.analytics = &analytics;
        services.firstClip = firstClip;
        services.engineManager = queueEngine;
        model = build(services);
        model->language().setDelayForTesting(30);
    }

    // Waits for the finishing task of a generation to end.
    bool settle(int runs = 1)
    {
        return QTest::qWaitFor(
            [&] {
                return model->generation().finishedGenerationRunsForTesting() >= runs &&
                       !model->generation().hasActiveComposerWork();
            },
            5000);
    }
};

} // namespace quenla::test
