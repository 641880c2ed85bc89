#pragma once

#include "timeline/TimelineMixProgress.h"

namespace quenla {

// The object that sounds a rendered mix file; the timeline player holds a shared reference to
// one, so that tests and machines without sound can put another output in its place.
class TimelineAudioPlayback {
public:
    virtual ~TimelineAudioPlayback() = default;

    // The playback position in the file, in seconds.
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // True while the output is sounding.
    virtual bool isPlaying() const = 0;
    // Starts or resumes sounding from currentTime(); returns whether it started.
    virtual bool play() = 0;
    // Stops sounding and keeps the position.
    virtual void pause() = 0;
    // Stops sounding; the position is left as it is.
    virtual void stop() = 0;
    // The mix file is still being written: read no further than `progress` says is written and
    // wait there rather than end, and take the length of the finished mix from it. An output that
    // does not read the file itself needs nothing of it.
    virtual void followRender(const TimelineMixProgress &progress) { (void)progress; }
};

} // namespace quenla
