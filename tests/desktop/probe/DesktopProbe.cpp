// A small window for the test desktop's own tests: a target that says when it is double-clicked
// (and opens a popup on the first press, as the script's pills do), a shortcut, three fields in a
// Tab order and a button that plays a tone. It says on its standard output what happened.
// With --defects it carries one defect for each gate: a label clipped without an ellipsis, a
// button without a name, a field Tab skips, a field Tab reaches where the window does not show it,
// and a button that disables itself while it works and so loses the focus to the next control;
// with --doubled a second action on the shortcut.
#include <QAction>
#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class DoubleClickTarget : public QLabel {
public:
    DoubleClickTarget()
        : QLabel(QStringLiteral("Double-click me"))
    {
        setAccessibleName(QStringLiteral("Double-click target"));
        setMinimumHeight(40);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Box);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The first press opens a popup one turn later, as a quick switch does; a double click
        // that reaches this label is one the popup did not swallow.
        if (event->button() == Qt::LeftButton && property("popupOnPress").toBool())
            QTimer::singleShot(0, this, [this] {
                auto *menu = new QMenu(this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->addAction(QStringLiteral("Quick switch"));
                QObject::connect(menu, &QMenu::aboutToShow, [] { say("popup shown"); });
                QObject::connect(menu, &QMenu::aboutToHide, [] { say("popup hidden"); });
                menu->popup(mapToGlobal(rect().bottomLeft()));
            });
        QLabel::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *) override { say("double click"); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Desktop probe"));
    auto *layout = new QVBoxLayout(&window);
    auto *target = new DoubleClickTarget;
    target->setProperty("popupOnPress", app.arguments().contains(QStringLiteral("--popup")));
    layout->addWidget(target);
    for (const char *name : {"First", "Second", "Third"}) {
        auto *field = new QLineEdit;
        field->setAccessibleName(QLatin1String(name));
        layout->addWidget(field);
    }
    auto *play = new QPushButton(QStringLiteral("Play"));
    play->setToolTip(QStringLiteral("Play a tone (Ctrl+Shift+K)"));
    layout->addWidget(play);
    if (app.arguments().contains(QStringLiteral("--defects"))) {
        auto *clipped = new QLabel(QStringLiteral("A label far too long for the box it is in"));
        clipped->setFixedWidth(90);
        layout->addWidget(clipped);
        layout->addWidget(new QPushButton);
        auto *skipped = new QLineEdit;
        skipped->setAccessibleName(QStringLiteral("Skipped"));
        skipped->setFocusPolicy(Qt::ClickFocus);
        layout->addWidget(skipped);
        auto *row = new QWidget;
        row->setAccessibleName(QStringLiteral("Work row"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(new QLabel(QStringLiteral("Busy:")));
        auto *work = new QPushButton(QStringLiteral("Work"));
        rowLayout->addWidget(work);
        layout->addWidget(row);
        auto *after = new QPushButton(QStringLiteral("After"));
        layout->addWidget(after);
        QObject::connect(work, &QPushButton::clicked, [work] {
            // Disabled, the button gives the focus to the next control and never takes it back.
            work->setEnabled(false);
            QTimer::singleShot(300, work, [work] {
                work->setEnabled(true);
                say("work done");
            });
        });
        // Far below the window's edge, as a page that does not scroll to its focus leaves one.
        auto *hidden = new QLineEdit(&window);
        hidden->setAccessibleName(QStringLiteral("Out of sight"));
        hidden->setGeometry(0, 4000, 120, 24);
    }

    auto *shortcut = new QAction(&window);
    shortcut->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    QObject::connect(shortcut, &QAction::triggered, [] { say("shortcut fired"); });
    window.addAction(shortcut);
    if (app.arguments().contains(QStringLiteral("--doubled"))) {
        // Two actions on one sequence: the window cannot tell which one a press means.
        auto *twin = new QAction(&window);
        twin->setShortcut(shortcut->shortcut());
        window.addAction(twin);
    }

    // Half a second of 440 Hz at a level any recording hears.
    QAudioFormat format;
    format.setSampleRate(24000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    QByteArray tone(int(sizeof(float)) * 12000, Qt::Uninitialized);
    auto *samples = reinterpret_cast<float *>(tone.data());
    for (int i = 0; i < 12000; ++i)
        samples[i] = 0.5f * float(std::sin(2 * M_PI * 440 * i / 24000.0));
    QBuffer buffer(&tone);
    QAudioSink *sink = nullptr;
    QObject::connect(play, &QPushButton::clicked, [&] {
        delete sink;
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), format);
        QObject::connect(sink, &QAudioSink::stateChanged, [&](QAudio::State state) {
            if (state == QAudio::IdleState)
                say("tone played");
        });
        sink->start(&buffer);
    });

    window.resize(320, 240);
    window.show();
    QTimer::singleShot(0, [] { say("first frame after probe start"); });
    const int result = app.exec();
    delete sink;
    return result;
}
