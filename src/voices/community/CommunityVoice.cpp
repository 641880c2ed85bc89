#include "voices/community/CommunityVoice.h"

namespace quenla::VoiceExplorerService {

std::optional<QUrl> resourceURL(const QUrl &baseURL, const QString &modelID,
                                const QString &resource)
{
    if (modelID.isEmpty() || modelID == QLatin1String(".") || modelID == QLatin1String("..") ||
        !baseURL.isValid())
        return std::nullopt;
    QString path = baseURL.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QString::fromLatin1(QUrl::toPercentEncoding(modelID)) + u'/' +
            QString::fromLatin1(QUrl::toPercentEncoding(resource));
    QUrl url = baseURL;
    url.setPath(path, QUrl::StrictMode);
    return url;
}

} // namespace quenla::VoiceExplorerService
