/*
 * Drives a ScriptEditorController through sequences of requests and reads back its five optional
 * popover states. A request sets its own state and closes some of the others, so both the final
 * state and the order of the change signals are checked. The first test compares end states row by
 * row through openStates(), the second records the signals as they arrive, and the last two cover
 * replaced values and the coordinator pointer. No window is needed, because the controller holds
 * only points and targets.
 */
#include "workspace/script/ScriptEditorController.h"
#include "workspace/script/ScriptTextCoordinator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quenla;

namespace {

using Target = ScriptEditorController::PillEditTarget;

// Which of the five states are set, in declared order.
struct Open {
    // Every flag defaults to false, so a designated initialiser such as {.tag = true} also states
    // that the other four are closed.
    bool speaker = false, tag = false, pronunciation = false, edit = false, quickSwitch = false;
    bool operator==(const Open &) const = default;
};

// The result is filled by position, so these five calls must stay in the order of Open's members.
// Swapping two would compile and report the wrong state.
Open openStates(const ScriptEditorController &c)
{
    return {c.speakerCommandAnchor().has_value(), c.tagCommandAnchor().has_value(),
            c.pronunciationCommandAnchor().has_value(), c.pillEditTarget().has_value(),
            c.pillQuickSwitchTarget().has_value()};
}

const QUuid kSpeaker = QUuid::fromString(QStringLiteral("{6F1C8E52-0D1B-4B8E-9E0A-1D2C3B4A5F60}"));

using Request = std::function<void(ScriptEditorController &)>;

// Each of these factories wraps one controller call with fixed arguments, so a table row can list
// its calls as values and replay them later.
Request speakerCommand()
{
    return [](auto &c) { c.requestSpeakerCommand({1, 2}); };
}
Request tagCommand()
{
    return [](auto &c) { c.requestTagCommand({3, 4}); };
}
Request pronunciationCommand()
{
    return [](auto &c) { c.requestPronunciationCommand({5, 6}); };
}
Request pillEdit()
{
    return [](auto &c) { c.requestPillEdit(kSpeaker, 7, 1, {8, 9}); };
}
Request quickSwitch()
{
    return [](auto &c) { c.requestPillQuickSwitch(kSpeaker, 7, 1, {8, 9}); };
}
Request dismiss()
{
    return [](auto &c) { c.dismissPopovers(); };
}

// The requests run from left to right on one controller, and expected describes the state after
// the last of them.
struct SequenceCase {
    const char *name;
    std::vector<Request> requests;
    Open expected;
};

} // namespace

TEST(ScriptEditorController, requestsLeaveTheStatesTheirRowsDoNotTouch)
{
    // Together the rows give the closing rules. A speaker request closes tag, pronunciation and
    // edit but not the quick switch. A pill edit leaves pronunciation and quick switch open. A
    // quick switch closes the edit but keeps pronunciation: {pronunciation, edit} becomes
    // {pronunciation, quickSwitch}.
    const SequenceCase cases[] = {
        {"quickSwitchThenSpeaker",
         {quickSwitch(), speakerCommand()},
         {.speaker = true, .quickSwitch = true}},
        {"pronunciationThenEdit",
         {pronunciationCommand(), pillEdit()},
         {.pronunciation = true, .edit = true}},
        {"pronunciationEditQuickSwitch",
         {pronunciationCommand(), pillEdit(), quickSwitch()},
         {.pronunciation = true, .quickSwitch = true}},
        {"tagClosesSpeaker", {speakerCommand(), tagCommand()}, {.tag = true}},
        {"speakerClosesEditAndPronunciation",
         {pronunciationCommand(), pillEdit(), speakerCommand()},
         {.speaker = true}},
        {"editKeepsQuickSwitch", {quickSwitch(), pillEdit()}, {.edit = true, .quickSwitch = true}},
        {"dismissWithNothingOpen", {dismiss()}, {}},
        {"dismissClosesAll", {quickSwitch(), pronunciationCommand(), pillEdit(), dismiss()}, {}},
    };
    for (const SequenceCase &c : cases) {
        // A new controller for each row keeps one row's open states out of the next.
        ScriptEditorController controller;
        for (const Request &request : c.requests)
            request(controller);
        EXPECT_EQ(openStates(controller), c.expected) << c.name;
    }
}

