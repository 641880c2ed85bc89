// The first-run flow's decorations against plain Qt peers, run by
// bench/peers/ui_onboarding_visuals.sh:
//   --visuals SECONDS    the backdrop, a floating icon, the rings and a dancing waveform on screen
//   --still SECONDS      the same with reduce motion on
//   --bare30 SECONDS     a bare widget repainted by a 30 Hz timer (the peer of --visuals)
//   --idle SECONDS       an idle Qt window (the peer of --still)
// each printing the CPU seconds it used while shown (from /proc/self/stat), and
//   --confetti           the medians over 100 frames of painting the 46-piece burst at 1600 x 1000
//                        and of one fillRect of the same size, in milliseconds.
#include "ui/design/ReduceMotion.h"
#include "ui/onboarding/ConfettiBurst.h"
#include "ui/onboarding/FloatingIcon.h"
#include "ui/onboarding/LiveWaveform.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/RippleRings.h"
#include "ui/onboarding/SkyBackdrop.h"
#include "ui/onboarding/WelcomeSteps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

using namespace quenla;

namespace {

double cpuSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int confetti()
{
    ConfettiBurst burst;
    QImage canvas(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> burstTimes, fillTimes;
    QElapsedTimer clock;
    for (int frame = 0; frame < 100; ++frame) {
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            clock.start();
            burst.paintAt(painter, 0.02 + frame * 0.03, canvas.size());
            painter.end();
            burstTimes.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        {
            QPainter painter(&canvas);
            clock.start();
            painter.fillRect(canvas.rect(), QColor(20, 40, 80, 200));
            painter.end();
            fillTimes.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("confetti %.3f fill %.3f\n", median(burstTimes), median(fillTimes));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::printf("usage: %s --visuals|--still|--bare30|--idle SECONDS | --confetti\n", argv[0]);
        return 0;
    }
    QApplication application(argc, argv);
    const QByteArray mode = argv[1];
    if (mode == "--confetti")
        return confetti();
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    QWidget window;
    window.resize(1220, 760);
    ReduceMotion motion;
    if (mode == "--visuals" || mode == "--still") {
        motion.setOn(mode == "--still");
        auto *sky = new SkyBackdrop(motion, &window);
        sky->resize(window.size());
        // As the welcome step places them: a circle as wide as the 300-point hero, growing past
        // it by the overflow.
        auto *rings = new RippleRings(motion, &window);
        rings->setOverflow(WelcomeStep::kRingsOverflow);
        const int extent = 300 + 2 * WelcomeStep::kRingsOverflow;
        rings->setGeometry(610 - extent / 2, 250 - extent / 2, extent, extent);
        auto *icon = new FloatingIcon(motion, QStringLiteral("wave"), 120, 0, &window);
        icon->move(610 - icon->width() / 2, 250 - icon->height() / 2);
        auto *wave = new LiveWaveform(19, OBInk::accent(), &window);
        wave->move(610 - wave->width() / 2, 520);
        wave->setActive(!motion.isOn());
    } else if (mode == "--bare30") {
        auto *timer = new QTimer(&window);
        timer->setInterval(1000 / 30);
        QObject::connect(timer, &QTimer::timeout, &window, qOverload<>(&QWidget::update));
        timer->start();
    } else if (mode != "--idle") {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    window.show();
    double started = 0;
    // Counted from a second after the window shows, when start-up work is over.
    QTimer::singleShot(1000, &window, [&] { started = cpuSeconds(); });
    QTimer::singleShot(int(1000 + seconds * 1000), &window, [&] {
        std::printf("cpu %.3f\n", cpuSeconds() - started);
        std::fflush(stdout);
        application.quit();
    });
    return application.exec();
}
