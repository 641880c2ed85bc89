#pragma once

#include "support/TestDesktop.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

// The name of a speaker's row in the speakers list of the open project.
inline QString speakerRowName(const QString &speaker)
{
    return speaker + QStringLiteral(", voice assignment");
}

// Where the chip at `offset` of the script text is drawn: from its left edge to the next
// character's (a chip's own width is not something the text knows); an empty rectangle when the
// text does not say within a few seconds.
inline QRect chipExtents(TestDesktop &desktop, const AccessibleObject &script, int offset)
{
    QRect chip;
    (void)QTest::qWaitFor(
        [&] {
            const AccessibleObject text = desktop.refresh(script);
            const QRect first = desktop.characterExtents(text, offset);
            const QRect next = desktop.characterExtents(text, offset + 1);
            chip = QRect(first.topLeft(), QPoint(next.left() - 1, first.bottom()));
            return chip.width() > 4 && chip.height() > 4;
        },
        10000);
    return chip.width() > 4 && chip.height() > 4 ? chip : QRect();
}

// Opens the voice picker of a speaker of the open project as a user does: a click on the voice
// capsule of its row in the speakers list; the picker is a popup of its own window.
inline testing::AssertionResult openVoicePickerFromItsRow(TestDesktop &desktop,
                                                          const QString &speaker)
{
    const AccessibleObject row =
        desktop.awaitObject(QStringLiteral("list item"), speakerRowName(speaker));
    if (!row.isValid())
        return testing::AssertionFailure() << "no row for " << speaker.toStdString();
    const int windows = int(desktop.programWindows().size());
    desktop.click(QPoint(row.extents.right() - 30, row.extents.top() + 15));
    if (!desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() > windows; }, 10000))
        return testing::AssertionFailure() << "no picker for " << speaker.toStdString();
    return testing::AssertionSuccess();
}

// Gives a speaker of the open project a voice as a user does: its picker opened from its row,
// `search` typed, Down and Return choose the first match, and Escape closes the picker. A
// screenshot named `screenshot` (when given) shows the picker with its choice.
inline testing::AssertionResult assignVoiceFromItsRow(TestDesktop &desktop, const QString &speaker,
                                                      const QString &search,
                                                      const QString &screenshot = {})
{
    const QString rowName = speakerRowName(speaker);
    const int windows = int(desktop.programWindows().size());
    if (testing::AssertionResult opened = openVoicePickerFromItsRow(desktop, speaker); !opened)
        return opened;
    desktop.type(search);
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    const bool assigned = QTest::qWaitFor(
        [&] {
            return !desktop.find(QStringLiteral("list item"), rowName)
                        .description.startsWith(QStringLiteral("No voice assigned"));
        },
        10000);
    if (!screenshot.isEmpty())
        desktop.saveScreenshot(screenshot);
    desktop.key(QStringLiteral("Escape"));
    if (!assigned)
        return testing::AssertionFailure()
               << speaker.toStdString() << " still reads "
               << desktop.find(QStringLiteral("list item"), rowName).description.toStdString();
    if (!desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() == windows; }, 5000))
        return testing::AssertionFailure()
               << "the picker stayed open for " << speaker.toStdString();
    // The keys come back to the speakers list once the window is active again, a moment after
    // the picker's window has gone: a key sent before that is not the list's.
    const AccessibleObject list = desktop.find(QStringLiteral("list"), QStringLiteral("Speakers"));
    if (!list.isValid() || !desktop.awaitFocusOn(list))
        return testing::AssertionFailure() << "the focus did not come back to the speakers list "
                                           << desktop.focused().describe().toStdString();
    return testing::AssertionSuccess();
}

// Starts the studio at the default window size and opens the Podcast template from Projects by
// keyboard, its two speakers voiced with "Bella" through the pickers their rows open.
inline testing::AssertionResult openPodcastTemplate(TestDesktop &desktop,
                                                    const TestDesktop::Launch &launch = {})
{
    if (!desktop.startProgram(launch))
        return testing::AssertionFailure() << desktop.failure().toStdString();
    if (!desktop.resizeWindow(QSize(1220, 760)))
        return testing::AssertionFailure() << "the window did not take 1220x760";
    const auto tabTo = [&](const QString &name, bool backwards) {
        return desktop.tabTo(name, 40, backwards);
    };
    if (AccessibleObject at = tabTo(QStringLiteral("Projects"), true);
        at.name != QLatin1String("Projects"))
        return testing::AssertionFailure() << "Tab never reached Projects";
    desktop.key(QStringLiteral("space"));
    if (AccessibleObject at = tabTo(QStringLiteral("Start from template"), false);
        at.name != QLatin1String("Start from template"))
        return testing::AssertionFailure() << "the focus stays on " << at.describe().toStdString();
    desktop.key(QStringLiteral("Return"));
    if (!desktop.awaitObject(QStringLiteral("text"), QStringLiteral("Script"), 20000).isValid())
        return testing::AssertionFailure() << "the template's script did not open";
    for (const char *speaker : {"Host", "Guest"})
        if (testing::AssertionResult voiced =
                assignVoiceFromItsRow(desktop, QLatin1String(speaker), QStringLiteral("Bella"));
            !voiced)
            return voiced;
    return testing::AssertionSuccess();
}

} // namespace quenla::test
