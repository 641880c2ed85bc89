#include "foundation/SingleInstance.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

using namespace quenla;

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Quenla"));
    QApplication::setOrganizationName(QStringLiteral("Quenla"));
    QApplication::setDesktopFileName(QStringLiteral("com.quenla.app"));
    QApplication app(argc, argv);

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quenla"));
    window.resize(1220, 760);
    window.setMinimumSize(1100, 650);

    QMenu *fileMenu = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction *quit = fileMenu->addAction(QStringLiteral("Quit Quenla"));
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::closeAllWindows);

    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.show();
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.raise();
        window.activateWindow();
    });

    window.show();
    return app.exec();
}
