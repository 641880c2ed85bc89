#include "gates/Gate.h"

#include "desktop/ProjectSteps.h"
#include "projects/ProjectsService.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <tuple>
#include <iostream>

namespace quenla::test::gates {

// The sidebar's entries stand at the window's leading edge; the same names appear in the
// workspaces (the composer's "Queue", the editor's "Projects").
bool pressSidebar(TestDesktop &desktop, const QString &name)
{
    const QRect window = desktop.windowGeometry();
    const AccessibleObject entry = desktop.awaitObject([&](const AccessibleObject &object) {
        return object.role == QLatin1String("push button") && object.name == name &&
               object.extents.left() < window.left() + 260;
    });
    if (!entry.isValid())
        return false;
    desktop.click(entry.extents.center());
    return true;
}

namespace {

Surface workspace(const QString &name, const QString &entry, const QString &readyRole,
                  const QString &readyName)
{
    return Surface{.name = name,
                   .freshProfile = false,
                   .open =
                       [=](TestDesktop &desktop) {
                           return pressSidebar(desktop, entry) &&
                                  awaitName(desktop, readyRole, readyName);
                       },
                   .close = [](TestDesktop &) {},
                   .ownWindow = false};
}

Surface settingsPane(const QString &pane)
{
    return Surface{.name = QStringLiteral("Settings \u25b8 ") + pane,
                   .freshProfile = false,
                   .open =
                       [=](TestDesktop &desktop) {
                           if (!desktop.find(QStringLiteral("check box"), pane).isValid() &&
                               !pressSidebar(desktop, QStringLiteral("Settings")))
                               return false;
                           if (!press(desktop, QStringLiteral("check box"), pane))
                               return false;
                           // The pane is open once its row is the checked one; the pointer
                           // moved off before the program read the release would leave it
                           // pressed and the pane unchanged.
                           return QTest::qWaitFor(
                               [&] {
                                   const AccessibleObject row =
                                       desktop.find(QStringLiteral("check box"), pane, 1000);
                                   return row.has(AccessibleState::checked);
                               },
                               10000);
                       },
                   .close =
                       [pane](TestDesktop &desktop) {
                           if (pane == QLatin1String("Updates"))
                               press(desktop, QStringLiteral("push button"),
                                     QStringLiteral("Back"));
                       },
                   .ownWindow = false};
}

// A popup opened from a control of the composer, left with Escape.
Surface composerPopup(const QString &name, const QString &role, const QString &control, bool prefix)
{
    return Surface{
        .name = name,
        .freshProfile = false,
        .open =
            [=](TestDesktop &desktop) {
                if (!pressSidebar(desktop, QStringLiteral("Create speech")) ||
                    !awaitName(desktop, QStringLiteral("label"), QStringLiteral("Create Speech")))
                    return false;
                const int windows = int(desktop.programWindows().size());
                return press(desktop, role, control, prefix) &&
                       desktop.awaitWindow(
                           [&](const QList<QRect> &all) { return all.size() > windows; }, 10000);
            },
        .close = [](TestDesktop &desktop) { desktop.key(QStringLiteral("Escape")); },
        .ownWindow = true};
}

bool openProjectEditor(TestDesktop &desktop)
{
    if (!pressSidebar(desktop, QStringLiteral("Projects")) ||
        !press(desktop, QStringLiteral("list item"), QStringLiteral("Podcast"), true))
        return false;
    return awaitName(desktop, QStringLiteral("text"), QStringLiteral("Script"), 20000);
}

void leaveProjectEditor(TestDesktop &desktop)
{
    const AccessibleObject back = desktop.awaitObject([](const AccessibleObject &object) {
        return object.role == QLatin1String("push button") &&
               object.description == QLatin1String("Save and return to all projects");
    });
    if (back.isValid())
        desktop.click(back.extents.center());
    (void)awaitName(desktop, QStringLiteral("push button"), QStringLiteral("New Project"));
}

// A popup of the project editor closed with Escape, then the editor left for the projects home.
void closePopupAndLeaveEditor(TestDesktop &desktop)
{
    desktop.key(QStringLiteral("Escape"));
    leaveProjectEditor(desktop);
}

Surface editorSheet(const QString &name, const QString &control)
{
    return Surface{.name = name,
                   .freshProfile = false,
                   .open =
                       [=](TestDesktop &desktop) {
                           if (!openProjectEditor(desktop))
                               return false;
                           const int windows = int(desktop.programWindows().size());
                           return press(desktop, QStringLiteral("push button"), control) &&
                                  desktop.awaitWindow(
                                      [&](const QList<QRect> &all) { return all.size() > windows; },
                                      10000);
                       },
                   .close = closePopupAndLeaveEditor,
                   .ownWindow = true};
}

// A recording exists once the program has generated a line in this run: one typed into the
// composer and generated with Ctrl+Return, as a user makes the first one. Auto-play plays it, so
// the player bar is showing afterwards.
// (A project's generation makes no recording: the history says when it has one.)
bool ensureRecording(TestDesktop &desktop)
{
    if (desktop.log().contains("Added generation to history"))
        return true;
    if (!pressSidebar(desktop, QStringLiteral("Create speech")))
        return false;
    // The line is typed only once the text has the keyboard: an earlier surface may leave the
    // focus on a button (Import, after its preview), which the line's first space would press.
    // A click while the page still settles may land beside it: the text is looked up again.
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
        const AccessibleObject text =
            desktop.awaitObject(QStringLiteral("text"), QStringLiteral("Text to speak"));
        if (!text.isValid())
            return false;
        desktop.click(text.extents.center());
        focused = desktop.awaitFocusOn(text, 3000);
    }
    if (!focused)
        return false;
    desktop.type(QStringLiteral("A line for the history."));
    desktop.key(QStringLiteral("Ctrl+Return"));
    return desktop.awaitLog("Added generation to history", 60000);
}

} // namespace

// A popup of its own window opened by pressing a control; true once that window is showing.
bool pressForWindow(TestDesktop &desktop, const QString &role, const QString &name)
{
    const int windows = int(desktop.programWindows().size());
    return press(desktop, role, name) &&
           desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() > windows; },
                               10000);
}

