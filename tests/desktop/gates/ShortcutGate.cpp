// Gate 4: every shortcut the program shows fires in the real window through XTest, no key
// sequence is registered twice in one window, and the log never says "Ambiguous shortcut".
//
// The shortcuts the program shows: the key bindings of its menus' entries (as the bus gives
// them: Qt 6.4's bridge gives none for a menu entry, so until it does the menus' keys are held by
// the roads and the program's own tests), the keys a control's description names in parentheses
// ("Generate (Ctrl+Return)"), and the keys the keyboard shortcut sheet lists. Each is pressed with
// real keys on the surface that shows it (the surface opened afresh for each); Qt says "Ambiguous
// shortcut" when two actions of one window answer one key, which is the failure xcb's several
// matches for one physical key (Ctrl++ and Ctrl+=, Ctrl+Shift+0 and Ctrl+)) produce. A sequence two
// entries of one surface show for different commands is a finding too. Quitting is not pressed.
#include "gates/Gate.h"

#include <QKeySequence>
#include <QRegularExpression>
#include <QTest>

#include <iostream>
#include <map>

using namespace quenla::test;
using namespace quenla::test::gates;

namespace {

const std::vector<KnownFinding> kKnown = {};

// "<Control><Shift>s" (the bus's form) or "Ctrl+Shift+S" to the portable form.
QString portable(QString binding)
{
    binding = binding.trimmed();
    if (binding.startsWith(u'<')) {
        static const std::pair<const char *, const char *> modifiers[] = {
            {"<Control>", "Ctrl+"}, {"<Primary>", "Ctrl+"}, {"<Shift>", "Shift+"},
            {"<Alt>", "Alt+"},      {"<Meta>", "Meta+"},    {"<Super>", "Meta+"}};
        for (const auto &[from, to] : modifiers)
            binding.replace(QLatin1String(from), QLatin1String(to), Qt::CaseInsensitive);
    }
    // One key with its modifiers: "Shift+Click" or "Drag empty area" is no key.
    const QKeySequence sequence = QKeySequence::fromString(binding, QKeySequence::PortableText);
    if (sequence.count() != 1 || binding.contains(u' ') || sequence[0].key() == Qt::Key_unknown ||
        binding.endsWith(QLatin1String("Click")))
        return {};
    return sequence.toString(QKeySequence::PortableText);
}

using Shown = ShownShortcut;

} // namespace

QList<ShownShortcut> quenla::test::gates::shownShortcuts(TestDesktop &desktop,
                                                         const QList<AccessibleObject> &objects)
{
    QList<Shown> shown;
    static const QRegularExpression inDescription(
        QStringLiteral("\\(((?:Ctrl|Shift|Alt|Meta)\\+[^)]+|Space|F\\d+)\\)"));
    for (int i = 0; i < objects.size(); ++i) {
        const AccessibleObject &object = objects[i];
        const auto match = inDescription.match(object.description);
        if (match.hasMatch()) {
            const QString sequence = portable(match.captured(1));
            if (!sequence.isEmpty())
                shown.append({sequence, label(objects, i)});
        }
        // The keyboard shortcut sheet's rows read "Ctrl+S: Save project". A key without Ctrl or
        // Alt acts in the timeline, where the focus must stand first: those are left to the
        // editor's own tests.
        static const QRegularExpression row(QStringLiteral("^(.+?): (.+)$"));
        const auto sheetRow = row.match(object.name);
        if (object.role == QLatin1String("filler") && sheetRow.hasMatch()) {
            const QString sequence = portable(sheetRow.captured(1));
            if (sequence.contains(QLatin1String("Ctrl+")) ||
                sequence.contains(QLatin1String("Alt+")))
                shown.append({sequence, sheetRow.captured(2)});
        }
        if (object.role.contains(QLatin1String("menu item")))
            for (const QStringList &action : desktop.actions(object)) {
                const QString sequence = portable(action.value(2));
                if (!sequence.isEmpty())
                    shown.append({sequence, label(objects, i)});
            }
    }
    return shown;
}

namespace {

// The menus of the menu bar, opened one by one: their entries and bindings.
QList<Shown> menuShortcuts(TestDesktop &desktop)
{
    QList<Shown> shown;
    QStringList menus;
    for (const AccessibleObject &object : desktop.tree())
        if (object.role == QLatin1String("menu item") && object.depth <= 2 &&
            object.extents.height() < 30)
            menus << object.name;
    for (const QString &menu : menus) {
        const int windows = int(desktop.programWindows().size());
        if (!press(desktop, QStringLiteral("menu item"), menu) ||
            !desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() > windows; },
                                 5000))
            continue;
        // The open menu hangs below its entry in the bar on the bus.
        QList<AccessibleObject> entries;
        for (const AccessibleObject &object : desktop.tree())
            if (object.depth > 2 && object.role.contains(QLatin1String("menu item"))) {
                entries.append(object);
                entries.last().parent = -1;
            }
        shown += shownShortcuts(desktop, entries);
        desktop.key(QStringLiteral("Escape"));
        (void)desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() == windows; },
                                  5000);
    }
    return shown;
}

} // namespace

