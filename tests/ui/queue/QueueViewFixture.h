/*
 * Puts the queue view, with the toasts, defaults and services it needs, in a window of its own on
 * top of the queue, runner and player of QueueFixture. Tests call show() to build the view; until
 * then view is null and list(), rows() and clickPart() can't be used. Text entered in the view
 * comes back through onAddText into the queue, and the helpers reach rows either by painted
 * position or by accessible child.
 */
#pragma once

#include "../../queue/QueueFixture.h"

#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "support/ManualToastClock.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/queue/BatchQueueView.h"
#include "ui/queue/QueueListModel.h"
#include "ui/queue/QueueListView.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace quenla::test {

// The queue view on the real queue (speaking through the stand-in server) and the real player on
// the fake playback engine, shown in a window of its own.
struct QueueViewFixture : QueueFixture {
    // Members are built in the order written: the clock before the toasts on it, the defaults
    // before the catalogue that is given them.
    ManualToastClock clock;
    ToastManager toasts{clock};
    DefaultsStore defaults{currentEnvironment().configHome() + QStringLiteral("/q.conf"),
                           QString()};
    VoicePreviewService preview{{}, toasts};
    VoiceExplorerService catalogue{SpeechStorage::communityVoicesDirectory(), nullptr, defaults};
    QStringList addedTexts;
    // When false, onAddText refuses the text without touching the queue; addedTexts has it all the
    // same.
    bool addAnswer = true;
    // Empty until a test assigns it. The view's callback looks it up at each call, so it has to be
    // set before a community voice is chosen, not necessarily before show().
    BatchQueueView::CommunityVoiceDownload download;
    std::unique_ptr<QWidget> window;
    BatchQueueView *view = nullptr;

    explicit QueueViewFixture(std::vector<SpeechModelDescriptor> extra = {})
        : QueueFixture(true, std::move(extra))
    {
    }
    ~QueueViewFixture()
    {
        window.reset();
        // Handles what the closing window left in the event queue while the services the view
        // refers to still exist.
        settleEvents();
    }

    void show()
    {
        QueueViewActions actions;
        actions.onAddText = [this](const QString &text) {
            addedTexts << text;
            return addAnswer && queue->addBlock(text, request(text));
        };
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new BatchQueueView({.queue = *parts,
                                   .toasts = toasts,
                                   .player = player,
                                   .preview = preview,
                                   .catalogue = catalogue,
                                   .defaults = &defaults,
                                   .systemMemoryGB = 64,
                                   .downloadCommunityVoice =
                                       [this](CommunityVoice voice, CancellationToken token) {
                                           return download(std::move(voice), std::move(token));
                                       }},
                                  std::move(actions), window.get());
        layout->addWidget(view);
        QueueViewInputs inputs;
        inputs.window.currentModel = *manager->descriptor("standin");
        view->setInputs(inputs);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settleEvents();
    }

    // Nothing here releases a held reply, so it suits runs whose replies don't wait.
    void runAll()
    {
        runner->generateAll();
        EXPECT_TRUE(waitIdle());
    }

    QueueListView *list() const { return view->list(); }
    QueueListModel *rows() const { return view->rows(); }

    // Clicks a painted control of a row where the pointer would find it.
    bool clickPart(int row, QueueRowDelegate::Part part)
    {
        settleEvents();
        const QRect rect = list()->partRect(row, part);
        // A null rectangle means that the row does not show this control now; the false result
        // tells that from a click made.
        if (rect.isNull())
            return false;
        QTest::mouseMove(list()->viewport(), rect.center());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
        settleEvents();
        return true;
    }

    // The accessible row and its controls' names.
    static QAccessibleInterface *accessibleRow(QueueListView *list, int row)
    {
        QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
        return rows ? rows->child(row) : nullptr;
    }
    static QStringList controlNames(QueueListView *list, int row)
    {
        QStringList names;
        QAccessibleInterface *item = accessibleRow(list, row);
        for (int i = 0; item && i < item->childCount(); ++i)
            names << item->child(i)->text(QAccessible::Name);
        return names;
    }
};

} // namespace quenla::test
