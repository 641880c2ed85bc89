/*
 * Builds the whole scrolling page once, then keeps it in step with the home controller. User input
 * goes one way, from a widget's signal to a controller call; the controller's change signals bring
 * the result back through the four refresh methods, which read its current state rather than take
 * it as an argument. The handlers for the filters therefore never update the widgets themselves.
 * The constructor must have made every widget before the first refresh, since those methods use
 * them without null checks. Card grids pass a row, and the row is turned into a template or
 * project ID before it reaches the controller.
 */
#include "ui/projects/home/ProjectsHomeView.h"

#include "projects/ProjectsService.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/SearchBox.h"
#include "ui/projects/home/CardGridView.h"
#include "ui/projects/home/ProjectCardActions.h"
#include "ui/projects/home/ProjectCardDelegate.h"
#include "ui/projects/home/ProjectCardListModel.h"
#include "workspace/projects/home/ProjectKindPresentation.h"
#include "workspace/projects/home/ProjectsHomeController.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

// The header, banner, controls and section titles share this inset, so their left edges line up. A
// change here moves them together.
constexpr int kSideMargin = 8;

// Makes a centred icon over one line of text. The panel's layout is a QVBoxLayout, and the
// constructor relies on that: it casts the layout back to add a hint or a button below the line.
QWidget *emptyPanel(const QString &symbol, const QString &line, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 40, 0, 40);
    layout->setSpacing(10);
    auto *icon = new QLabel(panel);
    icon->setPixmap(QuenlaIcons::pixmap(
        symbol, QuenlaDesign::foreground(Foreground::tertiary, panel->palette()), 36,
        panel->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel *text = QuenlaDesign::textLabel(line, TextRole::title3, QFont::DemiBold,
                                           Foreground::secondary, panel);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return panel;
}

} // namespace