namespace {

// Which object is wanted: one of `all`, the tree it stands in.
using Wanted = std::function<bool(const QList<AccessibleObject> &all, const AccessibleObject &)>;

// The first wanted object whose middle is inside the window's page (clear of its top bar and of
// the `bottom` pixels a player bar may cover), once the wheel has brought one into sight: an
// earlier walk may have left the page scrolled, so the page goes to its top first, then down a
// few notches at a time.
AccessibleObject wheelIntoSight(TestDesktop &desktop, const Wanted &wanted, int bottom = 90)
{
    const QRect window = desktop.windowGeometry();
    const QRect page = window.adjusted(0, 60, 0, -bottom);
    const QPoint over(window.center().x() + 100, window.center().y());
    const auto inSight = [&] {
        const QList<AccessibleObject> all = desktop.tree();
        for (const AccessibleObject &object : all)
            if (page.contains(object.extents.center()) && wanted(all, object))
                return object;
        return AccessibleObject{};
    };
    desktop.wheel(over, 20);
    AccessibleObject found;
    for (int turn = 0; turn < 12 && !found.isValid(); ++turn) {
        if (turn > 0)
            desktop.wheel(over, -3);
        (void)QTest::qWaitFor(
            [&] {
                found = inSight();
                return found.isValid();
            },
            1500);
    }
    return found;
}

// An item of the list named `list`.
Wanted itemOf(const QString &list)
{
    return [list](const QList<AccessibleObject> &all, const AccessibleObject &object) {
        return object.parent >= 0 && all[object.parent].role == u"list" &&
               all[object.parent].name == list;
    };
}

// Opens the menu of the first card or row of the list named `list` with a right click, as a
// pointer user does, once it is in sight.
bool openItemMenu(TestDesktop &desktop, const QString &list)
{
    const AccessibleObject item = wheelIntoSight(desktop, itemOf(list));
    if (!item.isValid()) {
        std::cout << "no item of the list \"" << list.toStdString() << "\" in sight\n";
        return false;
    }
    const int windows = int(desktop.programWindows().size());
    desktop.click(item.extents.center(), 3);
    if (desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() > windows; }, 10000))
        return true;
    std::cout << "no menu opened over " << item.describe().toStdString() << "\n";
    return false;
}

// Settings ▸ General's Reset, at the foot of the pane, and the prompt it opens.
bool openResetPrompt(TestDesktop &desktop)
{
    if (!settingsPane(QStringLiteral("General")).open(desktop))
        return false;
    // No player bar covers the Settings workspace: all of its height is the page.
    const AccessibleObject reset = wheelIntoSight(
        desktop,
        [](const auto &, const AccessibleObject &object) {
            return object.role == u"push button" && object.name == u"Reset";
        },
        0);
    if (!reset.isValid())
        return false;
    desktop.click(reset.extents.center());
    return awaitName(desktop, QStringLiteral("dialog"), QStringLiteral("Reset all settings?"));
}

// A menu entry pressed, and the dialog it opens, named `dialog` (or beginning with it).
bool pressForDialog(TestDesktop &desktop, const QString &entry, const QString &dialog,
                    bool prefix = false)
{
    return press(desktop, QStringLiteral("menu item"), entry) &&
           desktop
               .awaitObject(
                   [&](const AccessibleObject &object) {
                       return object.role == u"dialog" &&
                              (prefix ? object.name.startsWith(dialog) : object.name == dialog);
                   },
                   10000)
               .isValid();
}

// Escape, and the wait until the dialog named `dialog` has gone.
void escapeDialog(TestDesktop &desktop, const QString &dialog, int timeoutMs = 10000)
{
    desktop.key(QStringLiteral("Escape"));
    (void)QTest::qWaitFor(
        [&] { return !desktop.find(QStringLiteral("dialog"), dialog, 500).isValid(); }, timeoutMs);
}

// Tabs on until the focus is on a control named `name`, as a keyboard user does.
bool tabTo(TestDesktop &desktop, const QString &name)
{
    AccessibleObject at = desktop.focused();
    for (int step = 0; step < 60 && at.isValid() && at.name != name; ++step)
        at = desktop.tab(at);
    return at.name == name;
}

// A menu, sheet or prompt of its own window, left with Escape (a prompt's Escape is its Cancel).
Surface popup(const QString &name, std::function<bool(TestDesktop &)> open)
{
    return Surface{.name = name,
                   .freshProfile = false,
                   .open = std::move(open),
                   .close = [](TestDesktop &desktop) { desktop.key(QStringLiteral("Escape")); },
                   .ownWindow = true};
}

// The dialog named `dialog` (or beginning with it) that the entry `entry` opens, in the menu that
// `menu` opens.
Surface fromMenu(const QString &name, const std::function<bool(TestDesktop &)> &menu,
                 const QString &entry, const QString &dialog, bool prefix = false)
{
    return popup(name, [=](TestDesktop &desktop) {
        return menu(desktop) && pressForDialog(desktop, entry, dialog, prefix);
    });
}

// Chooses `path` in the program's open or save panel, by its file name field, which has the
// focus when it opens.
bool chooseInFilePanel(TestDesktop &desktop, const QString &path)
{
    const AccessibleObject field =
        desktop.awaitObject(QStringLiteral("text"), QStringLiteral("File name:"));
    if (!field.isValid() || !desktop.awaitFocusOn(field))
        return false;
    desktop.key(QStringLiteral("Ctrl+A"));
    desktop.type(path);
    desktop.key(QStringLiteral("Return"));
    return true;
}

// The History page, over the recording this run made.
bool openHistory(TestDesktop &desktop)
{
    return ensureRecording(desktop) &&
           press(desktop, QStringLiteral("push button"), QStringLiteral("View all")) &&
           awaitName(desktop, QStringLiteral("text"), QStringLiteral("Search speech history"));
}

// A queued line, typed into the queue's field and added with Return, unless one is queued.
bool ensureQueuedLine(TestDesktop &desktop)
{
    if (!pressSidebar(desktop, QStringLiteral("Queue")) ||
        !awaitName(desktop, QStringLiteral("push button"), QStringLiteral("Generate All")))
        return false;
    const QList<AccessibleObject> all = desktop.tree();
    if (std::any_of(all.begin(), all.end(), [&](const AccessibleObject &object) {
            return itemOf(QStringLiteral("Queue items"))(all, object);
        }))
        return true;
    if (!press(desktop, QStringLiteral("text"), QStringLiteral("Type text to add to queue...")))
        return false;
    desktop.type(QStringLiteral("A queued line to copy."));
    desktop.key(QStringLiteral("Return"));
    return wheelIntoSight(desktop, itemOf(QStringLiteral("Queue items"))).isValid();
}

