#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

namespace quenla::test {

// What the real program `studio` writes until it logs its first frame, ends or has run for
// `limitMs`; it reads its output channel, so the program is started with its output merged into
// it (or read from standard output).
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
    return output + studio.readAll();
}

} // namespace quenla::test
