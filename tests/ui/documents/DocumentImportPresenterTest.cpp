#include "../../workspace/documents/RealEngineWindow.h"
#include "documents/DocumentTestFiles.h"

#include "audio/AudioDecoder.h"
#include "ui/documents/DocumentImportPresenter.h"
#include "ui/documents/DocumentImportSheet.h"
#include "ui/documents/DocumentOpenDialog.h"
#include "foundation/DefaultsStore.h"
#include "support/FileDialogListing.h"
#include "support/TestEnvironment.h"
#include "ui/design/QuenlaButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// A window model in a window of its own, shown, with the presenter on it (which goes with the
// window, before the model it is tied to).
template <class Model> struct Shown : Model {
    QWidget window;
    DocumentImportPresenter *presenter =
        new DocumentImportPresenter(*this->model, this->engine, this->toasts.manager, &window);

    Shown()
    {
        window.resize(900, 640);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        this->model->appear();
    }
};

// On the scripted engine.
using ScriptedWindow = Shown<test::ContentViewFixture>;
// On the real engine and the real history store.
using ShownRealEngineWindow = Shown<test::RealEngineWindow>;

// Answers the open panel that the presenter put up over `window` with `path`.
bool chooseInOpenPanel(QWidget &window, const QString &path)
{
    QFileDialog *dialog = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                dialog = window.findChild<QFileDialog *>();
                return dialog && dialog->isVisible();
            },
            3000))
        return false;
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

} // namespace

TEST(DocumentImportPresenter, theSheetComesWithTheResultPausesTheMenusAndGoesWithIt)
{
    ScriptedWindow f;
    const QString pdf = test::currentEnvironment().tempDir() + QStringLiteral("/Notes.pdf");
    test::writeTextPdf(pdf, {{test::sentenceText(600)}, {test::sentenceText(500, 'b')}});
    ASSERT_TRUE(f.model->workspaceActions().openDocument);
    f.model->workspaceActions().openDocument();
    ASSERT_TRUE(chooseInOpenPanel(f.window, pdf));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.presenter->sheet() != nullptr; }, 10000))
        << f.toasts.messages().join(" | ").toStdString();
    DocumentImportSheet *sheet = f.presenter->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->kindText(), QStringLiteral("PDF Document"));
    EXPECT_EQ(sheet->statValue(QStringLiteral("Pages")), QStringLiteral("2"));
    // While the preview is up, the window's menu actions wait.
    EXPECT_FALSE(f.model->workspaceActions().openDocument);
    EXPECT_FALSE(f.model->workspaceActions().generate);

    // Cancel drops the result; the sheet goes with it and the menus come back.
    QPointer<DocumentImportSheet> watched(sheet);
    sheet->cancelButton()->click();
    EXPECT_FALSE(f.presenter->controller().importResult());
    EXPECT_FALSE(f.presenter->sheet());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 2000));
    EXPECT_TRUE(f.model->workspaceActions().openDocument);

    // The same file again, and Generate Audio: the generation starts and the sheet closes.
    f.model->workspaceActions().openDocument();
    ASSERT_TRUE(chooseInOpenPanel(f.window, pdf));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.presenter->sheet() != nullptr; }, 10000));
    sheet = f.presenter->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->generateButton()->click();
    EXPECT_FALSE(f.presenter->sheet());
    ASSERT_TRUE(f.settle()) << f.toasts.messages().join(" | ").toStdString();
    ASSERT_EQ(f.history.entries.size(), 1u);
    EXPECT_EQ(f.engine.m_requests.size(), 1u);
    EXPECT_TRUE(f.model->workspaceActions().openDocument);
}

TEST(DocumentImportPresenter, aPreviewThatCannotStartStaysOpen)
{
    ScriptedWindow f;
    const QString pdf = test::currentEnvironment().tempDir() + QStringLiteral("/Notes.pdf");
    test::writeTextPdf(pdf, {{test::sentenceText(600)}});
    f.presenter->controller().importDocument(pdf);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.presenter->sheet() != nullptr; }, 10000));
    // The engine's only model is gone: the request cannot be built.
    f.engine.m_catalog.clear();
    f.engine.m_states.clear();
    emit f.engine.changed();
    f.presenter->sheet()->generateButton()->click();
    EXPECT_TRUE(f.presenter->sheet());
    EXPECT_TRUE(f.presenter->controller().importResult());
    EXPECT_FALSE(f.model->generation().isGeneratingDocument());
    ASSERT_FALSE(f.toasts.shown.empty());
    EXPECT_EQ(f.toasts.shown.back().type, ToastType::error)
        << f.toasts.shown.back().message.toStdString();
}