// A small PDF of two pages in the profile's home, written as a word processor would (Qt's own
// PDF writer), for the composer's Import to read.
QString writeImportDocument(TestDesktop &desktop)
{
    const QString path =
        desktop.profileFolder(QStringLiteral("home")) + QStringLiteral("/Chapter notes.pdf");
    if (QFileInfo::exists(path))
        return path;
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    const QStringList pages = {
        QStringLiteral("The lighthouse keeper wrote every evening. The sea was calm and the "
                       "lamp burned until morning."),
        QStringLiteral("In the second chapter a ship came in from the north, its sails torn by "
                       "the storm of the night before.")};
    for (int page = 0; page < pages.size(); ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(QRect(72, 72, 450, 600), Qt::TextWordWrap, pages[page]);
    }
    painter.end();
    return path;
}

// A history of one recording forty minutes long, laid out as the studio keeps it. Its audio is
// noise, which costs the M4A encoder what speech does (silence costs it next to nothing): the
// export takes many seconds, and its sheet stays to be walked.
void seedLongRecording(TestDesktop &desktop)
{
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../bench/peers/audio_make_history.py"),
                 desktop.profileFolder(QStringLiteral("data")) + QStringLiteral("/Quenla/History"),
                 QStringLiteral("1"), QStringLiteral("2400"), QStringLiteral("noise")});
    if (!maker.waitForFinished(60000) || maker.exitCode() != 0)
        std::cout << "the long recording could not be made\n";
}

// A popup of the project editor, opened by `opener` on an editor `editor` opened (a template
// project, or one generated); Escape closes it, then the editor is left.
Surface editorPopup(const QString &name, const std::function<bool(TestDesktop &)> &editor,
                    const std::function<bool(TestDesktop &)> &opener)
{
    return Surface{.name = name,
                   .freshProfile = false,
                   .open = [=](TestDesktop &desktop) { return editor(desktop) && opener(desktop); },
                   .close = closePopupAndLeaveEditor,
                   .ownWindow = true};
}

// Whether one window more than `windows` has opened within a few seconds.
bool awaitMoreWindows(TestDesktop &desktop, int windows)
{
    return desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() > windows; },
                               10000);
}

// The script text of the open editor with the keyboard in it, the caret at its end.
bool caretAtScriptEnd(TestDesktop &desktop)
{
    const AccessibleObject script =
        desktop.awaitObject(QStringLiteral("text"), QStringLiteral("Script"));
    if (!script.isValid())
        return false;
    // An opened project gives its script the keyboard; a walk may have left it elsewhere.
    if (!desktop.awaitFocusOn(script, 3000) &&
        desktop.tabTo(QStringLiteral("Script")).name != QLatin1String("Script"))
        return false;
    desktop.key(QStringLiteral("Ctrl+End"));
    return true;
}

// Keys typed at the end of the script that open a popup at the caret ("/", "((").
std::function<bool(TestDesktop &)> typedInScript(const QString &keys)
{
    return [keys](TestDesktop &desktop) {
        if (!caretAtScriptEnd(desktop))
            return false;
        const int windows = int(desktop.programWindows().size());
        desktop.type(keys);
        return awaitMoreWindows(desktop, windows);
    };
}

// The template's script opens with Host's pill: a click on it opens the quick switch, a double
// click the pill's editor, whose name field takes the keys.
bool pressFirstPill(TestDesktop &desktop, bool twice)
{
    const AccessibleObject script =
        desktop.awaitObject(QStringLiteral("text"), QStringLiteral("Script"));
    const QRect pill = script.isValid() ? chipExtents(desktop, script, 0) : QRect();
    if (pill.isEmpty())
        return false;
    const int windows = int(desktop.programWindows().size());
    if (!twice) {
        desktop.click(pill.center());
        return awaitMoreWindows(desktop, windows);
    }
    desktop.doubleClick(pill.center());
    return QTest::qWaitFor(
        [&] {
            const AccessibleObject at = desktop.focused();
            return at.role == QLatin1String("text") && desktop.text(at) == QLatin1String("Host");
        },
        10000);
}

// A new project from the Podcast template, its two speakers voiced through their pickers and its
// first script generated by Generate Script (Tab, Space): its clips stand in the lanes. The
// timeline plays what was generated; it is stopped, so nothing moves while a gate reads it.
bool openGeneratedProject(TestDesktop &desktop)
{
    if (!openProjectEditor(desktop))
        return false;
    for (const char *speaker : {"Host", "Guest"})
        if (!assignVoiceFromItsRow(desktop, QLatin1String(speaker), QStringLiteral("Bella")))
            return false;
    const QString generate = QStringLiteral("Generate Script");
    if (desktop.tabTo(generate).name != generate)
        return false;
    const qsizetype from = desktop.logSize();
    desktop.key(QStringLiteral("space"));
    if (!desktop.awaitLog("Generated total", 60000, from) ||
        !awaitName(desktop, QStringLiteral("push button"), QStringLiteral("Pause timeline")))
        return false;
    if (!press(desktop, QStringLiteral("push button"), QStringLiteral("Stop timeline")) ||
        !awaitName(desktop, QStringLiteral("push button"), QStringLiteral("Play timeline")))
        return false;
    // The toast that says so covers the top of the window for a few seconds (the editor's
    // header, the next page's New Project): a gate reads the window once it has gone.
    return QTest::qWaitFor(
        [&] {
            const QList<AccessibleObject> all = desktop.tree();
            return std::none_of(all.begin(), all.end(), [](const AccessibleObject &object) {
                return object.role == u"alert message";
            });
        },
        10000);
}

// The generated project's first clip (Host's opening line), clicked: once selects it, twice
// opens the clip inspector on it.
bool pressFirstClip(TestDesktop &desktop, bool twice)
{
    const AccessibleObject clip = desktop.awaitObject([](const AccessibleObject &object) {
        return object.role == u"push button" &&
               object.name.startsWith(QLatin1String("Before we get into"));
    });
    if (!clip.isValid())
        return false;
    if (twice)
        desktop.doubleClick(clip.extents.center());
    else
        desktop.click(clip.extents.center());
    return true;
}

// What a user who made a project with Chatterbox Turbo (on this machine before the model was
// removed, or on another) has in their profile: its script is of a model with expression tags,
// which the studio offers in the script whether the model is installed or not.
const QString kTaggedProject = QStringLiteral("Radio sketch");

