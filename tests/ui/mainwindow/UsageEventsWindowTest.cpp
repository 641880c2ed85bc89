/*
 * Types a sentence into the composer of a real program window, generates speech from it and reads
 * back the JSON that an HTTP recorder received. The event is followed through three stages, each
 * awaited before the next: an analytics client sees it, the shared usage service buffers it, and a
 * forced flush posts it. The setup has a fixed order: the recorder runs first because its address
 * goes into the defaults, and reporting is configured before the window exists.
 */
#include "foundation/DefaultsStore.h"
#include "reporting/AnalyticsService.h"
#include "reporting/UsageEventService.h"

#include "ProgramWindow.h"
#include "support/ConfiguredReporting.h"
#include "support/HttpRecorderStandIn.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

// What a user's speech generation in the real window sends to the events service: the
// generation's own event with the allowed parameters only, and nothing of what was typed.
TEST(UsageEventsInTheWindow, aComposerGenerationPostsItsEventWithOnlyTheAllowedParameters)
{
    test::HttpRecorderStandIn recorder;
    ASSERT_TRUE(recorder.isRunning());
    const QString key = QStringLiteral("com.quenla.eventsBaseURL");
    // The shared service reads its address when it is first made, which the wiring below does.
    DefaultsStore::standard().setValue(key, recorder.baseURL());
    // A failed ASSERT returns from the test at once, so the stored address is removed by a guard
    // and not by a last line.
    const auto forget = qScopeGuard([&] { DefaultsStore::standard().remove(key); });
    test::configureReporting();

    QStringList tracked;
    const int client = AnalyticsService::addClient(
        [&](const QString &name, const AnalyticsService::Parameters &) { tracked << name; });
    // The client writes into the local list by reference. This guard is declared after the list,
    // so the client is gone before the list is destroyed.
    const auto removeClient = qScopeGuard([&] { AnalyticsService::removeClient(client); });

    test::ProgramWindow w;
    ASSERT_TRUE(w.view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.view->model()->hasInitialized(); }, 5000));
    auto *editor = w.view->findChild<QPlainTextEdit *>(QStringLiteral("composerEditor"));
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    const QString typed = QStringLiteral("Secret words about usage events.");
    QTest::keyClicks(editor, typed);
    auto *generate = w.view->findChild<QPushButton *>(QStringLiteral("generateButton"));
    ASSERT_NE(generate, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return generate->isEnabled(); }, 20000));
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tracked.contains(QStringLiteral("Speech.generated")); }, 60000))
        << tracked.join(u' ').toStdString();

    // The record crosses to the GUI thread in a queued call before it is buffered.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto &buffer = UsageEventService::shared().buffer();
            return std::any_of(buffer.begin(), buffer.end(), [](const auto &event) {
                return event.name == QLatin1String("Speech.generated");
            });
        },
        5000));
    // Flushing by hand posts the buffered event now. The wait above comes first because an event
    // not yet buffered would miss this flush.
    UsageEventService::shared().flushNow();
    ASSERT_TRUE(recorder.awaitRequests(QStringLiteral("/events"), 1, 15000));

    const std::set<QString> &allowed = UsageEventService::allowedParameters();
    std::optional<QJsonObject> generated;
    for (const auto &request : recorder.requestsTo(QStringLiteral("/events"))) {
        EXPECT_FALSE(QString::fromUtf8(request.body).contains(QLatin1String("Secret words")));
        for (const QJsonValue &value : request.json().value(QStringLiteral("events")).toArray()) {
            const QJsonObject event = value.toObject();
            const QJsonObject props = event.value(QStringLiteral("props")).toObject();
            // The parameter names are checked on every event of every request, not only on the
            // generation's own.
            for (auto it = props.begin(); it != props.end(); ++it)
                EXPECT_TRUE(allowed.count(it.key()))
                    << event.value(QStringLiteral("name")).toString().toStdString() << ": "
                    << it.key().toStdString();
            if (event.value(QStringLiteral("name")).toString() == QLatin1String("Speech.generated"))
                generated = props;
        }
    }
    // Stays empty if no posted event had the expected name, and the lines below dereference it.
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->value(QStringLiteral("model")).toString(), QStringLiteral("kokoro"));
    // The length is sent as text: the sentence typed above has 32 characters, so the value is
    // "32".
    EXPECT_EQ(generated->value(QStringLiteral("textLength")).toString(),
              QString::number(typed.size()));
    EXPECT_TRUE(generated->contains(QStringLiteral("voice")));
    EXPECT_TRUE(generated->contains(QStringLiteral("durationSeconds")));
}
