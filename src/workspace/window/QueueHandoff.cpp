#include "workspace/window/QueueHandoff.h"

#include "queue/BatchQueueViewModel.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/WindowNavigation.h"

namespace quenla {

using Batch = WindowContext::Batch;

QueueHandoff::QueueHandoff(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_queueBadgeCount(context.changes, 0, [this] { emit queueBadgeCountChanged(); })
{
}

QueueHandoff::~QueueHandoff() = default;

void QueueHandoff::createQueue()
{
    if (m_batchQueue)
        return;
    m_batchQueue = std::make_unique<BatchQueueViewModel>(m_context.services.queueDirectory);
    m_batchQueue->setHistoryService(m_context.services.history);
    connect(m_batchQueue.get(), &BatchQueueViewModel::changed, this, [this] {
        Batch batch(m_context.changes);
        m_queueBadgeCount.set(m_batchQueue->queueBadgeCount());
        m_context.changes.noteWrite();
    });
    m_queueBadgeCount.set(m_batchQueue->queueBadgeCount());
    m_context.changes.noteWrite();
    emit batchQueueViewModelChanged();
}

int QueueHandoff::queueBadgeCount() const
{
    return m_batchQueue ? m_batchQueue->queueBadgeCount() : 0;
}

bool QueueHandoff::isProcessing() const
{
    return m_batchQueue && m_batchQueue->isProcessing();
}

void QueueHandoff::addCurrentTextToQueue()
{
    if (!m_batchQueue)
        return;
    Batch batch(m_context.changes);
    if (!addTextToQueue(m_context.draft->text()))
        return;
    if (m_context.navigation->selectedNav() != NavigationItem::queue)
        m_context.navigation->setSelectedNav(NavigationItem::queue);
}

bool QueueHandoff::addTextToQueue(const QString &text)
{
    if (!m_batchQueue)
        return false;
    Batch batch(m_context.changes);
    GenerationController &generation = *m_context.generation;
    std::optional<SpeechGenerationRequest> request = generation.buildRequest(text, true);
    if (!request) {
        if (auto message = generation.validationMessage(text))
            m_context.toast(ToastType::error, *message, 5);
        return false;
    }
    if (!m_batchQueue->addBlock(request->text, *request))
        return false;
    m_context.toast(ToastType::success, QStringLiteral("Added to queue"), 3);
    return true;
}

} // namespace quenla