void seedTaggedProject(TestDesktop &desktop)
{
    ProjectsService store(desktop.profileFolder(QStringLiteral("data")) +
                              QStringLiteral("/Quenla/Projects"),
                          ProjectsService::Loading::beforeReturning);
    Script script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Scene one");
    script.modelID = QStringLiteral("chatterbox-turbo");
    script.bodyMarkup = QStringLiteral("The doors open and the crowd goes quiet.");
    script.createdAt = QDateTime::currentDateTimeUtc();
    script.updatedAt = script.createdAt;
    Project project = store.createProject(kTaggedProject, ProjectKind::podcast, {script});
    project.modelID = script.modelID;
    EXPECT_EQ(store.save(project).modelID, script.modelID);
}

// That project opened from its card on the Projects page.
bool openTaggedProject(TestDesktop &desktop)
{
    return pressSidebar(desktop, QStringLiteral("Projects")) &&
           press(desktop, QStringLiteral("list item"), kTaggedProject, true) &&
           awaitName(desktop, QStringLiteral("text"), QStringLiteral("Script"), 20000);
}

// A control of the open editor reached by Tab and pressed with Space, which opens
// a popup of its own window.
std::function<bool(TestDesktop &)> tabAndSpace(const QString &control)
{
    return [control](TestDesktop &desktop) {
        if (desktop.tabTo(control).name != control)
            return false;
        const int windows = int(desktop.programWindows().size());
        desktop.key(QStringLiteral("space"));
        return awaitMoreWindows(desktop, windows);
    };
}

} // namespace

bool awaitName(TestDesktop &desktop, const QString &role, const QString &name, int timeoutMs)
{
    return desktop.awaitObject(role, name, timeoutMs).isValid();
}

bool press(TestDesktop &desktop, const QString &role, const QString &name, bool prefix,
           int timeoutMs)
{
    const AccessibleObject target = desktop.awaitObject(
        [&](const AccessibleObject &object) {
            return object.role == role &&
                   (prefix ? object.name.startsWith(name) : object.name == name) &&
                   !object.extents.isEmpty();
        },
        timeoutMs);
    if (!target.isValid())
        return false;
    desktop.click(target.extents.center());
    return true;
}