ProjectsHomeView::ProjectsHomeView(ProjectsHomeController &controller, QWidget *parent)
    : QScrollArea(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("ProjectsHome"));
    // The page itself is a stop of its own, from which the keys scroll it.
    setAccessibleName(QStringLiteral("Projects page"));
    m_actions = new ProjectCardActions(m_controller, *this);
    // The content takes the width of the viewport instead of its own size hint, which goes with
    // the horizontal scroll bar being off: only the height scrolls.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    content->setBackgroundRole(QPalette::Window);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(18);
    // buildHeader and buildControls parent their widgets to the scroll area; adding them to this
    // layout makes them children of the content widget, so they scroll with it.
    m_column->addWidget(buildHeader());

    m_banner = new QFrame(content);
    m_banner->setObjectName(QStringLiteral("ProjectsRecoveryBanner"));
    m_banner->setStyleSheet(QStringLiteral(
        "#ProjectsRecoveryBanner { background: rgba(255, 149, 0, 0.08); border: 1px solid "
        "rgba(255, 149, 0, 0.25); border-radius: 12px; }"));
    // The layout starts empty and installs itself on the banner. refreshBanner casts it back to
    // QVBoxLayout and fills it, so its type must stay the same.
    new QVBoxLayout(m_banner);
    // In line with the controls and the cards below it.
    auto *bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    bannerRow->addWidget(m_banner);
    m_column->addLayout(bannerRow);
    m_column->addWidget(buildControls());

    m_column->addWidget(sectionHeader(QStringLiteral("Start from template")));
    m_templates = new TemplateCardListModel(this);
    m_templateGrid = new CardGridView(TemplateCardDelegate::kHeight, content);
    m_templateGrid->setObjectName(QStringLiteral("TemplateGrid"));
    m_templateGrid->setAccessibleName(QStringLiteral("Start from template"));
    auto *templateCards = new TemplateCardDelegate(m_templateGrid);
    m_templateGrid->setItemDelegate(templateCards);
    m_templateGrid->setModel(m_templates);
    // The delegate and the grid each report an activated card, and both signals end here, so the
    // two routes create the same project. An invalid index has no template row and is ignored.
    auto createFrom = [this](const QModelIndex &index) {
        if (index.isValid())
            m_controller.createAndOpen(m_templates->projectTemplate(index.row()));
    };
    connect(templateCards, &TemplateCardDelegate::activated, this, createFrom);
    connect(m_templateGrid, &CardGridView::cardActivated, this, createFrom);
    m_column->addWidget(m_templateGrid);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    titleRow->setSpacing(8);
    // The text stays empty until refreshFilters sets it, because the title depends on the filters.
    m_sectionTitle = sectionHeader({});
    // The row around the title already has the side margins; keeping those from sectionHeader as
    // well would indent this title twice, by 16 instead of 8.
    m_sectionTitle->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_sectionTitle);
    m_count = QuenlaDesign::textLabel({}, TextRole::caption, Foreground::tertiary, content);
    titleRow->addWidget(m_count);
    titleRow->addStretch(1);
    m_column->addLayout(titleRow);

    m_projectCards = new ProjectCardListModel(this);
    m_projectGrid = new CardGridView(ProjectCardDelegate::kHeight, content);
    m_projectGrid->setObjectName(QStringLiteral("ProjectGrid"));
    m_projectGrid->setAccessibleName(QStringLiteral("Projects"));
    m_projectGrid->setOffersMenu(true);
    // The delegate gets the list model itself as well as its parent grid, so the model has to be
    // made first.
    auto *projectCards = new ProjectCardDelegate(*m_projectCards, m_projectGrid);
    m_projectGrid->setItemDelegate(projectCards);
    m_projectGrid->setModel(m_projectCards);
    // The row is resolved to a project ID at the moment of the signal, so the controller is never
    // handed a row number that a later refresh could give to another project.
    auto openCard = [this](const QModelIndex &index) {
        if (index.isValid())
            m_controller.open(m_projectCards->projectID(index.row()));
    };
    connect(projectCards, &ProjectCardDelegate::openRequested, this, openCard);
    connect(m_projectGrid, &CardGridView::cardActivated, this, openCard);
    // Menu requests carry a position along with the index. It is passed on unchanged, and
    // showCardMenu treats it as global.
    auto menuFor = [this](const QModelIndex &index, const QPoint &at) {
        if (index.isValid())
            showCardMenu(index.row(), at);
    };
    connect(projectCards, &ProjectCardDelegate::menuRequested, this, menuFor);
    connect(m_projectGrid, &CardGridView::cardMenuRequested, this, menuFor);
    m_column->addWidget(m_projectGrid);

    m_emptyState =
        emptyPanel(QStringLiteral("folder.badge.plus"), QStringLiteral("No projects yet"), content);
    QLabel *hint = QuenlaDesign::textLabel(
        QStringLiteral("Create your first project to start writing multi-speaker scripts."),
        TextRole::body, Foreground::secondary, m_emptyState);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFixedWidth(320);
    // A wrapped label's height depends on its width. With the width fixed at 320, the height
    // needed for that width is set as the minimum, so the layout cannot squeeze out a line of the
    // hint.
    hint->setMinimumHeight(hint->heightForWidth(320));
    static_cast<QVBoxLayout *>(m_emptyState->layout())->addWidget(hint, 0, Qt::AlignHCenter);
    m_column->addWidget(m_emptyState);

    m_noMatches = emptyPanel(QStringLiteral("line.3.horizontal.decrease.circle"),
                             QStringLiteral("No matching projects"), content);
    m_clearFilters = new QPushButton(QStringLiteral("Clear Filters"), m_noMatches);
    static_cast<QVBoxLayout *>(m_noMatches->layout())
        ->addWidget(m_clearFilters, 0, Qt::AlignHCenter);
    // Only the controller's filters are cleared here; the search field, menus and segments follow
    // when refreshFilters runs.
    connect(m_clearFilters, &QPushButton::clicked, this, [this] { m_controller.clearFilters(); });
    m_column->addWidget(m_noMatches);

    // While the store reads a large folder: neither "No projects yet" nor an empty grid.
    m_loading = QuenlaDesign::textLabel(QStringLiteral("Loading projects\u2026"), TextRole::body,
                                        Foreground::secondary, content);
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setContentsMargins(0, 40, 0, 40);
    m_column->addWidget(m_loading);
    // Takes up the spare height of a tall window, so the sections stay together at the top instead
    // of spreading apart.
    m_column->addStretch(1);
    // The scroll area takes ownership of the content. It is handed over after its layout is in
    // place, as QScrollArea needs the layout to be set first.
    setWidget(content);

    connect(&m_controller, &ProjectsHomeController::loadIssuesChanged, this,
            &ProjectsHomeView::refreshBanner);
    connect(&m_controller, &ProjectsHomeController::filtersChanged, this,
            &ProjectsHomeView::refreshFilters);
    connect(&m_controller, &ProjectsHomeController::visibleCardsChanged, this,
            &ProjectsHomeView::refreshCards);
    connect(&m_controller, &ProjectsHomeController::emptyStateChanged, this,
            &ProjectsHomeView::refreshEmptyState);
    connect(&m_controller, &ProjectsHomeController::errorMessageChanged, m_actions,
            &ProjectCardActions::showError);
    // The signals above report only later changes, so the state the controller already has is
    // drawn once by hand. All widgets exist by this point.
    refreshBanner();
    refreshFilters();
    refreshCards();
    refreshEmptyState();
}

