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
        fetch(voice);
    }
    return State::loading;
}

QCoro::Task<void> CommunityAvatars::fetch(CommunityVoice voice)
{
    QPointer<CommunityAvatars> self(this);
    QByteArray bytes;
    try {
        auto task = m_explorer->fetchAvatar(voice);
        bytes = co_await task;
    } catch (const std::exception &) {
        bytes.clear();
    }
    if (!self)
        co_return;
    m_loading.remove(voice.modelId);
    QImage image;
    if (!bytes.isEmpty() && image.loadFromData(bytes))
        m_pictures.insert(voice.modelId, QPixmap::fromImage(std::move(image)));
    else
        m_failed.insert(voice.modelId);
    emit changed(voice.modelId);
}

} // namespace quenla