// How to reach each place, from the state the one before it left.
const std::vector<Surface> &surfaces()
{
    static const std::vector<Surface> table = [] {
        std::vector<Surface> all = {
            workspace(QStringLiteral("Create Speech"), QStringLiteral("Create speech"),
                      QStringLiteral("label"), QStringLiteral("Create Speech")),
            workspace(QStringLiteral("Projects"), QStringLiteral("Projects"),
                      QStringLiteral("push button"), QStringLiteral("New Project")),
            workspace(QStringLiteral("Clone voice"), QStringLiteral("Clone voice"),
                      QStringLiteral("label"), QStringLiteral("Create Voice Profile")),
            workspace(QStringLiteral("Voice design"), QStringLiteral("Voice design"),
                      QStringLiteral("push button"), QStringLiteral("Surprise me")),
            workspace(QStringLiteral("My voices"), QStringLiteral("My voices"),
                      QStringLiteral("label"), QStringLiteral("No saved voices yet")),
            workspace(QStringLiteral("Explore voices"), QStringLiteral("Explore voices"),
                      QStringLiteral("label"), QStringLiteral("Explore Voices")),
            workspace(QStringLiteral("Queue"), QStringLiteral("Queue"),
                      QStringLiteral("push button"), QStringLiteral("Generate All")),
        };
        for (const char *pane : {"General", "Models", "Automation", "Storage", "Updates"})
            all.push_back(settingsPane(QLatin1String(pane)));
        all.push_back(composerPopup(QStringLiteral("Voice picker"), QStringLiteral("push button"),
                                    QStringLiteral("Voice "), true));
        all.push_back(composerPopup(QStringLiteral("Style popover"), QStringLiteral("push button"),
                                    QStringLiteral("Style "), true));
        all.push_back(composerPopup(QStringLiteral("Model popover"), QStringLiteral("push button"),
                                    QStringLiteral("Model"), false));
        all.push_back(composerPopup(QStringLiteral("Language menu"), QStringLiteral("button menu"),
                                    QStringLiteral("Lang "), true));
        all.push_back(composerPopup(QStringLiteral("Speed menu"), QStringLiteral("button menu"),
                                    QStringLiteral("Speed "), true));
        all.push_back(Surface{.name = QStringLiteral("Project editor"),
                              .freshProfile = false,
                              .open = openProjectEditor,
                              .close = leaveProjectEditor,
                              .ownWindow = false});
        // The timeline's keys act while it has the focus; a click gives it (Tab cannot yet).
        all.push_back(Surface{.name = QStringLiteral("Project editor \u25b8 timeline"),
                              .freshProfile = false,
                              .open =
                                  [](TestDesktop &desktop) {
                                      return openProjectEditor(desktop) &&
                                             press(desktop, QStringLiteral("panel"),
                                                   QStringLiteral("Timeline lanes"));
                                  },
                              .close = leaveProjectEditor,
                              .ownWindow = false});
        all.push_back(editorSheet(QStringLiteral("Keyboard shortcut sheet"),
                                  QStringLiteral("Keyboard shortcuts")));
        all.back().shortcutsFor = QStringLiteral("Project editor \u25b8 timeline");
        all.push_back(editorSheet(QStringLiteral("Export sheet"), QStringLiteral("Export")));
        // The voice picker a speaker's row opens from its Assign capsule (painted on the row).
        all.push_back(Surface{.name = QStringLiteral("Speaker voice picker"),
                              .freshProfile = false,
                              .open =
                                  [](TestDesktop &desktop) {
                                      return openProjectEditor(desktop) &&
                                             openVoicePickerFromItsRow(desktop,
                                                                       QStringLiteral("Host"));
                                  },
                              .close = closePopupAndLeaveEditor,
                              .ownWindow = true});
        // The script's popovers: a speaker's pill clicked once (its quick switch) and twice (its
        // editor), and the popups the keys open at the caret.
        all.push_back(
            editorPopup(QStringLiteral("Script \u25b8 speaker quick switch"), openProjectEditor,
                        [](TestDesktop &desktop) { return pressFirstPill(desktop, false); }));
        all.push_back(
            editorPopup(QStringLiteral("Script \u25b8 speaker pill editor"), openProjectEditor,
                        [](TestDesktop &desktop) { return pressFirstPill(desktop, true); }));
        all.push_back(editorPopup(QStringLiteral("Script \u25b8 speaker command"),
                                  openProjectEditor, typedInScript(QStringLiteral("/"))));
        all.push_back(editorPopup(QStringLiteral("Script \u25b8 pronunciation"), openProjectEditor,
                                  typedInScript(QStringLiteral("(("))));
        // The timeline of a generated project: the clip options menu and the project check's
        // popover, each a button of the transport; the clip inspector a clip's double click opens,
        // the keyboard in it.
        all.push_back(editorPopup(QStringLiteral("Timeline \u25b8 clip options menu"),
                                  openGeneratedProject, [](TestDesktop &desktop) {
                                      // The button shows while a clip is selected.
                                      return pressFirstClip(desktop, false) &&
                                             tabAndSpace(QStringLiteral("Clip options"))(desktop);
                                  }));
        all.push_back(editorPopup(QStringLiteral("Timeline \u25b8 project check"),
                                  openGeneratedProject,
                                  tabAndSpace(QStringLiteral("Project check"))));
        all.push_back(
            Surface{.name = QStringLiteral("Timeline \u25b8 clip inspector"),
                    .freshProfile = false,
                    .open =
                        [](TestDesktop &desktop) {
                            if (!openGeneratedProject(desktop) || !pressFirstClip(desktop, true))
                                return false;
                            const QString first = QStringLiteral("Close clip inspector");
                            return awaitName(desktop, QStringLiteral("push button"), first) &&
                                   desktop.tabTo(first).name == first;
                        },
                    .close = leaveProjectEditor,
                    .ownWindow = false});
        // The expression tags of a script whose model has them: "[" typed at the caret, and the
        // footer's Tags button (Tab, Space).
        for (Surface tags : {editorPopup(QStringLiteral("Script \u25b8 expression tag popover"),
                                         openTaggedProject, typedInScript(QStringLiteral("["))),
                             editorPopup(QStringLiteral("Script \u25b8 tag browser"),
                                         openTaggedProject, tabAndSpace(QStringLiteral("Tags")))}) {
            tags.seedProfile = seedTaggedProject;
            all.push_back(tags);
        }
        // A new project opens the editor on an empty script.
        all.push_back(Surface{.name = QStringLiteral("Projects \u25b8 New Project"),
                              .freshProfile = false,
                              .open =
                                  [](TestDesktop &desktop) {
                                      if (!pressSidebar(desktop, QStringLiteral("Projects")))
                                          return false;
                                      // The walk of an earlier surface may have left the page
                                      // scrolled to its last cards, the button out of sight.
                                      const QRect window = desktop.windowGeometry();
                                      desktop.wheel(window.center(), 20);
                                      const AccessibleObject button =
                                          desktop.awaitObject([&](const AccessibleObject &object) {
                                              return object.role == u"push button" &&
                                                     object.name == u"New Project" &&
                                                     object.extents.top() > window.top() + 40;
                                          });
                                      if (!button.isValid())
                                          return false;
                                      desktop.click(button.extents.center());
                                      return awaitName(desktop, QStringLiteral("text"),
                                                       QStringLiteral("Script"), 20000);
                                  },
                              .close = leaveProjectEditor,
                              .ownWindow = false});
        // A queued text's editor: the text typed into the queue's field and added with Return,
        // then its row's Edit button.
        all.push_back(
            Surface{.name = QStringLiteral("Queue \u25b8 item editor"),
                    .freshProfile = false,
                    .open =
                        [](TestDesktop &desktop) {
                            const QString line = QStringLiteral("A queued line to edit.");
                            if (!pressSidebar(desktop, QStringLiteral("Queue")) ||
                                !press(desktop, QStringLiteral("text"),
                                       QStringLiteral("Type text to add to queue...")))
                                return false;
                            desktop.type(line);
                            desktop.key(QStringLiteral("Return"));
                            return pressForWindow(desktop, QStringLiteral("push button"),
                                                  QStringLiteral("Edit"));
                        },
                    .close = [](TestDesktop &desktop) { desktop.key(QStringLiteral("Escape")); },
                    .ownWindow = true});
        // A project card's menu (right click), the rename sheet and the delete prompt its
        // entries open; earlier surfaces have made projects. Escape leaves each unchanged.
        const auto projectCardMenu = [](TestDesktop &desktop) {
            if (!pressSidebar(desktop, QStringLiteral("Projects")) ||
                !awaitName(desktop, QStringLiteral("push button"), QStringLiteral("New Project")))
                return false;
            // Walked alone, no earlier surface has made a project: New Project makes one.
            const QList<AccessibleObject> all = desktop.tree();
            if (std::none_of(all.begin(), all.end(), [&](const AccessibleObject &object) {
                    return itemOf(QStringLiteral("Projects"))(all, object);
                })) {
                if (!press(desktop, QStringLiteral("push button"), QStringLiteral("New Project")) ||
                    !awaitName(desktop, QStringLiteral("text"), QStringLiteral("Script"), 20000))
                    return false;
                leaveProjectEditor(desktop);
            }
            return openItemMenu(desktop, QStringLiteral("Projects"));
        };
        all.push_back(popup(QStringLiteral("Projects \u25b8 card menu"), projectCardMenu));
        all.push_back(fromMenu(QStringLiteral("Projects \u25b8 rename sheet"), projectCardMenu,
                               QStringLiteral("Rename\u2026"), QStringLiteral("Rename Project")));
        all.push_back(fromMenu(QStringLiteral("Projects \u25b8 delete prompt"), projectCardMenu,
                               QStringLiteral("Delete"), QStringLiteral("Delete \""), true));
        // A queued row's menu.
        all.push_back(popup(QStringLiteral("Queue \u25b8 row menu"), [](TestDesktop &desktop) {
            return ensureQueuedLine(desktop) &&
                   openItemMenu(desktop, QStringLiteral("Queue items"));
        }));
        // The queue's Clear menu and the prompt its Clear All opens.
        const auto queueClearMenu = [](TestDesktop &desktop) {
            if (!ensureQueuedLine(desktop))
                return false;
            const int windows = int(desktop.programWindows().size());
            const AccessibleObject clear = desktop.awaitObject([](const AccessibleObject &object) {
                return object.name == u"Clear" && object.role.contains(u"button") &&
                       !object.extents.isEmpty();
            });
            if (!clear.isValid())
                return false;
            desktop.click(clear.extents.center());
            return desktop.awaitWindow(
                [&](const QList<QRect> &all) { return all.size() > windows; }, 10000);
        };
        all.push_back(popup(QStringLiteral("Queue \u25b8 clear menu"), queueClearMenu));
        all.push_back(fromMenu(QStringLiteral("Queue \u25b8 clear prompt"), queueClearMenu,
                               QStringLiteral("Clear All"),
                               QStringLiteral("Clear the entire queue?")));
        // Settings ▸ General's Reset asks first; Settings is left by its Back.
        all.push_back(Surface{.name = QStringLiteral("Settings \u25b8 General \u25b8 reset prompt"),
                              .freshProfile = false,
                              .open = openResetPrompt,
                              .close =
                                  [](TestDesktop &desktop) {
                                      escapeDialog(desktop, QStringLiteral("Reset all settings?"));
                                      press(desktop, QStringLiteral("push button"),
                                            QStringLiteral("Back"));
                                  },
                              .ownWindow = true});
        // The project editor's row menus (right click) of a script and of a speaker, and the
        // prompts their Delete opens; the project is the Podcast template's, made afresh.
        for (const auto &[list, row, entry, prompt] :
             {std::tuple{"Scripts", "script", "Delete", "Delete script?"},
              std::tuple{"Speakers", "speaker", "Delete Speaker", "Delete Host?"}}) {
            const QString listName = QLatin1String(list);
            const auto rowMenu = [listName](TestDesktop &desktop) {
                return openProjectEditor(desktop) && openItemMenu(desktop, listName);
            };
            const QString prefix =
                QStringLiteral("Project editor \u25b8 %1 ").arg(QLatin1String(row));
            all.push_back(popup(prefix + QStringLiteral("menu"), rowMenu));
            all.back().close = closePopupAndLeaveEditor;
            all.push_back(fromMenu(prefix + QStringLiteral("delete prompt"), rowMenu,
                                   QLatin1String(entry), QLatin1String(prompt)));
            all.back().close = all[all.size() - 2].close;
        }
        // The preview of a document imported into the composer: Import, the file's path typed
        // into the open panel's name field, Return.
        all.push_back(
            popup(QStringLiteral("Create Speech \u25b8 import preview"), [](TestDesktop &desktop) {
                const QString path = writeImportDocument(desktop);
                return pressSidebar(desktop, QStringLiteral("Create speech")) &&
                       press(desktop, QStringLiteral("push button"), QStringLiteral("Import")) &&
                       chooseInFilePanel(desktop, path) &&
                       awaitName(desktop, QStringLiteral("dialog"),
                                 QFileInfo(path).completeBaseName(), 20000);
            }));
        // The surfaces below need a recording; the one that makes it leaves the player bar
        // showing for every later surface, so they come after the others.
        all.push_back(Surface{.name = QStringLiteral("History"),
                              .freshProfile = false,
                              .open = openHistory,
                              .close = [](TestDesktop &) {},
                              .ownWindow = false});
        // The player bar's speed menu, once a recording has played.
        all.push_back(Surface{
            .name = QStringLiteral("Player speed menu"),
            .freshProfile = false,
            .open =
                [](TestDesktop &desktop) {
                    if (!ensureRecording(desktop))
                        return false;
                    // The bar slides in as the recording starts playing: the button is
                    // pressed once it has come to rest.
                    QRect last;
                    const bool still = QTest::qWaitFor(
                        [&] {
                            const QRect now = desktop
                                                  .find(QStringLiteral("button menu"),
                                                        QStringLiteral("Playback speed"), 1000)
                                                  .extents;
                            const bool same = !now.isEmpty() && now == last;
                            last = now;
                            return same;
                        },
                        10000);
                    return still && pressForWindow(desktop, QStringLiteral("button menu"),
                                                   QStringLiteral("Playback speed"));
                },
            .close = [](TestDesktop &desktop) { desktop.key(QStringLiteral("Escape")); },
            .ownWindow = true});
        // A History card's menu (right click) and the delete prompt its Delete opens.
        const auto historyCardMenu = [](TestDesktop &desktop) {
            return openHistory(desktop) && openItemMenu(desktop, QStringLiteral("Speech history"));
        };
        all.push_back(popup(QStringLiteral("History \u25b8 card menu"), historyCardMenu));
        all.push_back(fromMenu(QStringLiteral("History \u25b8 delete prompt"), historyCardMenu,
                               QStringLiteral("Delete"), QStringLiteral("Delete this recording?")));
        // The sidebar's recent recording: its menu (right click) and the prompt its Delete opens.
        const auto recentMenu = [](TestDesktop &desktop) {
            return ensureRecording(desktop) &&
                   pressSidebar(desktop, QStringLiteral("Create speech")) &&
                   openItemMenu(desktop, QStringLiteral("Recent history"));
        };
        all.push_back(popup(QStringLiteral("Sidebar \u25b8 recording menu"), recentMenu));
        all.push_back(fromMenu(QStringLiteral("Sidebar \u25b8 delete prompt"), recentMenu,
                               QStringLiteral("Delete"), QStringLiteral("Delete this recording?")));
        // Generating a script whose dialogue was generated before asks first. The Podcast
        // template's speakers are voiced from their rows, Generate Script is pressed, and once
        // both lines are generated, pressed again. (After the History surfaces: this run's
        // "Generated total" would otherwise stand for a recording there is none of.)
        all.push_back(Surface{
            .name = QStringLiteral("Project editor \u25b8 replace prompt"),
            .freshProfile = false,
            .open =
                [](TestDesktop &desktop) {
                    if (!openProjectEditor(desktop))
                        return false;
                    for (const char *speaker : {"Host", "Guest"})
                        if (const testing::AssertionResult voiced = assignVoiceFromItsRow(
                                desktop, QLatin1String(speaker), QStringLiteral("Bella"));
                            !voiced) {
                            std::cout << voiced.message() << "\n";
                            return false;
                        }
                    // By keyboard: the focus comes back to Generate Script once it is done
                    // (a toast of the first generation may lie over the button).
                    if (!tabTo(desktop, QStringLiteral("Generate Script")))
                        return false;
                    const AccessibleObject generate = desktop.focused();
                    const qsizetype from = desktop.logSize();
                    desktop.key(QStringLiteral("space"));
                    if (!QTest::qWaitFor(
                            [&] {
                                return desktop.log().mid(from).count("Generated total") >= 2 &&
                                       desktop.refresh(generate).has(AccessibleState::sensitive) &&
                                       desktop.focused().sameObject(generate);
                            },
                            180000)) {
                        std::cout << "the script was not generated, or the focus is on "
                                  << desktop.focused().describe().toStdString() << "\n";
                        return false;
                    }
                    desktop.key(QStringLiteral("space"));
                    return awaitName(desktop, QStringLiteral("dialog"),
                                     QStringLiteral("Replace generated dialogue?"));
                },
            .close = closePopupAndLeaveEditor,
            .ownWindow = true});
        // The player bar's export sheet shows while an export runs: a program of its own over a
        // recording long enough to hold it open. The recording is played from the sidebar's
        // history and paused; Export audio, the file's path typed into the save panel, Return.
        all.push_back(
            Surface{.name = QStringLiteral("Player export sheet"),
                    .freshProfile = false,
                    .open =
                        [](TestDesktop &desktop) {
                            // By keyboard, as the bar's own test does: Space on the sidebar's list
                            // plays its current recording, Space on Pause pauses it, so that the
                            // export is the only work, and Space on Export audio opens the save
                            // panel.
                            if (!awaitName(desktop, QStringLiteral("text"),
                                           QStringLiteral("Text to speak")))
                                return false;
                            if (!tabTo(desktop, QStringLiteral("Recent history")))
                                return false;
                            desktop.key(QStringLiteral("space"));
                            if (!awaitName(desktop, QStringLiteral("push button"),
                                           QStringLiteral("Export audio")) ||
                                !tabTo(desktop, QStringLiteral("Pause")))
                                return false;
                            desktop.key(QStringLiteral("space"));
                            if (!tabTo(desktop, QStringLiteral("Export audio")))
                                return false;
                            desktop.key(QStringLiteral("space"));
                            if (!awaitName(desktop, QStringLiteral("dialog"),
                                           QStringLiteral("Export Audio")))
                                return false;
                            return chooseInFilePanel(desktop,
                                                     desktop.profileFolder(QStringLiteral("home")) +
                                                         QStringLiteral("/long recording.m4a")) &&
                                   awaitName(desktop, QStringLiteral("progress bar"),
                                             QStringLiteral("Export progress"), 20000);
                        },
                    .close =
                        [](TestDesktop &desktop) {
                            // The export is cancelled; the sheet goes once it has ended.
                            escapeDialog(desktop, QStringLiteral("Exporting Audio"), 30000);
                        },
                    .ownWindow = true,
                    .seedProfile = seedLongRecording});
        for (Surface &surface : voiceSurfaces())
            all.push_back(std::move(surface));
        // The first-run flow, step by step.
        const char *steps[] = {"Welcome", "Voices", "Your turn", "About you", "Ready"};
        for (int step = 0; step < 5; ++step)
            all.push_back(
                Surface{.name = QStringLiteral("First run \u25b8 ") + QLatin1String(steps[step]),
                        .freshProfile = true,
                        .open =
                            [step](TestDesktop &desktop) {
                                if (step == 0)
                                    return true;
                                // Continue, clicked, opens the next step, whatever control the
                                // walk of the step before left the focus on (Return would break a
                                // line in the text, or play the hero). The new step takes the
                                // focus into the flow itself once it is on the screen.
                                if (!press(desktop, QStringLiteral("push button"),
                                           QStringLiteral("Continue")))
                                    return false;
                                return QTest::qWaitFor(
                                    [&] {
                                        const AccessibleObject at = desktop.focused();
                                        return at.isValid() && at.role != u"push button";
                                    },
                                    10000);
                            },
                        .close = [](TestDesktop &) {},
                        .ownWindow = false});
        return all;
    }();
    return table;
}

