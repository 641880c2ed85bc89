#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace quenla::test {

// The stacks of every thread of the running program `studio`, read by gdb, for the message of a
// test that waited for it in vain: a program that stops answering on one machine out of many
// says where it stands. Empty where gdb is not installed or cannot attach.
inline QByteArray threadStacksOf(const QProcess &studio)
{
    if (studio.state() != QProcess::Running)
        return {};
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return {};
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-p"), QString::number(studio.processId()),
                         QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
                         QStringLiteral("thread apply all bt 40")});
    if (!debugger.waitForFinished(60000))
        debugger.kill();
    return "\n--- the program's threads ---\n" + debugger.readAll();
}

// What the real program `studio` writes until it logs its first frame, ends or has run for
// `limitMs`; it reads its output channel, so the program is started with its output merged into
// it (or read from standard output). A program still running without its first frame at the
// limit has its threads' stacks added.
inline QByteArray outputUntilFirstFrame(QProcess &studio, int limitMs = 20000)
{
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("first frame after") && studio.state() == QProcess::Running &&
           timer.elapsed() < limitMs) {
        studio.waitForReadyRead(200);
        output += studio.readAll();
    }
    output += studio.readAll();
    if (!output.contains("first frame after"))
        output += threadStacksOf(studio);
    return output;
}

} // namespace quenla::test
