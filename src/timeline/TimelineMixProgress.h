#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace quenla {

// How far a render has written its mix file. The rendering thread publishes after each chunk has
// reached the file; an output on the GUI thread reads no further than that, so that playback can
// start while the rest of the mix is still being written. Copies share one state.
class TimelineMixProgress {
public:
    TimelineMixProgress();

    // Rendering thread: the first `writtenFrames` of the `totalFrames` that the finished file
    // holds are in the file.
    void publish(int sampleRate, int64_t writtenFrames, int64_t totalFrames);

    // Any thread. All three are 0 until the first publish.
    int sampleRate() const;
    int64_t writtenFrames() const;
    int64_t totalFrames() const;
    // Every frame of the mix is in the file.
    bool isComplete() const;

    // After publishes, `notify` runs on `context`'s thread (publishes close together may come as
    // one call). The caller clears the listener before `context` goes; after clearListener()
    // returns, no new call is posted.
    void setListener(QObject *context, std::function<void()> notify);
    void clearListener();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quenla
