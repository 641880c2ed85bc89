/*
 * Builds and saves a two-speaker project whose script, speakers and rendered audio agree with one
 * another. The project is created first, because its id gives the audio directory and its first
 * script is the one filled in. Speakers, markup and clips are then tied together by the fixed
 * speaker ids and by segment ids worked out from the script's id. It needs sox on the PATH, and
 * hands back what save returns.
 */
#pragma once

#include "projects/ProjectTestSupport.h"
#include "projects/ProjectsService.h"
#include "projects/ScriptSegmenter.h"
#include "timeline/TimelineTestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace quenla::test {

inline const QUuid kColdOpenHost = fixedUuid(1);
inline const QUuid kColdOpenGuest = fixedUuid(2);

// A stored project whose one script "Cold open" has Host and Guest say a line each, with the
// given voices, and a 1.2 s clip per line already rendered (by sox), linked to its segment.
inline Project coldOpenProject(ProjectsService &projects, std::optional<QString> hostVoice = {},
                               std::optional<QString> guestVoice = {})
{
    Project project = projects.createProject(QStringLiteral("Show"), std::nullopt);
    const QString audio = projects.audioDirectory(project.id);
    // sox does not create directories, so this one has to exist before the first clip is rendered.
    QDir().mkpath(audio);
    // A reference into project.scripts: adding or removing scripts while it is in use would leave
    // it dangling.
    Script &script = project.scripts.front();
    script.name = QStringLiteral("Cold open");
    project.speakers = {makeSpeaker(QStringLiteral("Host"), kColdOpenHost, hostVoice),
                        makeSpeaker(QStringLiteral("Guest"), kColdOpenGuest, guestVoice)};
    script.speakers = project.speakers;
    const QStringList lines = {QStringLiteral("Welcome back."), QStringLiteral("Glad to be here.")};
    script.bodyMarkup = pillText(kColdOpenHost) + lines[0] + pillText(kColdOpenGuest) + lines[1];
    const char *frequencies[] = {"440", "660"};
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("take-%1.wav").arg(i);
        QProcess sox;
        // Mono float at 24000 Hz for 1.2 s is 28800 samples, matching the rate and length given to
        // speech() below.
        sox.start(QStringLiteral("sox"), {"-n", "-r", "24000", "-c", "1", "-e", "floating-point",
                                          "-b", "32", QDir(audio).filePath(name), "synth", "1.2",
                                          "sine", frequencies[i], "vol", "0.3"});
        // EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0);
        // The last argument is 0 for the first clip and 1.5 for the second, more than the 1.2 s a
        // clip lasts.
        TimelineClip clip = speech(name, 24000, 1.2, i * 1.5);
        clip.speakerID = i == 0 ? kColdOpenHost : kColdOpenGuest;
        clip.sourceText = lines[i];
        // The index must be the line's place in the markup above, or the clip is linked to another
        // segment.
        clip.sourceSegmentID = ScriptSegmenter::stableSegmentID(script.id, i);
        clip.takes.front().createdAt = QDateTime::currentDateTimeUtc();
        script.timeline.clips.push_back(clip);
    }
    return projects.save(project);
}

} // namespace quenla::test
