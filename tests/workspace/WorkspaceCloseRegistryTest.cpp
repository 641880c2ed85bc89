/*
 * Tests how quitting is agreed on: the registry asks its registered windows one by one, and the
 * lifecycle delegate turns a quit command or a termination signal into that round of questions.
 * Each window is first told to end its editing and then to prepare to close; the first refusal
 * ends the round and brings that window forward. Fake participants write the calls into one shared
 * journal, so the tests can check the order across windows. Signals are tested inside this process
 * with a counter in place of the real exit, and in a child process where the program must really
 * end.
 */
#include "workspace/QuenlaLifecycleDelegate.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>

using namespace quenla;

namespace {

// Records every question it is asked into a shared journal.
class FakeParticipant : public WorkspaceCloseParticipant {
public:
    // The journal is borrowed, not owned, and has to outlive the participant; the tests declare it
    // first for that reason.
    FakeParticipant(QString name, QStringList *journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }

    bool hasWindow() const override { return windowOpen; }
    bool isKeyWindow() const override { return isKey; }
    bool endEditing() override
    {
        m_journal->append(m_name + QStringLiteral(":endEditing"));
        return editingEnds;
    }
    bool prepareToClose() override
    {
        m_journal->append(m_name + QStringLiteral(":prepare"));
        // Runs while the question is still open, after the journal entry and before the answer.
        // Tests use it to quit again or to free another participant in the middle of a prompt.
        if (duringPrepare)
            duringPrepare();
        return agrees;
    }
    void bringToFront() override { m_journal->append(m_name + QStringLiteral(":front")); }

