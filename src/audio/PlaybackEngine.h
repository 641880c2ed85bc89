#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace quenla {

// One opened track. The track player owns exactly one at a time; an engine reports the end of
// playback through `finished`, from its own thread if it must (receivers queue to their own).
class PlaybackEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    // Moves the position (clamped by the caller); keeps playing or paused.
    virtual void setCurrentTime(double seconds) = 0;
    virtual bool isPlaying() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops; the caller sets the position afterwards.
    virtual void stop() = 0;

    // Pitch-preserving speed factor and linear volume, applied at once while playing.
    virtual void setRate(float rate) = 0;
    virtual void setVolume(float volume) = 0;

signals:
    void finished(bool successfully);
};

// Opens tracks for the player. An open either gives a ready engine or throws; it never leaves a
// half-opened track behind.
class PlaybackEngineFactory {
public:
    virtual ~PlaybackEngineFactory() = default;
    virtual std::unique_ptr<PlaybackEngine> openFile(const QString &path) = 0;
    virtual std::unique_ptr<PlaybackEngine> openData(const QByteArray &data) = 0;
    // Plays samples already in memory (mono, `sampleRate` per second), taken over without a copy.
    virtual std::unique_ptr<PlaybackEngine> openSamples(std::vector<float> samples,
                                                        int sampleRate) = 0;
    // Gets ready for the first open while nothing else is going on, so that the first Play does
    // not wait for the sound server's connection or the playback filters' first set-up.
    virtual void prepare() {}
};

} // namespace quenla