TEST(ScriptEditorController, notifiesEveryAssignmentInTheListedOrder)
{
    ScriptEditorController controller;
    QStringList order;
    QObject::connect(&controller, &ScriptEditorController::speakerCommandAnchorChanged,
                     [&] { order << "speaker"; });
    QObject::connect(&controller, &ScriptEditorController::tagCommandAnchorChanged,
                     [&] { order << "tag"; });
    QObject::connect(&controller, &ScriptEditorController::pronunciationCommandAnchorChanged,
                     [&] { order << "pronunciation"; });
    QObject::connect(&controller, &ScriptEditorController::pillEditTargetChanged,
                     [&] { order << "edit"; });
    QObject::connect(&controller, &ScriptEditorController::pillQuickSwitchTargetChanged,
                     [&] { order << "quickSwitch"; });
    controller.requestSpeakerCommand({1, 1});
    // The states to close are notified before the one that opens, even though none of them was
    // open. The quick switch is absent because this request does not assign it.
    EXPECT_EQ(order, (QStringList{"edit", "tag", "pronunciation", "speaker"}));
    order.clear();
    controller.requestPillQuickSwitch(kSpeaker, 0, 1, {});
    // Pronunciation is missing here for the same reason: a quick switch leaves that state alone.
    EXPECT_EQ(order, (QStringList{"speaker", "tag", "edit", "quickSwitch"}));
    order.clear();
    // Nothing open but the quick switch: every state is still assigned and notified.
    controller.dismissPopovers();
    controller.dismissPopovers();
    // Two dismissals of five assignments each give 10, so the second one notifies although
    // everything is already closed.
    EXPECT_EQ(order.size(), 10);
    EXPECT_EQ(order.mid(0, 5),
              (QStringList{"speaker", "tag", "pronunciation", "edit", "quickSwitch"}));
}

TEST(ScriptEditorController, aSecondRequestReplacesThePointAndTargetsCompareAllFields)
{
    ScriptEditorController controller;
    controller.requestTagCommand({1, 2});
    controller.requestTagCommand({10, 20});
    EXPECT_EQ(controller.tagCommandAnchor(), QPointF(10, 20));
    controller.requestPillEdit(kSpeaker, 4, 1, {5, 6});
    // The target is in its own parentheses because the macro would otherwise split it at the
    // commas inside the braces.
    EXPECT_EQ(controller.pillEditTarget(), (Target{kSpeaker, 4, 1, {5, 6}}));
    EXPECT_NE((Target{kSpeaker, 4, 1, {5, 6}}), (Target{kSpeaker, 4, 1, {5, 7}}));
}

TEST(ScriptEditorController, theCoordinatorLinkEndsWithItsObject)
{
    // One object plays both parts: the interface the controller calls and the QObject whose
    // lifetime it follows. That is why setCoordinator() below receives the same pointer twice,
    // once for each base.
    struct Coordinator : QObject, ScriptTextCoordinator {
        void insertSpeakerPill(const QUuid &, const QString &, const QString &) override {}
        void insertExpressionTag(const QString &) override {}
        void insertPronunciationHint(const QString &, const QString &) override {}
        void removePills(const QUuid &) override {}
    };
    ScriptEditorController controller;
    EXPECT_EQ(controller.coordinator(), nullptr);
    auto coordinator = std::make_unique<Coordinator>();
    controller.setCoordinator(coordinator.get(), coordinator.get());
    EXPECT_EQ(controller.coordinator(), coordinator.get());
    // Destroying the object must be enough to end the link; nobody calls setCoordinator() again.
    coordinator.reset();
    EXPECT_EQ(controller.coordinator(), nullptr);
}
