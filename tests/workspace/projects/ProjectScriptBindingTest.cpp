/*
 * Checks how a binding lets one script of a Project be read and written while its siblings stay in
 * step. Each test builds a ThreeScripts project, binds to one script by id, takes a copy with
 * value(), changes the copy and hands it back with write(). The results are then read from the
 * project itself, which the binding changes in place. Cast and model are shared by the whole
 * project, while body text belongs to one script.
 */
#include "projects/ProjectTestSupport.h"

#include "foundation/Uuid.h"
#include "workspace/projects/ProjectScriptBinding.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Three scripts sharing the cast A, B; each body gives B a line between two of A's.
struct ThreeScripts {
    Speaker a = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    Speaker b = makeSpeaker(QStringLiteral("Bob"), fixedUuid(2));
    Project project;

    ThreeScripts()
    {
        std::vector<Script> scripts;
        for (int i = 1; i <= 3; ++i) {
            // For i = 2 the body is Ann's pill, "Hello 2. ", Bob's pill, "Bob here. ", Ann's pill,
            // "Bye.".
            scripts.push_back(makeScript(QStringLiteral("Part %1").arg(i), {a, b},
                                         pillText(a.id) + QStringLiteral("Hello %1. ").arg(i) +
                                             pillText(b.id) + QStringLiteral("Bob here. ") +
                                             pillText(a.id) + QStringLiteral("Bye.")));
        }
        project = makeProject(QStringLiteral("Show"), std::move(scripts), {a, b});
    }
};

} // namespace

TEST(ProjectScriptBinding, aDroppedSpeakerLeavesEveryScriptWithItsWords)
{
    ThreeScripts fixture;
    // Bound to the middle script, so the loop below covers a sibling on either side.
    ProjectScriptBinding binding(fixture.project, fixture.project.scripts[1].id);
    QSignalSpy changed(&binding, &ScriptBinding::changed);
    Script edited = binding.value();
    // Only the cast is cut here; the copy's body still holds Bob's pill, which write() has to take
    // out.
    edited.speakers = {fixture.a};
    binding.write(edited);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(fixture.project.speakers, std::vector<Speaker>{fixture.a});
    for (const Script &script : fixture.project.scripts) {
        EXPECT_EQ(script.speakers, std::vector<Speaker>{fixture.a});
        // Searching for the bare id finds any remnant of the pill, not just a complete one.
        EXPECT_FALSE(script.bodyMarkup.contains(uuidText(fixture.b.id)));
        EXPECT_TRUE(script.bodyMarkup.contains(QStringLiteral("Bob here.")));
        EXPECT_TRUE(script.bodyMarkup.contains(pillText(fixture.a.id)));
    }
}

TEST(ProjectScriptBinding, castAndModelChangesReachEveryScriptAndBodyEditsOnlyTheirOwn)
{
    ThreeScripts fixture;
    ProjectScriptBinding binding(fixture.project, fixture.project.scripts[0].id);
    QSignalSpy changed(&binding, &ScriptBinding::changed);

    // A body edit with the cast unchanged touches only the edited script.
    const std::vector<Script> before = fixture.project.scripts;
    Script edited = binding.value();
    edited.bodyMarkup += QStringLiteral(" More.");
    binding.write(edited);
    EXPECT_TRUE(fixture.project.scripts[0].bodyMarkup.endsWith(QStringLiteral(" More.")));
    EXPECT_EQ(fixture.project.scripts[1], before[1]);
    EXPECT_EQ(fixture.project.scripts[2], before[2]);

    // A renamed speaker shows in every script.
    edited = binding.value();
    edited.speakers[1].name = QStringLiteral("Robert");
    binding.write(edited);
    for (const Script &script : fixture.project.scripts)
        EXPECT_EQ(script.speakers[1].name, QStringLiteral("Robert"));
    // A pill is built from the id alone, so a new name needs no change to the bodies.
    EXPECT_TRUE(fixture.project.scripts[2].bodyMarkup.contains(pillText(fixture.b.id)));

    // A new model is the project's and every script's.
    edited = binding.value();
    edited.modelID = QStringLiteral("chatterbox");
    binding.write(edited);
    EXPECT_EQ(fixture.project.modelID, QStringLiteral("chatterbox"));
    for (const Script &script : fixture.project.scripts)
        EXPECT_EQ(script.modelID, QStringLiteral("chatterbox"));
    // One signal for each of the three writes, though two of them reached all three scripts.
    EXPECT_EQ(changed.count(), 3);
}

TEST(ProjectScriptBinding, dropsWritesForADeletedScriptAndReadsTheFirstCopy)
{
    ThreeScripts fixture;
    const Script original = fixture.project.scripts[2];
    ProjectScriptBinding binding(fixture.project, original.id);
    fixture.project.scripts.pop_back();
    const Project before = fixture.project;

    QSignalSpy changed(&binding, &ScriptBinding::changed);
    Script edited = original;
    // An empty cast and another model would normally spread to the whole project, so comparing the
    // whole project shows that nothing leaked through.
    edited.speakers = {};
    edited.modelID = QStringLiteral("other");
    binding.write(edited);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(fixture.project, before);
    // The copy taken at the start, with the project's cast and model.
    Script read = binding.value();
    EXPECT_EQ(read.bodyMarkup, original.bodyMarkup);
    EXPECT_EQ(read.id, original.id);
    EXPECT_EQ(read.speakers, fixture.project.speakers);
}