QString quenla::test::gates::pressShortcut(TestDesktop &desktop, const QString &sequence)
{
    const qsizetype from = desktop.logSize();
    desktop.key(sequence);
    // Qt says so as it handles the key; a key it found unambiguous leaves nothing to wait for,
    // so the wait has a bound.
    if (!desktop.awaitLog("Ambiguous shortcut", 1500, from))
        return {};
    const qsizetype ambiguous = desktop.log().indexOf("Ambiguous shortcut", from);
    return QString::fromUtf8(desktop.log().mid(ambiguous).split('\n').constFirst());
}

TEST_F(GateTest, shortcuts)
{
    QStringList findings;
    std::map<QString, QList<Shown>> bySurface;
    walkSurfaces(
        [&](const Surface &surface, QStringList &found) {
            QList<Shown> shown = shownShortcuts(desktop(), surfaceObjects(desktop(), surface));
            if (!surface.ownWindow && !surface.freshProfile)
                shown += menuShortcuts(desktop());
            // One sequence, two commands, one surface.
            std::map<QString, QStringList> commands;
            for (const Shown &entry : shown)
                if (!commands[entry.sequence].contains(entry.command))
                    commands[entry.sequence] << entry.command;
            for (const auto &[sequence, names] : commands) {
                if (names.size() > 1 && std::any_of(names.begin(), names.end(), [&](auto &n) {
                        return !n.startsWith(names.constFirst().section(u' ', 0, 0));
                    }))
                    found << QStringLiteral("%1 is shown for %2").arg(sequence, names.join(", "));
            }
            QList<Shown> &pressed =
                bySurface[surface.shortcutsFor.isEmpty() ? surface.name : surface.shortcutsFor];
            for (const auto &[sequence, names] : commands)
                if (sequence != QLatin1String("Ctrl+Q"))
                    pressed.append({sequence, names.constFirst()});
        },
        kKnown);
    int total = 0;
    for (auto &[name, shown] : bySurface) {
        // One press per key and surface.
        QList<Shown> unique;
        for (const Shown &entry : shown)
            if (std::none_of(unique.begin(), unique.end(),
                             [&](const Shown &other) { return other.sequence == entry.sequence; }))
                unique.append(entry);
        shown = unique;
        total += int(shown.size());
    }
    // A gate that read no shortcut proves nothing: the menus and the sheet list more than this.
    if (qEnvironmentVariableIsEmpty("QUENLA_GATE_ONLY")) {
        ASSERT_GE(total, 8) << "the gate found only " << total << " shortcuts";
    }
    for (const auto &[name, shown] : bySurface)
        for (const Shown &entry : shown)
            std::cout << "pressing " << entry.sequence.toStdString() << " ("
                      << entry.command.toStdString() << ") on " << name.toStdString() << "\n";
    // Each shown key, pressed on its surface opened afresh, at the default size, in a program
    // for each kind of profile.
    for (const Surface &first : surfaces()) {
        if (&*std::find_if(surfaces().begin(), surfaces().end(), [&](const Surface &surface) {
                return sameProfile(surface, first);
            }) != &first)
            continue;
        // A kind of profile none of whose surfaces shows a key needs no program.
        if (std::none_of(surfaces().begin(), surfaces().end(), [&](const Surface &surface) {
                return sameProfile(surface, first) && !bySurface[surface.name].isEmpty();
            }))
            continue;
        const TestDesktop::Launch launch = launchFor(first);
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
        for (const Surface &surface : surfaces()) {
            if (!sameProfile(surface, first))
                continue;
            for (const Shown &entry : bySurface[surface.name]) {
                if (!desktop().programRunning()) {
                    ASSERT_TRUE(desktop().startProgram(launch));
                }
                if (!surface.open(desktop()))
                    continue;
                const QString ambiguous = pressShortcut(desktop(), entry.sequence);
                if (!ambiguous.isEmpty())
                    findings << QStringLiteral("%1 @ 1220\u00d7760: %2 (%3) does not fire: %4")
                                    .arg(surface.name, entry.sequence, entry.command, ambiguous);
                // Whatever the key opened is closed before the next one.
                desktop().key(QStringLiteral("Escape"));
                surface.close(desktop());
            }
        }
        for (const QByteArray &line : desktop().log().split('\n'))
            if (line.contains("Ambiguous shortcut"))
                findings << QStringLiteral("* @ 1220\u00d7760: the log says ") +
                                QString::fromUtf8(line.trimmed());
        desktop().stopProgram();
    }
    findings.removeDuplicates();
    judge(findings, kKnown);
}