// Searches the model for the ID row by row, then selects and focuses the card at once but leaves
// the scrolling to the event loop. The return value therefore tells that a card was found, not
// that it is already in view.
bool ProjectsHomeView::focusCard(const QUuid &projectID)
{
    int row = 0;
    while (row < m_projectCards->rowCount() && m_projectCards->projectID(row) != projectID)
        ++row;
    // The loop ends with row equal to rowCount when nothing matched. isVisibleTo asks whether the
    // grid would show along with this page, so a page that is not on screen yet still passes,
    // while a grid hidden by refreshEmptyState does not.
    if (row == m_projectCards->rowCount() || !m_projectGrid->isVisibleTo(this))
        return false;
    const QModelIndex index = m_projectCards->index(row, 0);
    m_projectGrid->setCurrentIndex(index);
    m_projectGrid->setFocus(Qt::OtherFocusReason);
    // A page made just now is laid out once the events of its showing have run.
    QTimer::singleShot(0, this, [this, index = QPersistentModelIndex(index)] {
        if (!index.isValid())
            return;
        // visualRect is relative to the grid, while ensureVisible expects a point in the content
        // widget, so the grid's position is added. The half sizes serve as margins around the
        // centre: for a card 200 wide and 100 high, 100 to each side and 50 above and below bring
        // the whole card into view.
        const QRect rect = m_projectGrid->visualRect(index);
        ensureVisible(m_projectGrid->x() + rect.center().x(),
                      m_projectGrid->y() + rect.center().y(), rect.width() / 2, rect.height() / 2);
    });
    return true;
}

QWidget *ProjectsHomeView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(QuenlaDesign::textLabel(QStringLiteral("Projects"), TextRole::largeTitle,
                                              QFont::Bold, Foreground::primary, header));
    titles->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Multi-speaker podcasts, audiobooks, and dialogue"),
                                TextRole::body, Foreground::secondary, header));
    row->addLayout(titles);
    row->addStretch(1);
    m_newProject = new QuenlaButton(QStringLiteral("New Project"),
                                    QuenlaButtonStyle::Variant::primary, header);
    m_newProject->setIcon(QuenlaIcons::icon(QStringLiteral("plus"), Qt::white));
    // Without an argument createAndOpen starts from no chosen template, unlike the call from the
    // template cards.
    connect(m_newProject, &QPushButton::clicked, this, [this] { m_controller.createAndOpen(); });
    row->addWidget(m_newProject, 0, Qt::AlignVCenter);
    return header;
}

