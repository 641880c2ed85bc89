#pragma once

#include "projects/Project.h"

#include <QScrollArea>

#include <vector>

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quenla {

class CardGridView;
class ProjectCardActions;
class ProjectCardListModel;
class ProjectsHomeController;
class RenameProjectSheet;
class TemplateCardListModel;

// The landing page of the Projects workspace: the header with "New Project", the recovery banner
// while some project folders could not be read, the search, type, status and sort controls, the
// starter templates and the grid of project cards (or the empty and no-match states). It draws
// the home controller's state and hands every action to it.
class ProjectsHomeView : public QScrollArea {
    Q_OBJECT

public:
    explicit ProjectsHomeView(ProjectsHomeController &controller, QWidget *parent = nullptr);

    ProjectsHomeController &controller() const { return m_controller; }

    // The parts, for tests.
    QPushButton *newProjectButton() const { return m_newProject; }
    QFrame *loadIssuesBanner() const { return m_banner; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *clearSearchButton() const { return m_clearSearch; }
    QComboBox *typeMenu() const { return m_type; }
    QToolButton *statusButton(int index) const;
    QComboBox *sortMenu() const { return m_sort; }
    CardGridView *templateGrid() const { return m_templateGrid; }
    CardGridView *projectGrid() const { return m_projectGrid; }
    ProjectCardListModel *projectCards() const { return m_projectCards; }
    QLabel *sectionTitle() const { return m_sectionTitle; }
    QLabel *projectCount() const { return m_count; }
    QWidget *emptyState() const { return m_emptyState; }
    QWidget *noMatchesState() const { return m_noMatches; }
    QLabel *loadingState() const { return m_loading; }
    QPushButton *clearFiltersButton() const { return m_clearFilters; }
    // The open card menu, rename sheet and the project each belongs to.
    QMenu *cardMenu() const;
    RenameProjectSheet *renameSheet() const;

    // Opens the menu of the card at `row` at a global position.
    void showCardMenu(int row, const QPoint &globalPosition);
    // Makes the project's card current, scrolls it into view and gives the grid the focus; false
    // when no card shows the project.
    bool focusCard(const QUuid &projectID);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildControls();
    QLabel *sectionHeader(const QString &title);
    void refreshBanner();
    void refreshFilters();
    void refreshCards();
    void refreshEmptyState();

    ProjectsHomeController &m_controller;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_newProject = nullptr;
    QFrame *m_banner = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QComboBox *m_type = nullptr;
    QButtonGroup *m_status = nullptr;
    QComboBox *m_sort = nullptr;
    TemplateCardListModel *m_templates = nullptr;
    CardGridView *m_templateGrid = nullptr;
    ProjectCardListModel *m_projectCards = nullptr;
    CardGridView *m_projectGrid = nullptr;
    QLabel *m_sectionTitle = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_emptyState = nullptr;
    QWidget *m_noMatches = nullptr;
    QLabel *m_loading = nullptr;
    QPushButton *m_clearFilters = nullptr;
    ProjectCardActions *m_actions = nullptr;
};

} // namespace quenla