    // The defaults describe a window that is open, isn't the key window and agrees to everything,
    // so a test sets only what it wants to differ.
    bool windowOpen = true;
    bool isKey = false;
    bool editingEnds = true;
    bool agrees = true;
    std::function<void()> duringPrepare;

private:
    QString m_name;
    QStringList *m_journal;
};

TEST(WorkspaceCloseRegistry, quitsAtOnceWithNoWindowToAsk)
{
    WorkspaceCloseRegistry registry;
    EXPECT_TRUE(registry.prepareToCloseAll());

    QStringList journal;
    FakeParticipant windowless(QStringLiteral("a"), &journal);
    windowless.windowOpen = false;
    // Set to refuse on purpose: the quit still goes through and the journal stays empty, which
    // proves that a participant without a window isn't asked at all.
    windowless.agrees = false;
    registry.registerParticipant(&windowless);
    EXPECT_TRUE(registry.prepareToCloseAll());
    EXPECT_TRUE(journal.isEmpty());
}

TEST(WorkspaceCloseRegistry, asksTheKeyWindowFirstAndStopsAtTheFirstRefusal)
{
    WorkspaceCloseRegistry registry;
    QStringList journal;
    FakeParticipant first(QStringLiteral("first"), &journal);
    FakeParticipant key(QStringLiteral("key"), &journal);
    FakeParticipant last(QStringLiteral("last"), &journal);
    // The key window is registered second but asked first; the other two follow in the order they
    // were registered.
    key.isKey = true;
    registry.registerParticipant(&first);
    registry.registerParticipant(&key);
    registry.registerParticipant(&last);

    EXPECT_TRUE(registry.prepareToCloseAll());
    EXPECT_EQ(journal, QStringList({"key:endEditing", "key:prepare", "first:endEditing",
                                    "first:prepare", "last:endEditing", "last:prepare"}));

    journal.clear();
    key.agrees = false;
    EXPECT_FALSE(registry.prepareToCloseAll());
    // The two windows behind the refusal leave no entries, so nobody is made to save or answer for
    // a quit that is already off.
    EXPECT_EQ(journal, QStringList({"key:endEditing", "key:prepare", "key:front"}));
    // A refusal has to end the preparation too, because the next attempt below must be able to go
    // round the windows again.
    EXPECT_FALSE(registry.isPreparing());

    // A refusal further down brings that window forward; the ones before are not told.
    journal.clear();
    key.agrees = true;
    last.agrees = false;
    EXPECT_FALSE(registry.prepareToCloseAll());
    EXPECT_EQ(journal.last(), QStringLiteral("last:front"));
    EXPECT_EQ(journal.count(QStringLiteral("first:front")), 0);
}

TEST(WorkspaceCloseRegistry, anEditThatCannotEndRefusesWithoutThePreparationStep)
{
    WorkspaceCloseRegistry registry;
    QStringList journal;
    FakeParticipant window(QStringLiteral("w"), &journal);
    // Editing that won't end counts as a refusal by itself: the journal goes straight from
    // "w:endEditing" to "w:front", although the window would have agreed to close.
    window.editingEnds = false;
    registry.registerParticipant(&window);
    EXPECT_FALSE(registry.prepareToCloseAll());
    EXPECT_EQ(journal, QStringList({"w:endEditing", "w:front"}));
}

TEST(WorkspaceCloseRegistry, listsEachParticipantOnceAndDropsDestroyedOnes)
{
    WorkspaceCloseRegistry registry;
    QStringList journal;
    FakeParticipant a(QStringLiteral("a"), &journal);
    auto b = std::make_unique<FakeParticipant>(QStringLiteral("b"), &journal);
    FakeParticipant c(QStringLiteral("c"), &journal);
    registry.registerParticipant(&a);
    registry.registerParticipant(b.get());
    registry.registerParticipant(&c);
    // Registering a participant again moves it to the end instead of listing it twice, so a, b, c
    // becomes b, c, a.
    registry.registerParticipant(&a);
    EXPECT_EQ(registry.participants(), (QList<WorkspaceCloseParticipant *>{b.get(), &c, &a}));

    // No unregister call is made for b; its destruction alone must take it off the list, or the
    // next round would call through a dangling pointer.
    b.reset();
    EXPECT_TRUE(registry.prepareToCloseAll());
    EXPECT_EQ(journal, QStringList({"c:endEditing", "c:prepare", "a:endEditing", "a:prepare"}));
    registry.unregisterParticipant(&c);
    EXPECT_EQ(registry.participants(), (QList<WorkspaceCloseParticipant *>{&a}));
}

TEST(WorkspaceCloseRegistry, aSecondQuitDuringAPreparationIsRefusedAndTheFirstDecides)
{
    WorkspaceCloseRegistry registry;
    QStringList journal;
    FakeParticipant window(QStringLiteral("w"), &journal);
    // Optional, so that a hook that didn't run can be told from a nested quit that was refused.
    std::optional<bool> nested;
    window.duringPrepare = [&] { nested = registry.prepareToCloseAll(); };
    registry.registerParticipant(&window);
    EXPECT_TRUE(registry.prepareToCloseAll());
    ASSERT_TRUE(nested);
    // The inner call returns false at once and asks nobody, hence the single "w:prepare", while
    // the outer call still returns the window's own yes.
    EXPECT_FALSE(*nested);
    EXPECT_EQ(journal.count(QStringLiteral("w:prepare")), 1);
}

TEST(WorkspaceCloseRegistry, aParticipantFreedDuringAnotherOnesPromptIsSkipped)
{
    WorkspaceCloseRegistry registry;
    QStringList journal;
    FakeParticipant key(QStringLiteral("key"), &journal);
    key.isKey = true;
    auto other = std::make_unique<FakeParticipant>(QStringLiteral("other"), &journal);
    // The key window is asked first and frees the other one before its turn, so the registry must
    // check that a participant still exists just before asking it. The one that is gone neither
    // blocks the quit nor leaves a journal entry.
    key.duringPrepare = [&] { other.reset(); };
    registry.registerParticipant(other.get());
    registry.registerParticipant(&key);
    EXPECT_TRUE(registry.prepareToCloseAll());
    EXPECT_EQ(journal, QStringList({"key:endEditing", "key:prepare"}));
}

struct SignalCase {
    int signalNumber;
    bool agrees;
};

class LifecycleSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(LifecycleSignals, terminationSignalsPassTheRegistry)
{
    WorkspaceCloseRegistry registry;
    QStringList journal;
    FakeParticipant window(QStringLiteral("w"), &journal);
    window.agrees = GetParam().agrees;
    registry.registerParticipant(&window);

    // Declared last of the linked objects and so destroyed first, while the registry and the
    // window still exist.
    QuenlaLifecycleDelegate delegate(registry);
    int terminations = 0;
    // Counts instead of ending the process, which would take the test run with it.
    delegate.setTerminate([&] { ++terminations; });
    // Must succeed before the signal is raised: the default action of SIGTERM and SIGINT would end
    // the test program, hence the ASSERT.
    ASSERT_TRUE(delegate.installSignalHandlers());
    QSignalSpy cancelled(&delegate, &QuenlaLifecycleDelegate::terminationCancelled);
    QSignalSpy approved(&delegate, &QuenlaLifecycleDelegate::terminationApproved);

