#pragma once

#include "../../engine/EngineTestSupport.h"
#include "../window/ContentViewFixture.h"

#include "support/ProgramServices.h"
#include "support/WindowModelBuilder.h"

#include <memory>

namespace quenla::test {

// The window model as the program builds it: the real engine manager (Kokoro spoken by
// espeak-ng, or by the Kokoro backend given) through the window's engine adapter, and the real
// history store in the test's data folder. (rms() comes with the engine's test support.)
struct RealEngineWindow : WindowModelBuilder, ProgramEngine, ProgramHistory {
    LanguageDetectionService detector;
    std::unique_ptr<ContentViewModel> model;

    explicit RealEngineWindow(std::shared_ptr<KokoroBackend> kokoro = nullptr)
        : ProgramEngine(std::move(kokoro))
    {
        ContentViewModel::Services services = this->services(engine, history, detector);
        ProgramEngine::attach(services);
        ProgramHistory::attach(services);
        model = build(services);
    }
};

} // namespace quenla::test
