/*
 * Passes a document's chunks, the request, the progress callback and the pause on to the window's
 * engine and hands back its result; it holds only a reference, so the engine must outlive it.
 */
#include "workspace/documents/WindowEngineChunkedGenerator.h"

#include "workspace/window/WindowSpeechEngine.h"

namespace quenla {

WindowEngineChunkedGenerator::WindowEngineChunkedGenerator(WindowSpeechEngine &engine)
    : m_engine(engine)
{
}

QCoro::Task<SpeechGenerationResult> WindowEngineChunkedGenerator::performGenerateChunked(
    std::vector<QString> chunks, SpeechGenerationRequest request,
    std::function<void(qint64, qint64)> onProgress, double interChunkPause)
{
    co_return co_await m_engine.performGenerateChunked(std::move(chunks), std::move(request),
                                                       std::move(onProgress), interChunkPause);
}

} // namespace quenla
