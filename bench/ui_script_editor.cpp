// The script editor beside plain peers, pair by pair in one run:
//   --pairs keystroke N [SEGMENTS]  one typed letter at the end of a dialogue body of SEGMENTS
//                                   speaker blocks (2,000 unless told), from the key event to the
//                                   body's markup written (and to the end of the turn, with the
//                                   footer counted and the caret's segment found), beside a bare
//                                   QTextEdit holding the same text as plain text taking the same
//                                   key;
//   --pairs open N                  the editor made on a 10,000-segment body and laid out, beside
//                                   QTextDocument::setPlainText of the same text and its layout;
//   --pairs footer N                the footer's counts after a keystroke on a 2,000-segment body
//                                   (through the shared analysis), beside decoding and segmenting
//                                   the same body alone;
//   --pairs tags N                  the tag picker on the Fish catalogue to its first paint,
//                                   beside a QListView over a QStringListModel of its labels.
// Prints the medians (and the 95th percentiles of the keystroke) and their ratio.

#include "project_bench_support.h"

#include "domain/ExpressionTagSupport.h"
#include "domain/SpeechModelDescriptor.h"
#include "foundation/DefaultsStore.h"
#include "projects/Project.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "ui/script/ExpressionTagPopover.h"
#include "ui/script/ScriptEditorView.h"
#include "ui/script/ScriptStatsFooter.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "workspace/projects/ProjectScriptBinding.h"
#include "workspace/script/ScriptStatistics.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using namespace quenla;

namespace {

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * fraction))];
}

double median(const std::vector<double> &values)
{
    return percentile(values, 0.5);
}

SpeechModelDescriptor fishModel()
{
    const auto &catalog = SpeechModelDescriptor::curatedCatalog();
    const auto fish = std::find_if(catalog.begin(), catalog.end(), [](const auto &model) {
        return model.features.supportsFishControls;
    });
    return fish == catalog.end() ? SpeechModelDescriptor::kokoro() : *fish;
}

// A project of one script: SEGMENTS blocks of four speakers in turn, about 125 characters each,
// with a tag every fourth block.
Project dialogueProject(int segments)
{
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Bench");
    project.modelID = fishModel().id;
    project.speakers = bench::fourSpeakers();
    Script script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Script");
    script.modelID = project.modelID;
    script.speakers = project.speakers;
    QString body;
    for (int n = 0; n < segments; ++n) {
        const Speaker &speaker = project.speakers[size_t(n) % project.speakers.size()];
        body += QStringLiteral("<<speaker:") + speaker.id.toString(QUuid::WithoutBraces).toUpper() +
                QStringLiteral(">>");
        if (n % 4 == 0)
            body += QStringLiteral("[excited] ");
        body += QStringLiteral("Line %1 of the dialogue goes on for a while, so that the body "
                               "holds about as much as a real radio play.\n")
                    .arg(n);
    }
    script.bodyMarkup = body;
    project.scripts.push_back(std::move(script));
    return project;
}

// The text the editor shows for `markup`, as plain text: what the bare peer holds.
QString plainTextOf(const QString &markup)
{
    QString text = markup;
    static const QRegularExpression pill(QStringLiteral("<<speaker:[^>]*>>"));
    text.replace(pill, QStringLiteral("\uFFFC"));
    return text;
}

void typeLetter(QWidget *target, QChar letter)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(letter));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(letter));
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

struct Editor {
    QTemporaryDir folder;
    DefaultsStore settings{folder.filePath(QStringLiteral("defaults.conf")),
                           folder.filePath(QStringLiteral("policy.conf"))};
    Project project;
    ProjectScriptBinding binding;
    ScriptEditorController popovers;
    ScriptEditorView view;

    explicit Editor(int segments)
        : project(dialogueProject(segments))
        , binding(project, project.scripts[0].id)
        , view(binding, popovers, settings)
    {
        view.setModel(fishModel());
        view.resize(1000, 800);
        view.show();
        QApplication::processEvents();
        QApplication::processEvents();
    }
};

int keystrokePairs(int pairs, int segments)
{
    Editor editor(segments);
    ScriptTextEdit *text = editor.view.textView()->textEdit();
    text->setFocus();
    QTextCursor end = text->textCursor();
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);

    QTextEdit bare;
    bare.setPlainText(plainTextOf(editor.binding.value().bodyMarkup));
    bare.resize(1000, 800);
    bare.show();
    QTextCursor bareEnd = bare.textCursor();
    bareEnd.movePosition(QTextCursor::End);
    bare.setTextCursor(bareEnd);
    QApplication::processEvents();

    bool written = false;
    QObject::connect(&editor.binding, &ScriptBinding::changed, [&] { written = true; });
    std::vector<double> ours, oursTurn, peer;
    for (int i = 0; i < pairs; ++i) {
        const QChar letter = QChar(u'a' + i % 26);
        written = false;
        QElapsedTimer timer;
        timer.start();
        typeLetter(text, letter);
        while (!written)
            QApplication::processEvents();
        ours.push_back(elapsedMs(timer));
        // What the keystroke leaves for its turn: the footer's counts and the caret's segment.
        QApplication::processEvents();
        oursTurn.push_back(elapsedMs(timer));
        timer.restart();
        typeLetter(&bare, letter);
        QApplication::processEvents();
        peer.push_back(elapsedMs(timer));
        // Both repaint outside the timed part.
        QApplication::processEvents();
    }
    std::printf("keystroke at %d segments (%lld characters of markup): editor to the markup "
                "written median %.3f ms, p95 %.3f ms; with the rest of its turn median %.3f ms, "
                "p95 %.3f ms; bare QTextEdit median %.3f ms, p95 %.3f ms; ratio %.2f (whole "
                "turn %.2f)\n",
                segments, static_cast<long long>(editor.binding.value().bodyMarkup.size()),
                median(ours), percentile(ours, 0.95), median(oursTurn), percentile(oursTurn, 0.95),
                median(peer), percentile(peer, 0.95), median(ours) / median(peer),
                median(oursTurn) / median(peer));
    return 0;
}

