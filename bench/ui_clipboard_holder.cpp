// The clipboard's owner for the whole-program benches that paste into the window: it reads a text
// file, puts it on the display's clipboard and serves it until it is ended (an X11 clipboard lives
// only as long as its owner). Started with --hold FILE by bench/peers/ui_document_memory.sh, which
// waits for its "holding" line; bench/run.sh starts it bare, and then it only says so.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--hold") != 0) {
        std::printf("the clipboard holder of bench/peers/ui_document_memory.sh; run there\n");
        return 0;
    }
    QGuiApplication application(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    QTimer::singleShot(0, &application, [&] {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        std::printf("holding %lld characters\n", qlonglong(text.size()));
        std::fflush(stdout);
    });
    return application.exec();
}
