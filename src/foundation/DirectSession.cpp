/*
 * Keeps one network manager, built on the first get() and reused afterwards.
 */
#include "foundation/DirectSession.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace quenla {

DirectSession::DirectSession() = default;
// Defined here because unique_ptr deletes the manager through its complete type.
DirectSession::~DirectSession() = default;

QNetworkAccessManager &DirectSession::get()
{
    if (!m_session) {
        m_session = std::make_unique<QNetworkAccessManager>();
        m_session->setProxy(QNetworkProxy::NoProxy);
    }
    return *m_session;
}

} // namespace quenla
