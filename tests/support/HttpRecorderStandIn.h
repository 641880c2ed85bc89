/*
 * Runs a loopback HTTP server script for one test and lets the test steer and inspect it through
 * two files in a temporary folder. The constructor passes both paths to the script and blocks
 * until StandInProcess has read a port or given up, so a test checks isRunning() before using
 * url(). New answers go out through the control file, which script() replaces, and requests come
 * back through the log, which requests() parses afresh on each call, so requestsTo() and
 * awaitRequests() see what the log holds at that moment.
 */
#pragma once

#include "support/StandInProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <vector>

#include <cstdio>

namespace quenla::test {

// The loopback recorder of tests/standins/http_recorder.py, started for one test and ended
// through its own process handle when the test is done.
class HttpRecorderStandIn {
public:
    struct Request {
        QString method;
        QString path;
        QString query;
        std::map<QString, QString> headers;
        QByteArray body;
        QString answer;
        // Gives an empty object when the body is not a JSON object, so a missing key and an
        // unparsable body look alike here.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    struct Options {
        // PATH=ANSWER[,ANSWER...]
        QStringList scripts = {};
        // PATH=FILE
        QStringList served = {};
        double hangSeconds = 30;
    };

    // Delegates instead of giving the other constructor a default argument, because the member
    // initialisers of the nested Options cannot be used there until the outer class is complete.
    HttpRecorderStandIn()
        : HttpRecorderStandIn(Options{})
    {
    }

    explicit HttpRecorderStandIn(const Options &options)
    {
        m_logPath = m_folder.filePath(QStringLiteral("requests.jsonl"));
        m_controlPath = m_folder.filePath(QStringLiteral("control.json"));
        QStringList arguments{
            QStringLiteral("--log"),          m_logPath,
            QStringLiteral("--control"),      m_controlPath,
            QStringLiteral("--hang-seconds"), QString::number(options.hangSeconds)};
        // The flag is repeated for each entry, so two scripts become four arguments.
        for (const QString &script : options.scripts)
            arguments << QStringLiteral("--script") << script;
        for (const QString &served : options.served)
            arguments << QStringLiteral("--serve") << served;
        m_process.start(QStringLiteral("http_recorder.py"), arguments);
    }

    HttpRecorderStandIn(const HttpRecorderStandIn &) = delete;
    HttpRecorderStandIn &operator=(const HttpRecorderStandIn &) = delete;

    bool isRunning() const { return m_process.isRunning(); }
    int port() const { return m_process.port(); }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QString url(const QString &path) const { return baseURL() + path; }

    // Replaces the answers not yet used: path -> answers in order.
    void script(const std::map<QString, QStringList> &scripts)
    {
        QJsonObject paths;
        for (const auto &[path, answers] : scripts)
            paths.insert(path, QJsonArray::fromStringList(answers));
        // The text is written beside the control file and renamed over it, so a reader finds
        // either the old document or the new one, never half of it. std::rename replaces an
        // existing target, which QFile::rename refuses to do.
        const QString staging = m_controlPath + QStringLiteral(".new");
        QFile file(staging);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(QJsonDocument(QJsonObject{{QStringLiteral("scripts"), paths}})
                           .toJson(QJsonDocument::Compact));
            file.close();
            std::rename(QFile::encodeName(staging).constData(),
                        QFile::encodeName(m_controlPath).constData());
        }
    }

    std::vector<Request> requests() const
    {
        std::vector<Request> all;
        QFile log(m_logPath);
        if (!log.open(QIODevice::ReadOnly))
            return all;
        // The piece after the final newline is empty and a half-written line does not parse; both
        // give an empty object and are skipped.
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            Request request;
            request.method = object.value(QStringLiteral("method")).toString();
            request.path = object.value(QStringLiteral("path")).toString();
            request.query = object.value(QStringLiteral("query")).toString();
            const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
            // Names are stored in lower case, so look up "content-type", not "Content-Type".
            for (auto it = headers.begin(); it != headers.end(); ++it)
                request.headers[it.key().toLower()] = it.value().toString();
            request.body = QByteArray::fromBase64(
                object.value(QStringLiteral("body_base64")).toString().toLatin1());
            request.answer = object.value(QStringLiteral("answer")).toString();
            all.push_back(std::move(request));
        }
        return all;
    }

    std::vector<Request> requestsTo(const QString &path) const
    {
        std::vector<Request> matching;
        for (Request &request : requests()) {
            if (request.path == path)
                matching.push_back(std::move(request));
        }
        return matching;
    }

    // Waits (up to `timeoutMs`) until `path` has had at least `count` requests.
    bool awaitRequests(const QString &path, std::size_t count, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return requestsTo(path).size() >= count; }, timeoutMs);
    }

private:
    // Declared before the process and so destroyed after it: the script has been ended before its
    // folder is removed.
    QTemporaryDir m_folder;
    QString m_logPath;
    QString m_controlPath;
    StandInProcess m_process;
};

} // namespace quenla::test
