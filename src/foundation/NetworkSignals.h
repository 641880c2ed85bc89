#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkReply;

namespace quenla {

// The program loads QtNetwork on its first request, not at start-up, and so may call its
// functions but not name its data: a connection by member pointer to a signal of one of its
// classes names that class's meta-object, and QCoro's reply awaiter has a vtable in QCoro's
// network library. These reach the signals of QtNetwork's objects by name instead.

// Resumes once `reply` has finished, at once when it already has.
QCoro::Task<> replyFinished(QNetworkReply *reply);

// Runs `slot` whenever `sender` sends `signal`, a signal without arguments spelled as SIGNAL()
// spells it ("2metaDataChanged()"), until `context` or `sender` is destroyed; on `context`'s
// thread.
void connectByName(QObject *sender, const char *signal, QObject *context,
                   std::function<void()> slot);

} // namespace quenla
