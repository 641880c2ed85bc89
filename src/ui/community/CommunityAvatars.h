#pragma once

#include "foundation/TaskScope.h"
#include "voices/community/CommunityVoice.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

namespace quenla {

class VoiceExplorerService;

// The avatar pictures of community voices, fetched one by one through a catalogue client the
// first time a card or row asks for them, never on the GUI thread's time beyond decoding a
// picture of at most 2 MiB. A picture that fails stays failed for the life of the cache.
class CommunityAvatars : public QObject {
    Q_OBJECT

public:
    enum class State { none, loading, loaded, failed };

    explicit CommunityAvatars(VoiceExplorerService *explorer, QObject *parent = nullptr);

    // `none` for a voice without an avatar; starts the fetch on the first ask.
    State state(const CommunityVoice &voice);
    QPixmap picture(const QString &modelId) const { return m_pictures.value(modelId); }
    bool anyLoading() const { return !m_loading.isEmpty(); }

signals:
    void changed(const QString &modelId);

private:
    QCoro::Task<void> fetch(CommunityVoice voice, CancellationToken token);

    QPointer<VoiceExplorerService> m_explorer;
    QHash<QString, QPixmap> m_pictures;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    TaskScope m_tasks;
};

} // namespace quenla
