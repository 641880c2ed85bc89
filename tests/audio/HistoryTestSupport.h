/*
 * Builds the request and result that history tests store, with matching model and voice, and lets
 * a test wait until a service has finished its launch recovery.
 */
#pragma once

#include "audio/HistoryService.h"

#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

namespace quenla::test {

// A request and its result as the built-in engine gives them: what the history tests store.
inline SpeechGenerationRequest spokenRequest(const QString &text)
{
    SpeechGenerationRequest request;
    request.text = text;
    request.modelID = QStringLiteral("kokoro");
    request.voiceID = QStringLiteral("af_heart");
    return request;
}

inline SpeechGenerationResult spokenResult(size_t samples)
{
    SpeechGenerationResult result;
    result.samples.assign(samples, 0.25f);
    result.sampleRate = 24000;
    result.modelID = QStringLiteral("kokoro");
    result.modelName = QStringLiteral("Kokoro");
    result.voiceLabel = QStringLiteral("Heart");
    return result;
}

// The flag is checked first because a spy misses a signal sent before it existed. A timeout after
// 20 s ends only this helper, so the calling test goes on.
inline void waitForLaunchRecovery(HistoryService &history)
{
    if (history.launchRecoveryFinished())
        return;
    QSignalSpy done(&history, &HistoryService::launchRecoveryDone);
    ASSERT_TRUE(done.wait(20000));
}

} // namespace quenla::test
