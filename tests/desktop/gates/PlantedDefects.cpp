// Each gate's check against a small window that carries one defect for each (the desktop probe
// with --defects): a gate that cannot fail proves nothing. The same window without the defects
// passes every check, so a finding is the defect's and not the check's.
#include "gates/Gate.h"

#include <QTest>

using namespace quenla::test;
using namespace quenla::test::gates;

namespace {

// Each test starts the probe program with its own flags, reads the window's accessibility objects
// once, and passes them to the check functions the gates themselves call. The checks run directly,
// without walkSurfaces or judge, so no known-findings row can excuse a result. The program is
// stopped after each test, so focus and log lines do not carry over through a running probe.
class PlantedDefects : public GateTest {
protected:
    // A failed ASSERT_TRUE returns from this helper only: the test is marked failed, but its body
    // still runs on.
    void probe(const QStringList &arguments)
    {
        TestDesktop::Launch launch;
        launch.program = QStringLiteral(QUENLA_DESKTOP_PROBE);
        launch.arguments = arguments;
        launch.awaitLine = QStringLiteral("first frame after probe start");
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
        // The ring check in tabFindings goes by changed pixels, so the pointer is put at a fixed
        // spot before anything is read.
        desktop().moveTo(QPoint(2, 2));
    }
    // A default Surface has ownWindow false, which selects the main window's objects. Its open and
    // close are empty functions, so it serves for reading and must not be walked.
    QList<AccessibleObject> window() { return surfaceObjects(desktop(), Surface{}); }
    void TearDown() override { desktop().stopProgram(); }
};

bool anyContains(const QStringList &findings, const QString &text)
{
    return std::any_of(findings.begin(), findings.end(),
                       [&](const QString &finding) { return finding.contains(text); });
}

} // namespace

TEST_F(PlantedDefects, aCleanWindowPassesEveryCheck)
{
    probe({});
    const QList<AccessibleObject> objects = window();
    // Joining the findings lets a failure print them all, one to a line. This check takes its
    // screenshot before tabFindings moves the focus.
    EXPECT_EQ(clippingFindings(objects, desktop().screenshot()).join(u'\n').toStdString(), "");
    EXPECT_EQ(namingFindings(desktop(), objects).join(u'\n').toStdString(), "");
    EXPECT_EQ(tabFindings(desktop(), objects).join(u'\n').toStdString(), "");
    EXPECT_EQ(pressShortcut(desktop(), QStringLiteral("Ctrl+Shift+K")), QString());
    // An empty answer from pressShortcut only means that no ambiguity was logged within 1.5
    // seconds, which a key that never arrived would also give. This line shows that the shortcut
    // ran.
    EXPECT_TRUE(desktop().awaitLog("shortcut fired", 5000));
}

TEST_F(PlantedDefects, theClippingGateFindsAClippedLabel)
{
    probe({QStringLiteral("--defects")});
    const QStringList findings = clippingFindings(window(), desktop().screenshot());
    EXPECT_TRUE(anyContains(findings, QStringLiteral("A label far too long")))
        << findings.join(u'\n').toStdString();
}

TEST_F(PlantedDefects, theNamingGateFindsAnUnnamedButton)
{
    probe({QStringLiteral("--defects")});
    const QStringList findings = namingFindings(desktop(), window());
    // The button has no name to search for, so the match is on the role that label() writes and on
    // the finding's wording.
    EXPECT_TRUE(anyContains(findings, QStringLiteral("push button")) &&
                anyContains(findings, QStringLiteral("has no name")))
        << findings.join(u'\n').toStdString();
}

TEST_F(PlantedDefects, theTabGateFindsAFieldTabSkipsAndOneItFocusesOutOfSight)
{
    probe({QStringLiteral("--defects")});
    const QStringList findings = tabFindings(desktop(), window());
    // Each text starts at the quoted name, so the role label() puts before it does not matter.
    for (const QString &expected :
         {QStringLiteral("\u201cSkipped\u201d is never reached by Tab"),
          QStringLiteral("\u201cOut of sight\u201d takes the focus out of sight"),
          QStringLiteral("\u201cOut of sight\u201d takes the focus out of sight by Shift+Tab")})
        EXPECT_TRUE(anyContains(findings, expected)) << expected.toStdString() << " not in:\n"
                                                     << findings.join(u'\n').toStdString();
}

TEST_F(PlantedDefects, theShortcutGateFindsADoubledShortcut)
{
    probe({QStringLiteral("--doubled")});
    const QList<ShownShortcut> shown = shownShortcuts(desktop(), window());
    QStringList read;
    for (const ShownShortcut &entry : shown)
        read << entry.sequence + u' ' + entry.command;
    // The shortcut must first be read from the window; the list in `read` serves only the failure
    // message.
    ASSERT_TRUE(std::any_of(shown.begin(), shown.end(), [](const ShownShortcut &entry) {
        return entry.sequence == QLatin1String("Ctrl+Shift+K");
    })) << read.join(u'\n').toStdString();
    EXPECT_TRUE(pressShortcut(desktop(), QStringLiteral("Ctrl+Shift+K"))
                    .contains(QLatin1String("Ambiguous shortcut")));
}

TEST_F(PlantedDefects, theBusyFocusGateFindsAFocusThatJumps)
{
    probe({QStringLiteral("--defects")});
    const QString finding = busyFocusFinding(desktop(), QStringLiteral("Work"), "work done");
    // An empty finding, meaning the focus stayed with the control or its pane, fails here too.
    EXPECT_TRUE(finding.contains(QLatin1String("After"))) << finding.toStdString();
}