int openPairs(int pairs)
{
    const Project project = dialogueProject(10000);
    const QString plain = plainTextOf(project.scripts[0].bodyMarkup);
    std::vector<double> ours, peer;
    for (int i = 0; i < pairs; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            Editor editor(10000);
            // The root frame's rectangle waits for the whole text to be laid out (the size
            // alone does not while the layout goes on in turns).
            QTextDocument *shown = editor.view.textView()->textEdit()->document();
            shown->documentLayout()->frameBoundingRect(shown->rootFrame());
            ours.push_back(elapsedMs(timer));
        }
        timer.restart();
        QTextDocument document;
        document.setTextWidth(760);
        document.setPlainText(plain);
        document.documentLayout()->frameBoundingRect(document.rootFrame());
        peer.push_back(elapsedMs(timer));
    }
    std::printf("open at 10000 segments: editor %.1f ms, setPlainText + layout %.1f ms, ratio "
                "%.2f\n",
                median(ours), median(peer), median(ours) / median(peer));
    return 0;
}

int footerPairs(int pairs)
{
    Project project = dialogueProject(2000);
    const Script script = project.scripts[0];
    ScriptStatsFooter footer;
    footer.resize(1000, 40);
    footer.show();
    QApplication::processEvents();
    std::vector<double> ours, peer;
    // The editor's one segmentation of the script, which every pane reads.
    ScriptSegmenter::Segmentation segmentation;
    for (int i = 0; i < pairs; ++i) {
        // A keystroke's body: one letter more than the last.
        const QString markup = script.bodyMarkup + QString(i + 1, u'x');
        QElapsedTimer timer;
        timer.start();
        segmentation.update(markup, script.id);
        footer.refresh(
            {.stats = ScriptStatistics::scriptStats(segmentation, script.speakers),
             .cast = script.speakers,
             .tagCapable = true,
             .hasUnsupportedTags = ScriptStatistics::hasUnsupportedTags(segmentation, true),
             .tagBrowserOpen = false,
             .modelName = QStringLiteral("Fish")});
        ours.push_back(elapsedMs(timer));
        const QString peerMarkup = markup + u'y';
        timer.restart();
        const ScriptDocument document = ScriptMarkupCodec::decode(peerMarkup);
        const auto segments = ScriptSegmenter::segment(document, script.id);
        peer.push_back(elapsedMs(timer));
        if (segments.empty())
            return 1;
    }
    std::printf("footer at 2000 segments: footer %.3f ms, decode + segment %.3f ms, ratio %.2f\n",
                median(ours), median(peer), median(ours) / median(peer));
    return 0;
}

int tagPairs(int pairs)
{
    QTemporaryDir folder;
    DefaultsStore settings(folder.filePath(QStringLiteral("defaults.conf")),
                           folder.filePath(QStringLiteral("policy.conf")));
    const SpeechModelDescriptor fish = fishModel();
    const auto catalog = ExpressionTagSupport::catalog(fish, settings);
    if (!catalog)
        return 1;
    QStringList labels;
    for (const auto &tag : catalog->allTags())
        labels << tag.label;
    std::vector<double> ours, peer;
    for (int i = 0; i < pairs; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            ExpressionTagPopover popover(fish, settings, {fish.displayName}, {});
            popover.show();
            popover.repaint();
            ours.push_back(elapsedMs(timer));
        }
        timer.restart();
        {
            QStringListModel model(labels);
            QListView list;
            list.setModel(&model);
            list.resize(300, 520);
            list.show();
            list.repaint();
            peer.push_back(elapsedMs(timer));
        }
        QApplication::processEvents();
    }
    std::printf("tag picker (%lld tags): popover %.3f ms, list view %.3f ms, ratio %.2f\n",
                static_cast<long long>(labels.size()), median(ours), median(peer),
                median(ours) / median(peer));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto is = [&](const char *mode) { return argc >= 4 && std::strcmp(argv[2], mode) == 0; };
    if (argc < 4 || std::strcmp(argv[1], "--pairs") != 0 ||
        !(is("keystroke") || is("open") || is("footer") || is("tags"))) {
        std::fprintf(stderr, "usage: %s --pairs keystroke|open|footer|tags N [SEGMENTS]\n",
                     argv[0]);
        return 2;
    }
    const int pairs = std::max(1, std::atoi(argv[3]));
    if (is("keystroke"))
        return keystrokePairs(pairs, argc >= 5 ? std::max(1, std::atoi(argv[4])) : 2000);
    if (is("open"))
        return openPairs(pairs);
    if (is("footer"))
        return footerPairs(pairs);
    return tagPairs(pairs);
}
