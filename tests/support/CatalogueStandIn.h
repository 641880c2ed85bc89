#pragma once

#include "engine/EngineTestSupport.h"
#include "support/StandInProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>

namespace quenla::test {

// The loopback community catalogue of tests/standins/catalogue_server.py, started for one test
// and ended through its own process handle when the test is done.
class CatalogueStandIn {
public:
    explicit CatalogueStandIn(const QStringList &faults = {}, int voiceCount = 120)
    {
        m_logPath = m_folder.filePath(QStringLiteral("requests.log"));
        m_controlPath = m_folder.filePath(QStringLiteral("control.json"));
        QStringList arguments{QStringLiteral("--log"),     m_logPath,
                              QStringLiteral("--control"), m_controlPath,
                              QStringLiteral("--voices"),  QString::number(voiceCount)};
        for (const QString &fault : faults) {
            const qsizetype equals = fault.indexOf(u'=');
            m_faults[fault.left(equals)] = fault.mid(equals + 1);
        }
        writeControl();
        m_process.start(QStringLiteral("catalogue_server.py"), arguments);
    }

    CatalogueStandIn(const CatalogueStandIn &) = delete;
    CatalogueStandIn &operator=(const CatalogueStandIn &) = delete;

    bool isRunning() const { return m_process.isRunning(); }
    int port() const { return m_process.port(); }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Sets one fault ("" clears it); the stand-in reads the change on its next request.
    void setFault(const QString &key, const QString &value)
    {
        if (value.isEmpty())
            m_faults.erase(key);
        else
            m_faults[key] = value;
        writeControl();
    }
    void clearFaults()
    {
        m_faults.clear();
        writeControl();
    }

    // Every line of the log: "GET <target>" per request, "INCOMPLETE <target> sent=<n>" per body
    // the client did not take whole.
    QStringList logLines() const
    {
        QFile log(m_logPath);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The raw targets of the requests, in order.
    QStringList requests() const
    {
        QStringList targets;
        for (const QString &line : logLines()) {
            if (line.startsWith(QLatin1String("GET ")))
                targets.append(line.mid(4));
        }
        return targets;
    }
    QStringList requestsSince(qsizetype count) const { return requests().mid(count); }
    // Waits (up to `timeoutMs`) until the log has a line starting with `prefix`.
    bool awaitLogLine(const QString &prefix, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &line : logLines()) {
                    if (line.startsWith(prefix))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

private:
    void writeControl()
    {
        QJsonObject object;
        for (const auto &[key, value] : m_faults)
            object.insert(key, value);
        // A new file each time, renamed into place, so the stand-in never reads half of one.
        const QString staging = m_controlPath + QStringLiteral(".new");
        QFile file(staging);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
            file.close();
            ::rename(QFile::encodeName(staging).constData(),
                     QFile::encodeName(m_controlPath).constData());
        }
    }

    QTemporaryDir m_folder;
    QString m_logPath;
    QString m_controlPath;
    std::map<QString, QString> m_faults;
    StandInProcess m_process;
};

} // namespace quenla::test
