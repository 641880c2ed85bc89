/*
 * Checks how the program decides whether a speech model can be installed, and what it tells the
 * user if not. InstallRoads holds flags for what is present; the tests first set these by hand and
 * compare the reason given for each model, then let the probe work them out from files and
 * settings in a temporary folder. The last test follows the reason through SpeechEngineManager,
 * which asks for the roads through a callback and announces a change when its install states are
 * refreshed.
 */
#include "engine/InstallAvailability.h"

#include "bridges/FishS2Service.h"
#include "bridges/ManagedPythonRuntime.h"
#include "engine/EngineTestSupport.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Looks through the catalogue for one kind of host and then the other, so a test can name a model
// that only one of them lists. An unknown id is reported with ADD_FAILURE because the ASSERT
// macros cannot be used in a function that returns a value; the caller then goes on with an empty
// descriptor.
SpeechModelDescriptor model(const char *id)
{
    for (const SpeechModelDescriptor &entry : SpeechModelDescriptor::catalogForHost(false)) {
        if (entry.id == QLatin1String(id))
            return entry;
    }
    for (const SpeechModelDescriptor &entry : SpeechModelDescriptor::catalogForHost(true)) {
        if (entry.id == QLatin1String(id))
            return entry;
    }
    ADD_FAILURE() << "no catalogue entry " << id;
    return {};
}

// Writes a tiny script and sets its permissions outright, so calling it again on the same path can
// turn a file that cannot be run into one that can.
void makeExecutable(const QString &path, bool executable = true)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        mode |= QFile::ExeOwner;
    ASSERT_TRUE(file.setPermissions(mode));
}

} // namespace

TEST(InstallAvailability, eachModelNeedsTheRoadItInstallsBy)
{
    const InstallRoads none;
    InstallRoads all;
    all.torchRuntimeDescription = all.breezeSources = all.sparkSources = all.fishS2Server =
        all.pythonRuntime = true;
    InstallRoads torchOnly;
    torchOnly.torchRuntimeDescription = true;

    struct Case {
        const char *model;
        InstallRoads roads;
        // The piece of the reason that names what is missing; empty when installable.
        const char *missing;
    };
    // Each row pairs a model with the roads at hand. Kokoro needs none of them, OmniVoice needs a
    // Python, and Chatterbox is content with the runtime description alone. Breeze, Spark and Fish
    // are still refused with only that description, and the reason must name the piece of their
    // own that is absent.
    const Case cases[] = {
        {"kokoro", none, ""},
        {"omnivoice", none, "no Python 3.11 or 3.12"},
        {"omnivoice", all, ""},
        {"chatterbox-turbo", none, "the PyTorch runtime description (TorchRuntime/torch-linux-64"},
        {"chatterbox-turbo", torchOnly, ""},
        {"qwen3-voice-design", none, "PyTorch runtime description"},
        // Breeze and Spark also run from their own sources beside the lockfile.
        {"breeze-tts-2", torchOnly, "the Breeze TTS 2 inference sources (TorchRuntime/breeze-tts)"},
        {"spark", torchOnly, "the Spark TTS inference sources (TorchRuntime/spark-tts)"},
        {"breeze-tts-2", all, ""},
        {"spark", all, ""},
        {"fish-s2-pro", torchOnly, "the Fish Audio S2 Pro server program (s2)"},
        {"fish-s2-pro", all, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        const SpeechModelDescriptor entry = model(c.model);
        const std::optional<QString> reason = unavailableReason(entry, c.roads);
        // An empty string begins with its terminating zero, so this is true for the rows where the
        // model must be installable.
        if (!*c.missing) {
            // The streamed text is evaluated only if the check fails, and in that case the reason
            // holds a value.
            EXPECT_FALSE(reason) << reason->toStdString();
            continue;
        }
        // Stops the test here if there is no reason, because the lines below dereference it.
        ASSERT_TRUE(reason);
        EXPECT_TRUE(reason->contains(QLatin1String(c.missing))) << reason->toStdString();
        // One plain sentence that names the model and where a build gets what it lacks.
        EXPECT_TRUE(reason->contains(entry.displayName)) << reason->toStdString();
        EXPECT_TRUE(reason->endsWith(QLatin1String("the README says how a build gets it.")));
    }
}

TEST(InstallAvailability, aPythonCountsOnlyWhenItsNameOrLinkSaysThreeElevenOrTwelve)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // The scripts made here have the same contents, so only the name, the link target and the
    // permission to run can tell them apart.
    makeExecutable(dir.filePath("python3.11"));
    makeExecutable(dir.filePath("python3.13"));
    makeExecutable(dir.filePath("python3.12"), false);
    // The link's own name does not spell out a version as 3.11, so it must be followed to
    // python3.11 to count.
    ASSERT_TRUE(QFile::link(dir.filePath("python3.11"), dir.filePath("link-to-311")));
    // The plain name python3 leads to 3.13 here, which is outside the supported versions.
    ASSERT_TRUE(QFile::link(dir.filePath("python3.13"), dir.filePath("python3")));

    struct Case {
        QStringList candidates;
        bool supported;
    };
    const Case cases[] = {
        {{dir.filePath("python3.11")}, true},
        {{dir.filePath("link-to-311")}, true},
        // A python3 that is 3.13, a 3.12 that cannot be run, and a missing file do not count.
        {{dir.filePath("python3"), dir.filePath("python3.12"), dir.filePath("python3.11-gone")},
         false},
        {{}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.candidates.join(u' ').toStdString());
        EXPECT_EQ(InstallRoads::hasSupportedPython(c.candidates), c.supported);
    }
}