QList<AccessibleObject> surfaceObjects(TestDesktop &desktop, const Surface &surface)
{
    const QList<AccessibleObject> all = desktop.tree();
    // The windows are the tree's roots: the main one is the largest, a sheet or popup the newest
    // of the others.
    int main = -1;
    int largest = -1;
    for (int i = 0; i < all.size(); ++i)
        if (all[i].parent == -1 && all[i].extents.width() * all[i].extents.height() > largest) {
            largest = all[i].extents.width() * all[i].extents.height();
            main = i;
        }
    int chosen = surface.ownWindow ? -1 : main;
    if (surface.ownWindow)
        for (int i = 0; i < all.size(); ++i)
            if (all[i].parent == -1 && i != main && !all[i].extents.isEmpty())
                chosen = i;
    if (chosen < 0)
        return {};
    QList<AccessibleObject> objects;
    QList<int> remap(all.size(), -1);
    for (int i = chosen; i < all.size(); ++i) {
        if (i != chosen && all[i].parent == -1)
            break;
        AccessibleObject object = all[i];
        object.parent = object.parent >= 0 ? remap[object.parent] : -1;
        remap[i] = int(objects.size());
        objects.append(object);
    }
    return objects;
}

QList<int> readingOrder(const QList<AccessibleObject> &objects)
{
    QList<QList<int>> children(objects.size());
    QList<int> roots;
    for (int i = 0; i < objects.size(); ++i)
        (objects[i].parent >= 0 ? children[objects[i].parent] : roots).append(i);
    auto arrange = [&](QList<int> siblings) {
        std::stable_sort(siblings.begin(), siblings.end(), [&](int a, int b) {
            return objects[a].extents.top() < objects[b].extents.top();
        });
        // Rows: siblings whose vertical extents overlap (by more than a few pixels) share one.
        QList<int> ordered;
        int rowStart = 0;
        int rowBottom = INT_MIN;
        for (int i = 0; i <= siblings.size(); ++i) {
            const bool newRow =
                i == siblings.size() || objects[siblings[i]].extents.top() >= rowBottom - 3;
            if (newRow && i > rowStart) {
                QList<int> row = siblings.mid(rowStart, i - rowStart);
                std::stable_sort(row.begin(), row.end(), [&](int a, int b) {
                    return objects[a].extents.left() < objects[b].extents.left();
                });
                ordered += row;
                rowStart = i;
                rowBottom = INT_MIN;
            }
            if (i < siblings.size())
                rowBottom = std::max(rowBottom, objects[siblings[i]].extents.bottom());
        }
        return ordered;
    };
    QList<int> order;
    std::function<void(int)> visit = [&](int index) {
        order.append(index);
        for (int child : arrange(children[index]))
            visit(child);
    };
    for (int root : arrange(roots))
        visit(root);
    return order;
}

