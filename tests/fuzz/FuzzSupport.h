#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace quenla::fuzz {

// One private folder per fuzzing process for the inputs that a reader takes as a file; the
// harness's home and XDG folders live in it too (FuzzIsolation.cpp).
inline QString workFolder()
{
    static const QString folder = [] {
        const QString path =
            QDir::temp().filePath(QStringLiteral("quenla-fuzz-%1").arg(::getpid()));
        QDir().mkpath(path);
        std::atexit([] {
            QDir(QDir::temp().filePath(QStringLiteral("quenla-fuzz-%1").arg(::getpid())))
                .removeRecursively();
        });
        return path;
    }();
    return folder;
}

inline QString writeInput(const uint8_t *data, size_t size, const QString &name)
{
    const QString path = QDir(workFolder()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// The readers use Qt's text, file and (for PDF pages) image classes; one application object of
// the offscreen platform serves them all.
inline void ensureApplication()
{
    static std::unique_ptr<QCoreApplication> application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        return std::unique_ptr<QCoreApplication>(new QGuiApplication(argc, argv));
    }();
}

} // namespace quenla::fuzz
