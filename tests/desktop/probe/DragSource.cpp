// A drag source in an X client of its own, as a file manager is: a small window at the place its
// command line names that, pressed and dragged, offers the file it names as a copy or a move and
// proposes the move (a file manager does with Shift held). It says on its standard output when it
// is on the screen and what the drop target answered: "drop answered with copy", "... move",
// "... link" or "... nothing".
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QUrl>

#include <cstdio>

namespace {

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

class DragSource : public QLabel {
public:
    DragSource(QString file, Qt::DropActions offered)
        : QLabel(QStringLiteral("Drag me"))
        , m_file(std::move(file))
        , m_offered(offered)
    {
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Box);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (!m_shown) {
            m_shown = true;
            say("drag source shown");
        }
    }
    void mousePressEvent(QMouseEvent *event) override { m_pressedAt = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragging || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressedAt).manhattanLength() <
                QApplication::startDragDistance())
            return;
        m_dragging = true;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_file)});
        drag->setMimeData(data);
        say("drag started");
        const Qt::DropAction answer = drag->exec(m_offered, Qt::MoveAction);
        switch (answer) {
        case Qt::CopyAction:
            say("drop answered with copy");
            break;
        case Qt::MoveAction:
            say("drop answered with move");
            break;
        case Qt::LinkAction:
            say("drop answered with link");
            break;
        default:
            say("drop answered with nothing");
            break;
        }
        m_dragging = false;
    }

private:
    QString m_file;
    Qt::DropActions m_offered;
    QPoint m_pressedAt;
    bool m_shown = false;
    bool m_dragging = false;
};

} // namespace

// drag-source FILE X Y [--move-only]: the window's top left corner on the screen, outside the
// window manager's placement so that the test knows where it is; with --move-only the file is
// offered as a move alone.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4)
        return 2;
    DragSource source(arguments.at(1), arguments.contains(QStringLiteral("--move-only"))
                                           ? Qt::DropActions(Qt::MoveAction)
                                           : Qt::CopyAction | Qt::MoveAction);
    source.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    source.setGeometry(arguments.at(2).toInt(), arguments.at(3).toInt(), 160, 100);
    source.show();
    return application.exec();
}