// Builds the search field, type menu, status segments and sort menu without choosing any current
// value; refreshFilters does that from the controller. Each control listens to a signal that only
// the user's action raises, so setting it from refreshFilters does not call back into the
// controller.
QWidget *ProjectsHomeView::buildControls()
{
    auto *controls = new QWidget(this);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    row->setSpacing(10);

    auto *searchBox =
        new SearchBox(QStringLiteral("ProjectSearch"), QStringLiteral("Search projects"),
                      {.frame = SearchBox::Frame::outline,
                       .radius = 7,
                       .margins = QMargins(8, 3, 4, 3),
                       .glassSize = 13,
                       .clearColor = std::nullopt,
                       .clearOnlyWithText = false},
                      controls);
    searchBox->setMinimumWidth(220);
    searchBox->setMaximumWidth(340);
    m_search = searchBox->field();
    m_search->setAccessibleName(QStringLiteral("Search projects"));
    m_clearSearch = searchBox->clearButton();
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    m_clearSearch->setAccessibleName(QStringLiteral("Clear project search"));
    // textEdited is not emitted by setText, so the text that refreshFilters writes into the field
    // does not come back as a new search.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.setSearchText(text); });
    // Empties the search in the controller, and refreshFilters then empties the field. The focus
    // goes back to the field because refreshFilters hides this button once the search is empty.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] {
        m_controller.setSearchText({});
        m_search->setFocus(Qt::OtherFocusReason);
    });
    row->addWidget(searchBox, 1);

    m_type = new QComboBox(controls);
    m_type->setAccessibleName(QStringLiteral("Type"));
    m_type->setFixedWidth(150);
    // This item carries no data, unlike the kinds after it. It must stay first: refreshFilters
    // falls back to index 0 when no kind is selected.
    m_type->addItem(QStringLiteral("All Types"));
    for (ProjectKind kind : allProjectKinds())
        m_type->addItem(QuenlaIcons::icon(projectKindSymbol(kind)), projectKindTitle(kind),
                        rawValue(kind));
    // activated is raised by the user's choice only, even when the same item is chosen again;
    // currentIndexChanged would also fire for setCurrentIndex in refreshFilters.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        m_controller.setSelectedKind(fromRawValue<ProjectKind>(m_type->itemData(index).toString()));
    });
    row->addWidget(m_type);

    auto *status = new QWidget(controls);
    status->setAccessibleName(QStringLiteral("Status"));
    status->setFixedWidth(210);
    auto *segments = new QHBoxLayout(status);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_status = new QButtonGroup(this);
    m_status->setExclusive(true);
    const std::vector<ProjectScopeFilter> scopes = allProjectScopeFilters();
    for (size_t i = 0; i < scopes.size(); ++i) {
        auto *segment = new QToolButton(status);
        segment->setText(projectScopeTitle(scopes[i]));
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The button's ID is its index in the scope list. The click handler, refreshFilters and
        // the arrow keys in eventFilter all count on IDs running from 0 without gaps.
        m_status->addButton(segment, int(i));
        segment->installEventFilter(this);
        segments->addWidget(segment);
    }
    // The handler keeps its own copy of the list, since the local one is gone by the time of a
    // click. idClicked does not fire for setChecked, so refreshFilters can check a segment freely.
    connect(m_status, &QButtonGroup::idClicked, this,
            [this, scopes](int id) { m_controller.setScope(scopes[size_t(id)]); });
    row->addWidget(status);
    row->addStretch(1);

    m_sort = new QComboBox(controls);
    m_sort->setAccessibleName(QStringLiteral("Sort"));
    m_sort->setFixedWidth(150);
    for (ProjectSortOption sort : allProjectSortOptions())
        m_sort->addItem(projectSortTitle(sort), rawValue(sort));
    // The item holds the option's raw value as text, so it is parsed back here. Text that yields
    // no option leaves the sort as it was.
    connect(m_sort, &QComboBox::activated, this, [this](int index) {
        if (auto sort = fromRawValue<ProjectSortOption>(m_sort->itemData(index).toString()))
            m_controller.setSort(*sort);
    });
    row->addWidget(m_sort);
    return controls;
}