    ::raise(GetParam().signalNumber);
    // The answer comes through the event loop and not inside raise, so the test runs the loop
    // until exactly one of the two outcomes has been reported.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelled.count() + approved.count() == 1; }, 2000));
    EXPECT_EQ(terminations, GetParam().agrees ? 1 : 0);
    EXPECT_EQ(journal.count(QStringLiteral("w:prepare")), 1);
    if (!GetParam().agrees) {
        EXPECT_EQ(journal.last(), QStringLiteral("w:front"));
    }
}

// The generated names, such as SIGTERM_refused, use only letters and underscores, since GoogleTest
// accepts no other punctuation in them.
INSTANTIATE_TEST_SUITE_P(Signals, LifecycleSignals,
                         testing::Values(SignalCase{SIGTERM, false}, SignalCase{SIGTERM, true},
                                         SignalCase{SIGINT, false}, SignalCase{SIGINT, true}),
                         [](const testing::TestParamInfo<SignalCase> &info) {
                             return std::string(info.param.signalNumber == SIGTERM ? "SIGTERM"
                                                                                   : "SIGINT") +
                                    (info.param.agrees ? "_quits" : "_refused");
                         });

// One behaviour of the child program: the mode passed to it, the exit code it must end with and a
// text its output must contain.
struct BoundCase {
    const char *mode;
    int exitCode; // 143: ended by the watchdog (128 + SIGTERM)
    const char *printed;
};

class TerminationBound : public testing::TestWithParam<BoundCase> {};

// A termination signal ends the program even when its main thread cannot answer it, and only
// then: an answered signal ends it through the event loop, a save before closing runs to its end
// however long it takes, and a refusal keeps it running.
TEST_P(TerminationBound, aSignalTheMainThreadCannotAnswerStillEndsTheProgram)
{
    QProcess child;
    child.setProgram(QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/quit_signal_child"));
    child.setArguments({QLatin1String(GetParam().mode), QStringLiteral("300")});
    // The child's error output goes straight to the test's own, while standard output stays
    // readable here for the words the test looks for.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // SIGTERM must not be sent before the child reports that it is ready, as its default action
    // would simply kill it. Output can arrive in pieces, so it is collected until the whole line
    // is there or nothing comes for 10 seconds.
    while (!out.contains("ready\n") && child.waitForReadyRead(10000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready\n")) << out.constData();

    QElapsedTimer sent;
    sent.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(10000);
    // A child that hangs is killed and waited for before the assertion fails, so that it doesn't
    // outlive the test.
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << GetParam().mode << ": still running 10 s after SIGTERM";
    std::cout << GetParam().mode << ": ended " << sent.elapsed() << " ms after SIGTERM\n";
    // Even the watchdog has to end the child with an exit code. QProcess reports a process killed
    // directly by a signal as a crash, so 143 here is a real exit status: 128 plus 15 for SIGTERM.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), GetParam().exitCode);
    out += child.readAllStandardOutput();
    EXPECT_TRUE(out.contains(GetParam().printed)) << out.constData();
}

// "busy" is the one mode the watchdog ends. "answers" and "saves" finish with 0, the latter only
// after printing that it saved, and "refuses" lives on past the signal to print its word and leave
// with its own code, 7.
INSTANTIATE_TEST_SUITE_P(
    Modes, TerminationBound,
    testing::Values(BoundCase{"busy", 128 + SIGTERM, "ready"}, BoundCase{"answers", 0, "ready"},
                    BoundCase{"refuses", 7, "refused"}, BoundCase{"saves", 0, "saved"}),
    [](const testing::TestParamInfo<BoundCase> &info) { return std::string(info.param.mode); });

TEST(QuenlaLifecycleDelegate, quitCommandEndsOnlyWhenEveryWorkspaceAgrees)
{
    WorkspaceCloseRegistry registry;
    QStringList journal;
    FakeParticipant window(QStringLiteral("w"), &journal);
    window.agrees = false;
    registry.registerParticipant(&window);
    QuenlaLifecycleDelegate delegate(registry);
    int terminations = 0;
    delegate.setTerminate([&] { ++terminations; });

    // The same delegate is asked twice: a refused quit must leave it able to quit later, once the
    // window agrees.
    delegate.requestQuit();
    EXPECT_EQ(terminations, 0);
    window.agrees = true;
    delegate.requestQuit();
    EXPECT_EQ(terminations, 1);
}

} // namespace
