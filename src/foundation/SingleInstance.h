#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace quenla {

// One process per user runs the window and its stores. The first process listens on a local
// socket; a later one connects, asks the first to raise its window, and exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `key` names the user's instance; the default derives from the support folder.
    explicit SingleInstance(QString key = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the primary one. False when another process runs; that
    // process has been asked to raise its window.
    bool claim();

    QString socketPath() const { return m_socketPath; }

signals:
    void activationRequested();

private:
    bool notifyRunningInstance() const;

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};

} // namespace quenla
