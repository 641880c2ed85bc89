#pragma once

#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quenla {

class ComposerDraft;
class WindowNavigation;
class GenerationController;

struct BatchQueueNotice;
struct BatchQueueParts;

// The window's batch queue, made at its first appearance, and handing the composer's text to it.
class QueueHandoff : public QObject {
    Q_OBJECT

public:
    QueueHandoff(WindowContext &context, const ComposerDraft &draft, WindowNavigation &navigation,
                 GenerationController &generation, QObject *parent = nullptr);
    ~QueueHandoff() override;

    // Absent until the window first appears.
    BatchQueueParts *batchQueue() const { return m_batchQueue.get(); }
    int queueBadgeCount() const;
    bool isProcessing() const;

    // Adds the Create Speech draft and switches to the queue.
    void addCurrentTextToQueue();
    // Adds a text and stays; false when it was refused.
    bool addTextToQueue(const QString &text);
    // Writes every finished block into one file the user chooses, in the default export format.
    void exportQueueAudio();

signals:
    void batchQueueChanged();
    void queueBadgeCountChanged();

private:
    friend class ContentViewModel;
    void createQueue();
    void showNotice(const BatchQueueNotice &notice);
    QCoro::Task<void> runQueueExport();

    WindowContext &m_context;
    const ComposerDraft &m_draft;
    WindowNavigation &m_navigation;
    GenerationController &m_generation;
    std::unique_ptr<BatchQueueParts> m_batchQueue;
    Published<int> m_queueBadgeCount;
};

} // namespace quenla