bool isTabStop(const QList<AccessibleObject> &objects, int index)
{
    const AccessibleObject &object = objects[index];
    if (!object.has(AccessibleState::focusable) || !object.has(AccessibleState::sensitive) ||
        object.extents.isEmpty())
        return false;
    static const QStringList items = {"list item", "table cell",      "tree item",
                                      "menu item", "check menu item", "radio menu item",
                                      "page tab",  "menu bar"};
    if (items.contains(object.role))
        return false;
    // One button of an exclusive group (a segmented control, the Settings sections) is the
    // group's stop: the checked one; arrows move between them.
    if ((object.role == QLatin1String("check box") ||
         object.role == QLatin1String("radio button")) &&
        !object.has(AccessibleState::checked) &&
        std::any_of(objects.begin(), objects.end(), [&](const AccessibleObject &other) {
            return other.parent == object.parent && other.role == object.role &&
                   other.has(AccessibleState::checked);
        }))
        return false;
    for (int up = object.parent; up >= 0; up = objects[up].parent) {
        static const QStringList composites = {"list", "table",      "tree",    "tree table",
                                               "menu", "popup menu", "menu bar"};
        if (composites.contains(objects[up].role))
            return false;
    }
    return true;
}

QString label(const QList<AccessibleObject> &objects, int index)
{
    const AccessibleObject &object = objects[index];
    if (!object.name.trimmed().isEmpty())
        return QStringLiteral("%1 \u201c%2\u201d").arg(object.role, object.name.left(60));
    if (!object.description.isEmpty())
        return QStringLiteral("%1 described \u201c%2\u201d")
            .arg(object.role, object.description.left(60));
    for (int up = object.parent; up >= 0; up = objects[up].parent)
        if (!objects[up].name.trimmed().isEmpty())
            return QStringLiteral("%1 under \u201c%2\u201d")
                .arg(object.role, objects[up].name.left(60));
    return object.role;
}

