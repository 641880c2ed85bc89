#pragma once

#include "workspace/documents/DocumentImportController.h"

namespace quenla {

class WindowSpeechEngine;

// Chunked generation through the main window's engine interface, so that a document is spoken
// by the same engine (and stopped by the same Cancel) as the composer's text.
class WindowEngineChunkedGenerator : public ChunkedSpeechGenerator {
public:
    explicit WindowEngineChunkedGenerator(WindowSpeechEngine &engine);

    QCoro::Task<SpeechGenerationResult>
    performGenerateChunked(std::vector<QString> chunks, SpeechGenerationRequest request,
                           std::function<void(qint64, qint64)> onProgress,
                           double interChunkPause) override;

private:
    WindowSpeechEngine &m_engine;
};

} // namespace quenla
