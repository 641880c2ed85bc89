#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace quenla {

// One process per user runs the window and its stores. The first process listens on a local
// socket in a folder only its user can enter; a later one connects, makes sure that the process
// answering is of the same user (SO_PEERCRED), asks it to raise its window, and exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        Primary,    // this process runs the window
        HandedOver, // a running instance of this user was asked to raise its window
        Refused,    // neither: refusalReason() says why
    };

    // `key` names the user's instance; the default derives from the support folder.
    explicit SingleInstance(QString key = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    QString refusalReason() const { return m_refusalReason; }

    // Empty when no private folder could be found or made.
    QString socketPath() const { return m_socketPath; }
    // The socket's file name for `key` (the default as above), inside the instance folder.
    static QString socketFileName(const QString &key = {});

signals:
    void activationRequested();

private:
    enum class Answer { None, Raised, Foreign };
    Answer notifyRunningInstance() const;
    void acceptLaunches();
    void readLaunch(int connection, QSocketNotifier *notifier, QByteArray &received);

    QString m_socketPath;
    QString m_refusalReason;
    // The listening socket of the primary process, -1 in any other.
    int m_listening = -1;
};

} // namespace quenla
