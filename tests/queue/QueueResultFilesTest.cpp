/*
 * Checks that the set of result files known for a folder matches the disk after each of a series
 * of outside changes. One object lives through all the steps: a step changes the disk, refresh()
 * takes the change in, and contains() is then asked about three ids. Each step also tells whether
 * refresh() had to list the folder or could rely on change notices. The steps build on each other,
 * so their order is part of the test.
 */
#include "queue/QueueResultFiles.h"

#include "foundation/Uuid.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace quenla;

namespace {

// A failed ASSERT here leaves only this helper; the calling test goes on. Four bytes are enough,
// since the tests ask whether a file is there and not what it holds.
void put(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write("RIFF");
}

} // namespace

// The answer follows whatever happens in the folder, whoever does it, and lists the folder only
// when the notices cannot tell: at the start and when another folder stands at the path.
TEST(QueueResultFiles, followEveryChangeMadeBehindTheProgramsBackAndListOnlyWhenTheyMust)
{
    const QString root = test::currentEnvironment().tempDir();
    const QString folder = root + QStringLiteral("/Support/Queue");
    const QString elsewhere = root + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    auto name = [](const QUuid &id) { return QStringLiteral("result-") + uuidText(id) + ".wav"; };
    auto inFolder = [&](const QUuid &id) { return folder + QLatin1Char('/') + name(id); };
    // The target lies outside the followed folder, so making or deleting it changes a link's
    // answer without any change in the folder itself.
    const QString target = elsewhere + QStringLiteral("/target.wav");
    put(inFolder(a));

    // The set names every id that must be found; the others must not be. An empty "listed" leaves
    // open whether the folder was listed.
    struct Step {
        const char *what;
        std::function<void()> change;
        std::set<QUuid> present;
        std::optional<bool> listed;
    };
    // Each step starts from the disk as the one before left it. After "a file renamed in", for
    // instance, only c is there, and c stays in the sets until the folder is moved away.
    const std::vector<Step> steps = {
        {"the first look", [] {}, {a}, true},
        {"nothing changed", [] {}, {a}, false},
        {"a file put in", [&] { put(inFolder(b)); }, {a, b}, false},
        {"a file removed", [&] { QFile::remove(inFolder(a)); }, {b}, false},
        {"a file renamed away",
         [&] { ASSERT_TRUE(QFile::rename(inFolder(b), folder + "/kept.wav")); },
         {},
         false},
        {"a file renamed in",
         [&] { ASSERT_TRUE(QFile::rename(folder + "/kept.wav", inFolder(c))); },
         {c},
         false},
        {"a name in lower case, which no block is given",
         [&] { put(folder + "/result-" + uuidText(a).toLower() + ".wav"); },
         {c},
         false},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(target, inFolder(a))); }, {c}, false},
        {"its target made elsewhere", [&] { put(target); }, {a, c}, false},
        {"its target gone", [&] { QFile::remove(target); }, {c}, false},
        {"a file replaced by a folder",
         [&] {
             // A directory cannot be made where a file stands, so the file goes first. The
             // directory then counts as present: only the name matters, not the kind of entry.
             QFile::remove(inFolder(c));
             ASSERT_TRUE(QDir().mkpath(inFolder(c)));
         },
         {c},
         false},
        {"the folder moved away",
         [&] {
             // The old folder takes c along under its new name, and the one now at the path holds
             // only b. Notices tied to the old folder would still report c, so a listing is due.
             ASSERT_TRUE(QDir().rename(folder, root + "/Support/Queue-old"));
             ASSERT_TRUE(QDir().mkpath(folder));
             put(inFolder(b));
         },
         {b},
         true},
        // The folder itself hears nothing of it when the one above it is moved.
        {"the folder above it moved away",
         [&] {
             ASSERT_TRUE(QDir().rename(root + "/Support", root + "/Support-old"));
             ASSERT_TRUE(QDir().mkpath(folder));
             put(inFolder(c));
         },
         {c},
         true},
        {"the folder gone", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, {}, {}},
        {"the folder back",
         [&] {
             // While the folder was missing there was nothing to follow, so its return calls for a
             // listing. The next step shows that notices suffice again.
             ASSERT_TRUE(QDir().mkpath(folder));
             put(inFolder(a));
         },
         {a},
         true},
        {"and followed again", [&] { QFile::remove(inFolder(a)); }, {}, false},
    };

    QueueResultFiles files(folder);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The change comes before the refresh, and contains() is asked after it.
        files.refresh();
        for (const QUuid &id : {a, b, c})
            EXPECT_EQ(files.contains(id), step.present.count(id) == 1) << name(id).toStdString();
        if (step.listed) {
            EXPECT_EQ(files.listedLastTime(), *step.listed);
        }
    }
}
