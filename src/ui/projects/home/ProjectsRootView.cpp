#include "ui/projects/home/ProjectsRootView.h"

#include "ui/design/DesignAnimation.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "workspace/projects/home/ProjectsHomeController.h"
#include "workspace/projects/home/ProjectsRootController.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>

namespace quenla {

ProjectsRootView::ProjectsRootView(ProjectsService &projects, FileRevealer &revealer,
                                   EditorFactory editor, QWidget *parent)
    : QWidget(parent)
    , m_projects(projects)
    , m_revealer(revealer)
    , m_editorFactory(std::move(editor))
    , m_root(new ProjectsRootController(projects, this))
{
    setObjectName(QStringLiteral("ProjectsRoot"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(m_root, &ProjectsRootController::selectedProjectIDChanged, this,
            &ProjectsRootView::refresh);
    refresh();
}

ProjectsRootView::~ProjectsRootView()
{
    // The editor leaves first, while the store and the window it saves through are all there.
    delete m_editor.data();
}

QWidget *ProjectsRootView::currentPage() const
{
    return m_stack->currentWidget();
}

void ProjectsRootView::refresh()
{
    const ProjectList::Shared selected = m_root->selectedProject();
    if (selected && m_editorFactory) {
        if (m_editor && m_editorProjectID == selected->id)
            return;
        QPointer<ProjectsRootController> root(m_root);
        QWidget *editor = m_editorFactory(*selected, [root] {
            if (root)
                root->close();
        });
        m_editorProjectID = selected->id;
        replaceWith(editor);
        m_editor = editor;
        return;
    }
    if (m_home && !m_editor)
        return;
    // Back from an editor, the keyboard goes on from the card of the project just left.
    const std::optional<QUuid> left = m_editorProjectID;
    const bool focused = m_editor && isAncestorOf(QApplication::focusWidget());
    // Back from an editor, the home starts again from its defaults.
    auto *controller = new ProjectsHomeController(m_projects, m_revealer, this);
    QPointer<ProjectsRootController> root(m_root);
    connect(controller, &ProjectsHomeController::openRequested, this,
            [root](const Project &project) {
                if (root)
                    root->open(project);
            });
    auto *home = new ProjectsHomeView(*controller, this);
    m_editorProjectID.reset();
    replaceWith(home);
    m_home = home;
    m_homeController = controller;
    if (left && focused)
        home->focusCard(*left);
}

void ProjectsRootView::replaceWith(QWidget *page)
{
    QWidget *leaving = m_stack->currentWidget();
    QLabel *picture = nullptr;
    if (leaving && isVisible() && DesignAnimation::motionEnabled()) {
        // The page that goes fades out as a picture above the one that comes, which fades in.
        picture = new QLabel(this);
        picture->setPixmap(leaving->grab());
        picture->setGeometry(leaving->geometry());
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (leaving) {
        m_stack->removeWidget(leaving);
        // Hidden now, so that an editor's departure (its leave check removed, its work saved)
        // happens at once; deleted later, since the call may come from one of its own buttons.
        leaving->hide();
        leaving->deleteLater();
        if (leaving == m_home.data()) {
            m_homeController->deleteLater();
            m_home = nullptr;
            m_homeController = nullptr;
        } else if (leaving == m_editor.data()) {
            m_editor = nullptr;
        }
    }
    if (!picture)
        return;
    picture->show();
    picture->raise();
    auto *outgoing = new QGraphicsOpacityEffect(picture);
    outgoing->setOpacity(1);
    picture->setGraphicsEffect(outgoing);
    auto *out =
        DesignAnimation::animate(outgoing, "opacity", 0.0, QuenlaDesign::Animations::panelSlide());
    connect(out, &QObject::destroyed, picture, &QObject::deleteLater);
    auto *incoming = new QGraphicsOpacityEffect(page);
    incoming->setOpacity(0);
    page->setGraphicsEffect(incoming);
    auto *in =
        DesignAnimation::animate(incoming, "opacity", 1.0, QuenlaDesign::Animations::panelSlide());
    QPointer<QWidget> arrived(page);
    connect(in, &QObject::destroyed, this, [arrived] {
        // Without the effect the page paints directly again. The animation is the effect's
        // child and still going away, so the effect goes after it.
        QTimer::singleShot(0, arrived, [arrived] {
            if (arrived)
                arrived->setGraphicsEffect(nullptr);
        });
    });
}

} // namespace quenla
