#pragma once

#include "domain/GenerationRecord.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// What the main window uses of its generation history: the recordings newest first, adding a
// finished generation, the audio file of a recording, deleting, and the last write failure. The
// application adapts the history store to it.
class WindowHistory : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WindowHistory() override = default;

    // The store's own list, valid until the history next changes: a long history is not copied
    // for each look at it.
    virtual const std::vector<GenerationRecord> &records() const = 0;
    // The same recordings in a list that stays as it is while it is held. A store that keeps its
    // list that way hands out its own; by default the list is copied.
    virtual std::shared_ptr<const std::vector<GenerationRecord>> sharedRecords() const
    {
        return std::make_shared<const std::vector<GenerationRecord>>(records());
    }
    // The new recording, or nothing when its files or the index could not be written (then
    // lastPersistenceError() says why).
    virtual QCoro::Task<std::optional<GenerationRecord>>
    addRecord(SpeechGenerationRequest request, SpeechGenerationResult result,
              double generationTimeSeconds) = 0;
    // The same for audio the caller keeps too, to play it from memory should the recording not
    // be stored: a store that can writes `samples` from where they are instead of copying them.
    virtual QCoro::Task<std::optional<GenerationRecord>>
    addSharedRecord(SpeechGenerationRequest request, SpeechGenerationResult result,
                    std::shared_ptr<const std::vector<float>> samples, double generationTimeSeconds)
    {
        result.samples = *samples;
        samples.reset();
        auto adding = addRecord(std::move(request), std::move(result), generationTimeSeconds);
        co_return co_await adding;
    }
    virtual QString audioPath(const GenerationRecord &record) const = 0;
    virtual std::optional<QString> lastPersistenceError() const = 0;
    virtual bool deleteRecords(const QSet<QUuid> &ids) = 0;
    // Why the index could not be read at all (the list is then empty), and where it lies.
    virtual std::optional<QString> indexLoadError() const { return std::nullopt; }
    virtual QString indexPath() const { return {}; }

signals:
    void recordsChanged();
};

} // namespace quenla
