#pragma once

#include "automation/protocol/QuenlaAutomationRecords.h"
#include "foundation/Json.h"
#include "foundation/QuenlaError.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenla {

// Every automation file: pretty-printed JSON with sorted keys, slashes as they are, one final
// line feed; dates in whole seconds with "Z", identifiers in upper case, enumerations as their raw
// text, empty optionals left out. A number that is not finite fails the encode.
template <class Record> QByteArray quenlaAutomation(const Record &record)
{
    return serializeJson(encodeJson(record), JsonFormat::Pretty);
}

// The folders of the automation spool under $XDG_DATA_HOME/Quenla/Automation, computed afresh at
// every call. The application and the command-line client meet only here.
namespace QuenlaAutomationProtocol {

QString root();
QString requestsDirectory();
QString processingDirectory();
QString jobsDirectory();
QString cancellationsDirectory();

// <jobs>/<ID>.json and <cancellations>/<ID>, the identifier in upper case.
QString jobSnapshotPath(const QUuid &id);
QString cancellationMarkerPath(const QUuid &id);

// The lock that the running application holds on its spool; clients test it without taking it.
QString serviceLockPath();
// Whether some process holds the service lock, that is whether the application serves the spool.
bool isServiceRunning();

// Where an application that is open but cannot serve the spool says why, under a lock it holds
// while it runs: in the support folder beside the spool, which a refused spool folder leaves as
// it is.
QString serviceRefusalPath();
// The sentence of an application that is open and cannot serve the spool; nothing when no
// running application says so.
std::optional<QString> serviceRefusal();

// The root, then "requests", "processing", "jobs" and "cancellations", each a real folder of this
// user with mode 0700; stops at the first that cannot be made and throws its error. A folder
// owned by someone else, or a link in its place, is a failure.
void createDirectories();

// Writes `data` to `destination` through a hidden sibling ".<name>.<UUID>.tmp" (0600, synced)
// renamed over it, so that a reader sees the old file or the new one, never a part. When the
// rename fails the sibling stays and the destination keeps what it had.
void writeDataAtomically(const QByteArray &data, const QString &destination);

// Encodes first: a record that cannot be encoded touches nothing.
template <class Record> void writeAtomically(const Record &record, const QString &destination)
{
    writeDataAtomically(quenlaAutomation(record), destination);
}

} // namespace QuenlaAutomationProtocol

// What the spool's file operations throw; the description names the file.
class QuenlaAutomationFileError : public QuenlaError {
public:
    QuenlaAutomationFileError(QString description, QString detail);
};

} // namespace quenla
