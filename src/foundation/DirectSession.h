#pragma once

#include <memory>

class QNetworkAccessManager;

namespace quenla {

// A network session of its own that asks no proxy: for the local model servers, and for
// downloads that are checked against a digest. Made on its first request, so that owning one
// loads nothing (the program loads QtNetwork on its first request); on the thread that asks.
class DirectSession {
public:
    DirectSession();
    ~DirectSession();
    DirectSession(const DirectSession &) = delete;
    DirectSession &operator=(const DirectSession &) = delete;

    QNetworkAccessManager &get();

private:
    std::unique_ptr<QNetworkAccessManager> m_session;
};

} // namespace quenla
