#pragma once

#include "audio/FFmpegPlaybackEngine.h"
#include "audio/playback/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QMediaDevices>
#include <QStandardPaths>

#include <memory>

#include <gtest/gtest.h>

namespace quenla::test {

// The program's own sound output on a private sound server's null sink, and what that sink
// plays, recorded from its monitor from the start of each test.
class NullSinkSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            GTEST_SKIP() << "parec is not installed";
        if (!server.start())
            GTEST_SKIP() << "no PulseAudio server: " << server.log().toStdString();
        qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
        ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull());
        capture = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("sink.raw"));
        recording = std::make_unique<NullSinkRecording>(server, capture);
        ASSERT_TRUE(recording->start());
    }
    void TearDown() override
    {
        recording.reset();
        qunsetenv("PULSE_SERVER");
    }

    // Seconds heard so far, while the recording goes on.
    double heardSoFar() const { return heard(readCapture(capture)).seconds(); }

    PrivatePulseServer server;
    QString capture;
    std::unique_ptr<NullSinkRecording> recording;
    DefaultPlaybackEngineFactory engines;
};

} // namespace quenla::test
