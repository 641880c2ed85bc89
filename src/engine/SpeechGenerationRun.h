#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechModelDescriptor.h"
#include "foundation/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace quenla {

class SpeechEngineManager;
class SpeechEngineRoutes;

// Who is told of a failed generation: everyone through the manager's last error (the Create
// Speech page shows it), or only the caller, which shows it where its own work is (a project).
enum class GenerationFailureNotice { shared, callerOnly };

// One generation of the speech engine manager from its text to its samples: the text prepared
// for the model (its tags normalised, long text cut into chunks, each spoken and joined with a
// pause), the reference sample found and held to the model's rules, the engine that serves the
// model asked, and the fade-out applied.
class SpeechGenerationRun {
public:
    using ProgressCallback = std::function<void(int done, int count)>;

    SpeechGenerationRun(SpeechEngineManager &manager, SpeechEngineRoutes &routes);

    QCoro::Task<SpeechGenerationResult> generateOnce(SpeechGenerationRequest request,
                                                     SpeechModelDescriptor descriptor,
                                                     CancellationToken cancellation,
                                                     GenerationFailureNotice notice);
    QCoro::Task<SpeechGenerationResult> performGenerateChunked(std::vector<QString> chunks,
                                                               SpeechGenerationRequest request,
                                                               ProgressCallback onProgress,
                                                               double interChunkPause,
                                                               GenerationFailureNotice notice);
    static SpeechGenerationResult applyFadeOutIfNeeded(SpeechGenerationResult result,
                                                       const SpeechGenerationRequest &request);

private:
    SpeechEngineManager &m_manager;
    SpeechEngineRoutes &m_routes;
};

} // namespace quenla