TEST(InstallAvailability, theProbeFindsTheFilesBesideTheProgramAndTheServerTheSettingsName)
{
    QTemporaryDir torch;
    DefaultsStore settings(QDir(torch.path()).filePath("user.conf"),
                           QDir(torch.path()).filePath("managed.conf"));
    const ManagedPythonRuntime python(QDir(torch.path()).filePath("ManagedRuntime"), settings);

    // With an empty folder and no settings, these four roads must be reported as closed.
    InstallRoads roads = InstallRoads::probe(settings, python, torch.path());
    EXPECT_FALSE(roads.torchRuntimeDescription);
    EXPECT_FALSE(roads.breezeSources);
    EXPECT_FALSE(roads.sparkSources);
    EXPECT_FALSE(roads.fishS2Server);

    // An empty file is enough: the probe goes by the lockfile's presence under this name, not by
    // its contents.
    QFile lock(QDir(torch.path()).filePath("torch-linux-64.conda.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    // An empty folder likewise opens the Breeze road. No spark-tts folder is made, so the Spark
    // road must stay closed.
    ASSERT_TRUE(QDir(torch.path()).mkdir("breeze-tts"));
    const QString server = QDir(torch.path()).filePath("s2");
    // The server file exists and the settings name it, but it has no permission to run yet.
    makeExecutable(server, false);
    settings.setValue(QString::fromLatin1(kFishS2ExecutableSetting), server);
    // A probe's result is a snapshot, so it has to be taken again after the files or settings
    // change.
    roads = InstallRoads::probe(settings, python, torch.path());
    EXPECT_TRUE(roads.torchRuntimeDescription);
    EXPECT_TRUE(roads.breezeSources);
    EXPECT_FALSE(roads.sparkSources);
    // A server program that cannot be run is no road.
    EXPECT_FALSE(roads.fishS2Server);
    // Only the permission differs from the probe before, so it alone must open the road.
    makeExecutable(server);
    EXPECT_TRUE(InstallRoads::probe(settings, python, torch.path()).fishS2Server);

    // Quenla's own Python may be downloaded once the settings carry its checksum.
    settings.setValue(QString::fromLatin1(kUVDigestSetting), QStringLiteral("ab12"));
    EXPECT_TRUE(InstallRoads::probe(settings, python, torch.path()).pythonRuntime);
}

TEST(InstallAvailability, theManagerNamesTheReasonOnlyWhileTheModelIsNotInstalled)
{
    InstallRoads roads;
    SpeechEngineManager::Dependencies deps;
    QTemporaryDir folder;
    DefaultsStore settings(QDir(folder.path()).filePath("user.conf"),
                           QDir(folder.path()).filePath("managed.conf"));
    deps.catalog = SpeechModelDescriptor::catalogForHost(false);
    // The callback captures roads by reference, so the manager sees the later change to it. For
    // the same reason roads is declared before the manager and outlives it.
    deps.installRoads = [&] { return roads; };
    SpeechEngineManager manager(settings, std::move(deps));

    const QString fish = QStringLiteral("fish-s2-pro");
    // No road is open yet, so Fish must have a reason.
    ASSERT_TRUE(manager.unavailableReason(fish));
    EXPECT_FALSE(manager.unavailableReason(QStringLiteral("kokoro")));
    // An id that is not in the catalogue gives no reason, just like a model that can be installed,
    // so an empty answer does not prove that the model exists.
    EXPECT_FALSE(manager.unavailableReason(QStringLiteral("no-such-model")));

    // The roads are looked at again with the install states, and a change is published.
    int changes = 0;
    QObject::connect(&manager, &SpeechEngineManager::installStatesChanged, [&] { ++changes; });
    roads.fishS2Server = true;
    manager.refreshInstallStates();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(manager.unavailableReason(fish));
    // Nothing has changed since the last refresh, so no second signal may be sent and the count
    // stays at 1.
    manager.refreshInstallStates();
    EXPECT_EQ(changes, 1);
}