// The capitals are made here only for the first text. Code that calls setText on the label later
// has to convert the text itself, as refreshFilters does.
QLabel *ProjectsHomeView::sectionHeader(const QString &title)
{
    QLabel *label = QuenlaDesign::textLabel(title.toUpper(), TextRole::caption, QFont::DemiBold,
                                            Foreground::secondary, this);
    QFont spaced = label->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(spaced);
    label->setContentsMargins(kSideMargin, 6, kSideMargin, 0);
    return label;
}

// Handles Left and Right on the segments and passes everything else to the base class, which must
// still be called: QScrollArea itself watches its content widget through this method to follow its
// size.
bool ProjectsHomeView::eventFilter(QObject *watched, QEvent *event)
{
    // The status segments are one stop for Tab; the arrow keys choose among them.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int step = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        // The ID is -1 for an object that is not one of the segments, and its keys then go on to
        // the base class.
        const int at = m_status->id(qobject_cast<QAbstractButton *>(watched));
        if (step != 0 && at >= 0) {
            // From segment 1, Right gives 2 and Left gives 0. From segment 0, Left gives -1, which
            // has no button, so the choice stays put and does not wrap around. The key is consumed
            // in that case too, so it does not reach the scroll area.
            if (QAbstractButton *next = m_status->button(at + step)) {
                next->setFocus(Qt::TabFocusReason);
                // A click rather than setChecked, so that idClicked is raised and the controller
                // gets the new scope.
                next->click();
            }
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// Returns null for an index that no segment has.
QToolButton *ProjectsHomeView::statusButton(int index) const
{
    return qobject_cast<QToolButton *>(m_status->button(index));
}

// Empties the banner and builds it anew on every call, so no row outlives the issue it was made
// for. An empty headline means there is nothing to report: the banner is then left empty and
// hidden.
void ProjectsHomeView::refreshBanner()
{
    QLayout *layout = m_banner->layout();
    // takeAt gives up the layout item but not its widget, so the two are released separately.
    // deleteLater keeps a row alive until control returns to the event loop, so a refresh set off
    // by a click on a row's own button does not destroy the button during its signal.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QString headline = m_controller.loadIssuesHeadline();
    m_banner->setVisible(!headline.isEmpty());
    if (headline.isEmpty())
        return;
    auto *column = static_cast<QVBoxLayout *>(layout);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    const QColor orange(255, 149, 0);
    auto *headRow = new QWidget(m_banner);
    auto *head = new QHBoxLayout(headRow);
    head->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel(headRow);
    warning->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), orange,
                                           14, devicePixelRatioF()));
    head->addWidget(warning);
    QLabel *title = QuenlaDesign::textLabel(headline, TextRole::headline, headRow);
    QuenlaDesign::setTextColor(title, orange);
    head->addWidget(title, 1);
    column->addWidget(headRow);
    QLabel *sentence = QuenlaDesign::textLabel(
        QStringLiteral("Quenla could not read the project metadata. The project folders were left "
                       "untouched."),
        TextRole::callout, Foreground::secondary, m_banner);
    sentence->setWordWrap(true);
    column->addWidget(sentence);
    const std::vector<ProjectLoadIssue> &listed = m_controller.loadIssues();
    for (size_t i = 0; i < listed.size(); ++i) {
        auto *rowWidget = new QWidget(m_banner);
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Shows only the last part of the path: a directory ending in "shows/Pilot" is listed as
        // "Pilot".
        texts->addWidget(QuenlaDesign::textLabel(QFileInfo(listed[i].projectDirectory).fileName(),
                                                 TextRole::body, QFont::Medium, Foreground::primary,
                                                 rowWidget));
        QLabel *message = QuenlaDesign::textLabel(listed[i].message, TextRole::caption,
                                                  Foreground::secondary, rowWidget);
        message->setWordWrap(true);
        // Limits the message to about two lines: with a line spacing of 15 the maximum is 32.
        // Longer text is cut off, so one issue cannot stretch the banner.
        message->setMaximumHeight(message->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(message);
        row->addLayout(texts, 1);
        auto *reveal = new QPushButton(QuenlaIcons::icon(QStringLiteral("folder")),
                                       QStringLiteral("Show in file manager"), rowWidget);
        // The position in the list identifies the issue to the controller. It fits the list as
        // read by this refresh, which is why the rows must be rebuilt whenever loadIssuesChanged
        // is raised.
        const int index = int(i);
        connect(reveal, &QPushButton::clicked, this,
                [this, index] { m_controller.revealLoadIssue(index); });
        row->addWidget(reveal, 0, Qt::AlignVCenter);
        column->addWidget(rowWidget);
    }
}

