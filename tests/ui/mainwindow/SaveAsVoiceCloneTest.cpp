// A voice-design recording kept as a voice sample, from the sidebar's history menu and from the
// voice-design card's Save, in the window as the program builds it.

#include "ProgramWindow.h"

#include "audio/HistoryService.h"
#include "engine/EngineTestSupport.h"
#include "ui/composer/ComposerView.h"
#include "ui/shell/SidebarHistoryModel.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/voicelibrary/MyVoicesListModel.h"
#include "ui/voicelibrary/MyVoicesView.h"
#include "ui/voicelibrary/SaveDesignedVoiceSheet.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/HistoryHandoff.h"
#include "workspace/window/WindowNavigation.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cmath>

using namespace quenla;

namespace {

// The sheet's suggested name is later expected to come from the words before the comma: "warm
// elderly narrator, slow pace." gives "Warm Elderly Narrator".
const QString kPrompt = QStringLiteral("warm elderly narrator, slow pace.");

// Recordings of the voice-design model in the window's own history, written before the window
// opens: one with its design prompt (a preview, which the sidebar leaves out) and one without.
void addDesignRecording(HistoryService &history, const QString &prompt);

void addDesignRecordings()
{
    // This service ends with the function. The window has its own and finds the recordings through
    // what was stored.
    HistoryService history;
    addDesignRecording(history, kPrompt);
    addDesignRecording(history, QString());
}

void addDesignRecording(HistoryService &history, const QString &prompt)
{
    SpeechGenerationRequest request;
    request.text = QStringLiteral("Hello there, this is the voice I designed.");
    request.modelID = QStringLiteral("qwen3-voice-design");
    request.voiceDesignPrompt = prompt;
    request.language = SpeechLanguage::englishUS;
    SpeechGenerationResult result;
    result.sampleRate = 24000;
    result.modelID = request.modelID;
    result.modelName = QStringLiteral("Qwen3 Voice Design");
    // Four seconds at 24000 samples a second make 96000 samples of a 220 Hz tone with a peak of
    // 0.3, so the recording holds real sound to keep as a voice sample.
    for (int i = 0; i < 24000 * 4; ++i)
        result.samples.push_back(0.3f * float(std::sin(2 * M_PI * 220 * i / 24000.0)));
    // Waits until the record is added before the next one starts. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(test::awaitTask(history.addRecord(request, result, 1.0)));
}

// Lists the display text of every row in order. Section headings are rows as well, so they appear
// among the voice names.
QStringList myVoicesRows(MyVoicesView *page)
{
    QStringList names;
    MyVoicesListModel *model = page->listModel();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->data(model->index(row), Qt::DisplayRole).toString();
    return names;
}

SaveDesignedVoiceSheet *openedSheet(ContentView *view)
{
    SaveDesignedVoiceSheet *sheet = nullptr;
    // The condition assigns while it polls, so the pointer stays null after a timeout and the
    // caller has to check it. The sheet must also be exposed before keys are sent to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = view->saveVoiceSheet()); }, 5000));
    if (sheet) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    return sheet;
}

} // namespace

TEST(SaveAsVoiceClone, theHistoryMenuAndTheDesignCardOpenTheSheetThatKeepsADesignedVoice)
{
    // The recordings are written by the callback given to the window, so they are in place when
    // its history is read.
    test::ProgramWindow f([] { addDesignRecordings(); });
    ASSERT_TRUE(f.view);
    SidebarView *sidebar = f.view->sidebar();
    // Two recordings were stored but one row is expected, since the preview is left out. Row 0 is
    // therefore the recording without a prompt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->historyModel()->rowCount() == 1; }, 10000));

    // The menu of the recording in the sidebar.
    QMenu *menu = sidebar->contextMenuFor(sidebar->historyModel()->index(0));
    ASSERT_TRUE(menu);
    QAction *save = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Save as voice clone"))
            save = action;
    }
    // Null here means that no item carried the label.
    ASSERT_TRUE(save);
    save->trigger();
    menu->close();
    SaveDesignedVoiceSheet *sheet = openedSheet(f.view);
    ASSERT_TRUE(sheet);
    // This recording has no design prompt to take a name from, so the suggestion starts with
    // "Voice ".
    EXPECT_TRUE(sheet->nameField()->text().startsWith(QStringLiteral("Voice ")))
        << sheet->nameField()->text().toStdString();
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    // Escape leaves without saving. The wait matters for the second half: openedSheet() would
    // otherwise accept the old sheet as the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->saveVoiceSheet() == nullptr; }, 5000));

    // The voice-design card's Save, once the composer holds the preview's design again.
    const auto &records = f.view->model()->history().records();
    const auto preview = std::find_if(records.begin(), records.end(), [](const auto &record) {
        // A record may lack a request, so that is tested before its prompt is read.
        return record.request && record.request->voiceDesignPrompt == kPrompt;
    });
    ASSERT_NE(preview, records.end());
    // The iterator points into the history's own list, so it is used straight away. Restoring also
    // moves the window to the voice-design page, which the next wait confirms.
    f.view->model()->history().restoreRequest(*preview);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.view->model()->navigation().selectedNav() == NavigationItem::voiceDesign; },
        5000));
    auto *cardSave = f.view->composer()->findChild<QPushButton *>("saveDesignedVoiceButton");
    ASSERT_TRUE(cardSave);
    // The button can become usable a while after the page changes. Its tooltip is printed on
    // failure, as it may tell why it is disabled.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cardSave->isVisible() && cardSave->isEnabled(); }, 5000))
        << cardSave->toolTip().toStdString();
    QTest::mouseClick(cardSave, Qt::LeftButton);
    sheet = openedSheet(f.view);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Warm Elderly Narrator"));
    // Return accepts the suggested name. The toast is the sign that saving has finished, with up
    // to 20 seconds allowed.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.toasts.messages().contains("Saved Warm Elderly Narrator to My Voices."); },
        20000))
        << f.toasts.messages().join(" | ").toStdString();

    QTest::mouseClick(sidebar->navRow(NavigationItem::myVoices), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->myVoicesPage() != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The list may fill after the page appears, so it is read again on each poll. The size
            // is checked before the two rows: the section heading, then the voice.
            const QStringList rows = myVoicesRows(f.view->myVoicesPage());
            return rows.size() >= 2 && rows[0] == "Designed voices" &&
                   rows[1] == "Warm Elderly Narrator";
        },
        5000))
        << myVoicesRows(f.view->myVoicesPage()).join(", ").toStdString();
}