QList<QSize> GateTest::sizes()
{
    return {QSize(1220, 760), QSize()};
}

TestDesktop::Launch launchFor(const Surface &surface)
{
    TestDesktop::Launch launch;
    launch.freshProfile = surface.freshProfile;
    if (surface.seedProfile)
        launch.prepareProfile = surface.seedProfile;
    return launch;
}

bool sameProfile(const Surface &one, const Surface &other)
{
    return one.freshProfile == other.freshProfile && one.seedProfile == other.seedProfile;
}

bool surfaceChosen(const Surface &surface)
{
    const QString only = qEnvironmentVariable("QUENLA_GATE_ONLY");
    if (only.isEmpty())
        return true;
    const QStringList prefixes = only.split(u',', Qt::SkipEmptyParts);
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &prefix) {
        return QString(surface.name).startsWith(prefix.trimmed());
    });
}

void GateTest::walkSurfaces(const Check &check, const std::vector<KnownFinding> &known,
                            const std::function<bool(const Surface &)> &chosen)
{
    const auto which = [&](const Surface &surface) {
        return surfaceChosen(surface) && (!chosen || chosen(surface));
    };
    QStringList findings;
    for (const Surface &first : surfaces()) {
        // One program for each kind of profile, at each size; the first of its surfaces in the
        // table leads the walk of them all.
        const auto together = [&](const Surface &surface) {
            return sameProfile(surface, first) && which(surface);
        };
        if (!which(first) ||
            &*std::find_if(surfaces().begin(), surfaces().end(), together) != &first)
            continue;
        for (QSize size : sizes()) {
            ASSERT_TRUE(desktop().startProgram(launchFor(first)))
                << desktop().failure().toStdString();
            if (size.isEmpty())
                size = desktop().windowMinimumSize();
            if (desktop().windowGeometry().size() != size) {
                ASSERT_TRUE(desktop().resizeWindow(size))
                    << "the window did not take " << size.width() << "x" << size.height();
            }
            // The pointer rests outside the window: no hover changes what is drawn.
            desktop().moveTo(QPoint(2, 2));
            const QString at = QStringLiteral(" @ %1\u00d7%2").arg(size.width()).arg(size.height());
            for (const Surface &surface : surfaces()) {
                if (!together(surface))
                    continue;
                const QString shot =
                    QStringLiteral("gate-%1-%2x%3")
                        .arg(QString(surface.name)
                                 .replace(QRegularExpression("[^A-Za-z]+"), QStringLiteral("-")))
                        .arg(size.width())
                        .arg(size.height());
                if (!surface.open(desktop())) {
                    findings << surface.name + at + QStringLiteral(": could not be opened");
                    desktop().saveScreenshot(shot + QStringLiteral("-not-opened"));
                    continue;
                }
                desktop().moveTo(QPoint(2, 2));
                QStringList found;
                // A window of its own that the bus does not show is one no screen reader reads.
                if (surface.ownWindow && surfaceObjects(desktop(), surface).isEmpty())
                    found << QStringLiteral("its window is not on the accessibility bus");
                check(surface, found);
                for (const QString &finding : found)
                    findings << surface.name + at + QStringLiteral(": ") + finding;
                desktop().saveScreenshot(shot);
                surface.close(desktop());
                if (!desktop().programRunning())
                    break;
            }
            EXPECT_TRUE(desktop().programRunning()) << desktop().log().right(4000).constData();
        }
    }
    desktop().stopProgram();
    judge(findings, known);
}

void GateTest::judge(const QStringList &findings, const std::vector<KnownFinding> &known)
{
    std::vector<bool> used(known.size(), false);
    QStringList unknown;
    for (const QString &finding : findings) {
        bool named = false;
        for (std::size_t row = 0; row < known.size(); ++row) {
            const QString surface = QString::fromUtf8(known[row].surface);
            if ((surface == QLatin1String("*") || finding.startsWith(surface)) &&
                finding.contains(QString::fromUtf8(known[row].text))) {
                used[row] = true;
                named = true;
            }
        }
        if (!named)
            unknown << finding;
    }
    for (std::size_t row = 0; row < known.size(); ++row)
        if (!used[row])
            std::cout << "known finding no longer found (delete its row): " << known[row].surface
                      << ": " << known[row].text << "\n";
    EXPECT_TRUE(unknown.isEmpty()) << unknown.size() << " new finding(s):\n"
                                   << unknown.join(u'\n').toStdString();
}

} // namespace quenla::test::gates
