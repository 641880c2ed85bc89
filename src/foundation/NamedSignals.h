#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkReply;

namespace quenla {

// The program loads some libraries on their first use, not at start-up (QtNetwork, the
// keychain's), and so may call their functions but not name their data: a connection by member
// pointer to a signal of one of their classes names that class's meta-object, and QCoro's reply
// awaiter has a vtable in QCoro's network library. These reach such signals by name instead.

// Resumes once `reply` has finished, at once when it already has.
QCoro::Task<> replyFinished(QNetworkReply *reply);

// Runs `slot` whenever `sender` sends `signal`, spelled as SIGNAL() spells it
// ("2metaDataChanged()"; its arguments are not passed on), until `context` or `sender` is
// destroyed; on `context`'s thread.
void connectByName(QObject *sender, const char *signal, QObject *context,
                   std::function<void()> slot);

} // namespace quenla