TEST(DocumentImportPresenter, aNewerImportReplacesTheShownPreview)
{
    ScriptedWindow f;
    const QString first = test::currentEnvironment().tempDir() + QStringLiteral("/First.pdf");
    const QString second = test::currentEnvironment().tempDir() + QStringLiteral("/Second.pdf");
    test::writeTextPdf(first, {{test::sentenceText(500)}});
    test::writeTextPdf(second, {{test::sentenceText(500)}, {test::sentenceText(500)}});
    f.presenter->controller().importDocument(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.presenter->sheet() != nullptr; }, 10000));
    QPointer<DocumentImportSheet> shown = f.presenter->sheet();
    f.presenter->controller().importDocument(second);
    // The older preview goes at once; the newer one arrives in its place (on a busy machine
    // the second import can be done before the call returns, and its sheet is then there).
    EXPECT_NE(f.presenter->sheet(), shown.data());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.presenter->sheet() != nullptr && f.presenter->sheet() != shown; }, 10000));
    EXPECT_EQ(f.presenter->sheet()->statValue(QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 2000));
}

TEST(DocumentImportPresenter, generatesTheWholeBzip2ManualIntoOneRecordingWithRealSpeech)
{
    ShownRealEngineWindow f;
    f.model->showOpenPanel();
    ASSERT_TRUE(chooseInOpenPanel(f.window, test::bzip2ManualPdf()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.presenter->sheet() != nullptr; }, 30000))
        << f.toasts.messages().join(" | ").toStdString();
    DocumentImportSheet *sheet = f.presenter->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->kindText(), QStringLiteral("PDF Document"));
    EXPECT_EQ(sheet->statValue(QStringLiteral("Pages")), QStringLiteral("38"));
    const auto result = *f.presenter->controller().importResult();
    const qint64 total = qint64(result.chunks.size());

    std::vector<std::pair<qint64, qint64>> progress;
    QObject::connect(f.model.get(), &ContentViewModel::stateChanged, [&] {
        const ComposerState state = f.model->composerState();
        const std::pair<qint64, qint64> now{state.documentCurrentChunk, state.documentTotalChunks};
        if (state.isGeneratingDocument && (progress.empty() || progress.back() != now))
            progress.push_back(now);
    });
    QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(f.presenter->sheet());
    EXPECT_TRUE(f.model->generation().isGeneratingDocument());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !f.model->generation().hasActiveComposerWork() && !f.history.records().empty();
        },
        // Three minutes alone; a two-core machine running other tests beside it needs far more.
        1500000))
        << f.toasts.messages().join(" | ").toStdString();

    // Every chunk counted in turn, out of the document's chunk count.
    ASSERT_GE(progress.size(), size_t(total));
    for (size_t i = 0; i < size_t(total); ++i)
        EXPECT_EQ(progress[i], std::make_pair(qint64(i), total)) << i;
    ASSERT_EQ(f.history.records().size(), 1u);
    const GenerationRecord record = f.history.records().front();
    EXPECT_EQ(record.modelID, QStringLiteral("kokoro"));
    // The recording lasts well over an hour: its opening minute and a half is decoded (the
    // whole would double the test's memory), and the rest is measured by its size.
    QFile file(f.history.audioPath(record));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(4 << 20);
    const DecodedAudio audio = decodeAudioData(head);
    ASSERT_EQ(audio.sampleRate, 24000);
    ASSERT_FALSE(audio.samples.empty());
    const double headSeconds = double(audio.samples.size()) / audio.sampleRate;
    const double seconds = headSeconds * double(file.size()) / double(head.size());
    EXPECT_GT(seconds, 20.0 * double(total)) << seconds;
    EXPECT_GT(test::rms(audio.samples), 0.01);
    EXPECT_TRUE(f.toasts.messages().contains(QStringLiteral("Audio ready")))
        << f.toasts.messages().join(" | ").toStdString();
}