// Copies the controller's filters into the controls, whether the change came from a control here
// or from elsewhere such as clearFilters.
void ProjectsHomeView::refreshFilters()
{
    const ProjectFilters &filters = m_controller.filters();
    // While the user types, the field already holds this text. Setting it again would move the
    // cursor to the end and disturb an edit in the middle of a word.
    if (m_search->text() != filters.searchText)
        m_search->setText(filters.searchText);
    m_clearSearch->setVisible(!filters.searchText.isEmpty());
    // findData gives -1 when no item matches, and -1 would leave the menu blank; max turns it into
    // 0, the "All Types" item.
    m_type->setCurrentIndex(std::max(
        0, m_type->findData(filters.kind ? QVariant(rawValue(*filters.kind)) : QVariant())));
    const std::vector<ProjectScopeFilter> scopes = allProjectScopeFilters();
    for (size_t i = 0; i < scopes.size(); ++i) {
        // The group is exclusive, so checking this segment unchecks the previous one.
        if (scopes[i] == filters.scope)
            m_status->button(int(i))->setChecked(true);
    }
    m_sort->setCurrentIndex(std::max(0, m_sort->findData(rawValue(filters.sort))));
    m_sectionTitle->setText(m_controller.sectionTitle().toUpper());
}

// Gives the model the visible IDs in the controller's order, plus a function that looks up a
// card's values by row. Only the IDs are copied; the values are read from the controller, so row n
// of the model must stay row n of the controller's visible list. That holds as long as this runs
// on every visibleCardsChanged.
void ProjectsHomeView::refreshCards()
{
    std::vector<QUuid> ids;
    ids.reserve(m_controller.visibleCount());
    for (size_t row = 0; row < m_controller.visibleCount(); ++row)
        ids.push_back(m_controller.visibleProjectID(row));
    m_projectCards->setCards(std::move(ids), [this](int row) -> const ProjectCardValues & {
        return m_controller.visibleCard(size_t(row));
    });
    // Counts the cards left after filtering, not all projects.
    m_count->setText(QString::number(m_controller.visibleCount()));
}

// Shows at most one of the grid, the two empty panels and the loading line, since each compares
// the same state with a different value. focusCard depends on the result: it refuses while the
// grid is hidden.
void ProjectsHomeView::refreshEmptyState()
{
    const auto state = m_controller.emptyState();
    m_projectGrid->setVisible(state == ProjectsHomeController::EmptyState::none);
    m_emptyState->setVisible(state == ProjectsHomeController::EmptyState::noProjects);
    m_noMatches->setVisible(state == ProjectsHomeController::EmptyState::noMatches);
    m_loading->setVisible(state == ProjectsHomeController::EmptyState::loading);
    // The count says nothing until the projects are known.
    m_count->setVisible(state != ProjectsHomeController::EmptyState::loading);
}

// Can be called with any row, so the range is checked before the model is asked for an ID.
void ProjectsHomeView::showCardMenu(int row, const QPoint &globalPosition)
{
    if (row < 0 || row >= m_projectCards->rowCount())
        return;
    // The project is looked up afresh by its ID, and no menu opens if the controller no longer
    // finds it.
    const std::optional<Project> project = m_controller.project(m_projectCards->projectID(row));
    if (!project)
        return;
    m_actions->showMenu(*project, globalPosition);
}

// Asked of m_actions on each call, as is the rename sheet below, so this view holds no pointer of
// its own to keep up to date.
QMenu *ProjectsHomeView::cardMenu() const
{
    return m_actions->menu();
}

RenameProjectSheet *ProjectsHomeView::renameSheet() const
{
    return m_actions->renameSheet();
}

} // namespace quenla
