/*
 * Loads voice avatars on demand and tells views what to draw, using three containers keyed by
 * model id. state() puts an id in m_loading and spawns fetch(), which moves it to m_pictures or
 * m_failed and emits changed() so that views can ask again.
 */
#include "ui/community/CommunityAvatars.h"

#include "voices/community/VoiceExplorerService.h"

#include <QImage>

namespace quenla {

CommunityAvatars::CommunityAvatars(VoiceExplorerService *explorer, QObject *parent)
    : QObject(parent)
    , m_explorer(explorer)
{
}

CommunityAvatars::State CommunityAvatars::state(const CommunityVoice &voice)
{
    if (!m_explorer || !m_explorer->avatarURL(voice))
        return State::none;
    if (m_pictures.contains(voice.modelId))
        return State::loaded;
    if (m_failed.contains(voice.modelId))
        return State::failed;
    if (!m_loading.contains(voice.modelId)) {
        m_loading.insert(voice.modelId);
        // Fetches run side by side, and the cache's end cancels those still running.
        m_tasks.spawn([this, voice](CancellationToken token) { return fetch(voice, token); });
    }
    return State::loading;
}

QCoro::Task<void> CommunityAvatars::fetch(CommunityVoice voice, CancellationToken token)
{
    QByteArray bytes;
    try {
        auto task = m_explorer->fetchAvatar(voice, token);
        bytes = co_await std::move(task);
    } catch (const std::exception &) {
        bytes.clear();
    }
    // Tested before any member is touched, because the cache's own end cancels fetches.
    if (token.isCancelled())
        co_return;
    m_loading.remove(voice.modelId);
    // Empty bytes, after a throw or an empty reply, and undecodable data both count as failed.
    QImage image;
    if (!bytes.isEmpty() && image.loadFromData(bytes))
        m_pictures.insert(voice.modelId, QPixmap::fromImage(std::move(image)));
    else
        m_failed.insert(voice.modelId);
    emit changed(voice.modelId);
}

} // namespace quenla
