#pragma once

#include <functional>

class QObject;
class QThread;

namespace quenla {

// The thread every sound output of the run feeds its device from, started with the first output
// and ended with the application. The window's thread may be busy for a long while (a large
// project opening, a long layout); a device fed from here never waits for it, so the sound plays
// on. What the sound system's layer makes on this thread keeps a live event loop.
QThread *playbackThread();

// Runs `work` on the thread of `object` (an object living on the playback thread) and waits for
// it; an exception `work` throws is thrown again here. Once that thread has ended, as the
// application goes, `work` runs here instead of waiting for a thread that will never run it.
void runOnPlaybackThread(QObject *object, const std::function<void()> &work);

} // namespace quenla