TEST(DocumentImportPresenter, theOpenPanelListsDocumentsWhateverTheCaseOfTheirExtension)
{
    const QString folder = test::currentEnvironment().tempDir() + QStringLiteral("/cases");
    QDir().mkpath(folder);
    const QStringList listed = {QStringLiteral("Book.Pdf"), QStringLiteral("NOTES.Txt"),
                                QStringLiteral("novel.ePub"), QStringLiteral("plain.pdf"),
                                QStringLiteral("draft.TEXT")};
    const QStringList hidden = {QStringLiteral("photo.png"), QStringLiteral("pdf")};
    for (const QString &name : listed + hidden) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Whatever the dialog's matching: a case-sensitive one (as the desktop's own dialogs are)
    // lists them too.
    for (const QString &filter : DocumentOpenDialog::nameFilters(false).mid(0, 1)) {
        const QString patterns = filter.section(u'(', 1).chopped(1);
        for (const QString &name : listed + hidden) {
            bool matched = false;
            for (const QString &pattern : patterns.split(u' ')) {
                const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(
                    pattern, QRegularExpression::UnanchoredWildcardConversion));
                matched = matched || glob.match(name).hasMatch();
            }
            EXPECT_EQ(matched, listed.contains(name)) << name.toStdString();
        }
    }

    // And the panel the window shows, set to match case-sensitively, lists them.
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DocumentOpenDialog panel(&window);
    std::optional<QString> chosen;
    bool answered = false;
    panel.open(false, [&](std::optional<QString> path) {
        chosen = path;
        answered = true;
    });
    ASSERT_NO_FATAL_FAILURE(test::expectCaseSensitiveListing(window, folder, listed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
    EXPECT_EQ(chosen, std::nullopt);
}

TEST(DocumentOpenDialog, startsWhereTheLastImportWasAndEscapeClosesIt)
{
    const QDir temp(test::currentEnvironment().tempDir());
    DefaultsStore defaults(temp.filePath(QStringLiteral("panels.conf")),
                           temp.filePath(QStringLiteral("no-policy.conf")));
    ASSERT_TRUE(temp.mkpath(QStringLiteral("Books")));
    const QString book = temp.filePath(QStringLiteral("Books/novel.txt"));
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Once.");
    file.close();

    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DocumentOpenDialog panel(&window, &defaults);
    auto openDialog = [&](std::optional<QString> *chosen) {
        panel.open(false, [chosen](std::optional<QString> path) { *chosen = path; });
        QFileDialog *dialog = nullptr;
        for (QFileDialog *candidate : window.findChildren<QFileDialog *>()) {
            if (candidate->isVisible())
                dialog = candidate;
        }
        return dialog;
    };

    // Nothing imported yet: the user's Documents or home folder, never the working directory.
    std::optional<QString> chosen;
    QFileDialog *dialog = openDialog(&chosen);
    ASSERT_TRUE(dialog);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString first = dialog->directory().absolutePath();
    EXPECT_TRUE(first == QDir(documents).absolutePath() || first == QDir::home().absolutePath())
        << first.toStdString();
    // Escape closes it and chooses nothing.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog,
                    Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000));
    EXPECT_FALSE(chosen);

    dialog = openDialog(&chosen);
    ASSERT_TRUE(dialog);
    dialog->setDirectory(temp.filePath(QStringLiteral("Books")));
    dialog->selectFile(book);
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, 5000));
    EXPECT_EQ(QFileInfo(*chosen).absoluteFilePath(), QFileInfo(book).absoluteFilePath());

    // The next panel, also after a restart, starts in the folder of that import.
    DefaultsStore reread(temp.filePath(QStringLiteral("panels.conf")),
                         temp.filePath(QStringLiteral("no-policy.conf")));
    DocumentOpenDialog later(&window, &reread);
    std::optional<QString> none;
    later.open(false, [&](std::optional<QString> path) { none = path; });
    QFileDialog *next = nullptr;
    for (QFileDialog *candidate : window.findChildren<QFileDialog *>()) {
        if (candidate->isVisible())
            next = candidate;
    }
    ASSERT_TRUE(next);
    EXPECT_EQ(next->directory().absolutePath(),
              QDir(temp.filePath(QStringLiteral("Books"))).absolutePath());
    next->reject();
}
