// The start-up peer: a bare Qt Widgets main window of the studio's default size with one label,
// which logs when its first frame has reached the screen exactly as the studio does. Started with
// --show by bench/peers/ui_startup.sh; bench/run.sh starts it bare, and then it only says so.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

class FirstFrame : public QObject {
public:
    explicit FirstFrame(QElapsedTimer clock)
        : m_clock(clock)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Told by the window's first expose, as the studio tells its own.
        auto *handle = static_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && handle->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                std::fprintf(stderr, "first frame after %lld ms\n", m_clock.elapsed());
                std::fflush(stderr);
            });
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    if (argc < 2 || std::strcmp(argv[1], "--show") != 0) {
        std::printf("usage: %s --show (timed by bench/peers/ui_startup.sh)\n", argv[0]);
        return 0;
    }
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setCentralWidget(new QLabel(QStringLiteral("Hello"), &window));
    // The studio's default window size (ShellWindow::kDefaultSize): the first frame fills and
    // sends a backing store of the same size on both sides.
    window.resize(1220, 760);
    FirstFrame reporter(clock);
    window.show();
    window.windowHandle()->installEventFilter(&reporter);
    return application.exec();
}
