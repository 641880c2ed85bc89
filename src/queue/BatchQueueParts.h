#pragma once

#include "queue/BatchQueue.h"
#include "queue/BatchQueuePlayer.h"
#include "queue/BatchQueueRunner.h"

#include <QString>

#include <utility>

namespace quenla {

// The batch queue with its runner and its player, made together on the one engine manager and
// the global player. They end in the reverse order: the player with its mix files, then the
// runner with a run in flight, then the list. Both services must outlive them.
struct BatchQueueParts {
    BatchQueueParts(SpeechEngineManager &speechEngineManager,
                    AudioPlayerManager &audioPlayerService, QString queueDirectory = {})
        : queue(speechEngineManager, std::move(queueDirectory))
        , runner(queue, speechEngineManager)
        , player(queue, audioPlayerService)
    {
    }

    BatchQueue queue;
    BatchQueueRunner runner;
    BatchQueuePlayer player;
};

} // namespace quenla
