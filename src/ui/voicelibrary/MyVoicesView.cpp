/*
 * Puts the saved voices page together and keeps it in step with its controller, which holds the
 * filters, the contents, the open question and the voice shown in detail. A toolbar edit goes to
 * the controller, whose change signals lead back to apply(); that fills the list model, picks the
 * page to show and refreshes the toolbar. Questions leave through m_confirm and return as the
 * controller's answer(). The detail sheet follows the controller's detail signal in the same way.
 * build() has to run before the connections and the first apply(), since both use the widgets it
 * makes.
 */
#include "ui/voicelibrary/MyVoicesView.h"

#include "domain/SettingsService.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voicelibrary/MyVoicesLabels.h"
#include "ui/voicelibrary/DesignedVoiceDetailSheet.h"
#include "ui/voicelibrary/MyVoicesListModel.h"
#include "ui/voicelibrary/MyVoicesListView.h"
#include "ui/voicelibrary/MyVoicesRowActions.h"
#include "ui/voicelibrary/MyVoicesRowDelegate.h"
#include "ui/voicelibrary/MyVoicesToolbar.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quenla {

namespace {

using namespace MyVoicesLibrary;
using namespace MyVoicesLabels;
using QuenlaDesign::Foreground;

// Stands in when the host passes no confirm function. Only the destructive button answers true;
// any other way out of the alert counts as a no.
void defaultConfirm(QWidget *parent, const QString &title, const QString &message,
                    const QString &destructiveTitle, std::function<void(bool)> answer)
{
    auto *alert = new QuenlaAlert(title, message, parent);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    QPushButton *destroy = alert->addButton(destructiveTitle, QuenlaAlert::Role::destructive);
    alert->ask([destroy, answer](QAbstractButton *clicked) { answer(clicked == destroy); });
}

} // namespace

// The settings, preview service and toasts pointers are dereferenced at once, so none may be null,
// and the preview service is used for as long as the page lives. The callbacks are moved out of
// inputs, so the body must not read them from there.
MyVoicesView::MyVoicesView(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_confirm(inputs.confirm ? std::move(inputs.confirm) : Confirm(defaultConfirm))
    , m_preview(*inputs.previewService)
    , m_controller({.settings = *inputs.settings,
                    .preview = *inputs.previewService,
                    .toasts = *inputs.toasts,
                    .referenceProfiles = std::move(inputs.referenceProfiles),
                    .audioURL = std::move(inputs.audioURL),
                    .activeReferenceProfileID = inputs.activeReferenceProfileID,
                    .onSelectVoice = std::move(inputs.onSelectVoice),
                    .onEditVoice = std::move(inputs.onEditVoice),
                    .onDeleteVoice = std::move(inputs.onDeleteVoice),
                    .onSelectDesignedVoice = std::move(inputs.onSelectDesignedVoice),
                    .onRemixDesignedVoice = std::move(inputs.onRemixDesignedVoice)})
{
    setObjectName(QStringLiteral("myVoicesView"));
    build();
    connect(&m_controller, &MyVoicesController::contentsChanged, this, &MyVoicesView::apply);
    connect(&m_controller, &MyVoicesController::filtersChanged, this, &MyVoicesView::apply);
    connect(&m_controller, &MyVoicesController::designedVoiceDetailChanged, this,
            &MyVoicesView::presentDesignedVoiceDetail);
    connect(&m_controller, &MyVoicesController::questionAsked, this, &MyVoicesView::askQuestion);
    // Closes the circle: the controller takes the edited filters, and its filtersChanged signal
    // runs apply(), which hands them back to the toolbar.
    connect(m_toolbar, &MyVoicesToolbar::filtersEdited, &m_controller,
            &MyVoicesController::setFilters);
    // Repaints the list 20 times a second, but only while a preview is loading, so that a loading
    // indicator can move. The delegate paints the rows and has no widgets that could animate by
    // themselves.
    auto *spinner = new QTimer(this);
    spinner->setInterval(50);
    // update() has several overloads; qOverload<>() picks the one without arguments.
    connect(spinner, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));
    // The repaint comes with each state change, loading or not, so the rows also show the state in
    // which the timer stops.
    connect(&m_preview, &VoicePreviewService::stateChanged, this, [this, spinner] {
        m_list->viewport()->update();
        if (m_preview.isLoading())
            spinner->start();
        else
            spinner->stop();
    });
    // The signals report later changes only, so the first contents have to be fetched here.
    apply();
}

MyVoicesView::~MyVoicesView()
{
    // The detail sheet lives on the window: it goes with the page, and its buttons with it.
    delete m_detailSheet;
}

// Nests two stacks. The outer one, m_pages, switches between an empty library and the library
// page; the inner one, m_body, between the list and the "no results" page. The toolbar lies
// outside the inner stack, so it stays in reach when the filters hide all voices.
void MyVoicesView::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);

    m_emptyState = new QWidget(m_pages);
    m_emptyState->setObjectName(QStringLiteral("myVoicesEmptyState"));
    {
        auto *layout = new QVBoxLayout(m_emptyState);
        layout->setContentsMargins(40, 40, 40, 40);
        layout->setSpacing(14);
        layout->addStretch(1);
        layout->addWidget(symbol(QStringLiteral("person.crop.circle.badge.plus"),
                                 Foreground::tertiary, 42, m_emptyState));
        QLabel *title = plainLabel(QStringLiteral("No saved voices yet"),
                                   QuenlaDesign::systemFont(13, QFont::Bold), Foreground::secondary,
                                   m_emptyState);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        QLabel *text =
            plainLabel(QStringLiteral("Design a voice or import an audio sample to get started."),
                       QuenlaDesign::systemFont(11), Foreground::tertiary, m_emptyState);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addStretch(1);
    }
    m_pages->addWidget(m_emptyState);

    m_library = new QWidget(m_pages);
    auto *library = new QVBoxLayout(m_library);
    library->setContentsMargins(0, 0, 0, 0);
    library->setSpacing(0);
    m_pages->addWidget(m_library);

    m_toolbar = new MyVoicesToolbar(m_library);
    library->addWidget(m_toolbar);

    auto *divider = new QFrame(m_library);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 0.3);"));
    library->addWidget(divider);

    m_body = new QStackedWidget(m_library);
    library->addWidget(m_body, 1);
    auto *list = new MyVoicesListView(m_body);
    m_list = list;
    m_list->setObjectName(QStringLiteral("myVoicesList"));
    m_model = new MyVoicesListModel(m_list);
    m_list->setModel(m_model);
    auto *delegate = new MyVoicesRowDelegate(&m_preview, m_list);
    m_list->setItemDelegate(delegate);
    // The model asks the delegate what the avatar of a row does. The delegate is captured as a
    // plain pointer, so it has to live as long as the model may call it; a replaced delegate needs
    // this set anew.
    m_model->setAvatarAction(
        [delegate](const QModelIndex &index) { return delegate->avatarAction(index); });
    m_list->setFrameShape(QFrame::NoFrame);
    // Makes the scroll bar's value a pixel offset instead of a row number; apply() saves and
    // restores that value.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, Qt reports mouse moves only while a button is held, and the rows could not
    // react to a pointer passing over them.
    m_list->setMouseTracking(true);
    // Section headers and voice cards differ in height; with uniform sizes the view would take one
    // row's size for all.
    m_list->setUniformItemSizes(false);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Needs the finished list and model, so it comes after both; the list then gets its row parts
    // from it.
    auto *rows = new MyVoicesRowActions(*list, *m_model, m_controller, m_preview, this);
    list->setRowParts(rows->rowParts());
    m_body->addWidget(m_list);

    m_filteredEmpty = new QWidget(m_body);
    m_filteredEmpty->setObjectName(QStringLiteral("myVoicesFilteredEmpty"));
    {
        auto *layout = new QVBoxLayout(m_filteredEmpty);
        layout->setContentsMargins(40, 40, 40, 40);
        layout->setSpacing(10);
        layout->addStretch(1);
        layout->addWidget(symbol(QStringLiteral("line.3.horizontal.decrease.circle"),
                                 Foreground::tertiary, 28, m_filteredEmpty));
        m_noResults = plainLabel(QString(), QuenlaDesign::systemFont(11), Foreground::secondary,
                                 m_filteredEmpty);
        m_noResults->setObjectName(QStringLiteral("myVoicesNoResults"));
        m_noResults->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_noResults);
        QLabel *hint =
            plainLabel(QStringLiteral("Try clearing filters or search."),
                       QuenlaDesign::systemFont(10), Foreground::tertiary, m_filteredEmpty);
        hint->setAlignment(Qt::AlignCenter);
        layout->addWidget(hint);
        auto *clear = new QuenlaButton(QStringLiteral("Clear search and filters"),
                                       QuenlaButtonStyle::Variant::secondary, m_filteredEmpty);
        clear->setObjectName(QStringLiteral("myVoicesClearFilters"));
        connect(clear, &QPushButton::clicked, &m_controller, &MyVoicesController::clearFilters);
        layout->addWidget(clear, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_body->addWidget(m_filteredEmpty);
}

QLineEdit *MyVoicesView::searchField() const
{
    return m_toolbar->searchField();
}

QLabel *MyVoicesView::countLabel() const
{
    return m_toolbar->countLabel();
}

QToolButton *MyVoicesView::sortButton() const
{
    return m_toolbar->sortButton();
}

QToolButton *MyVoicesView::kindButton(VoiceKindFilter kind) const
{
    return m_toolbar->kindButton(kind);
}

// The vector is a copy, but the buttons are the toolbar's own. They are deleted when a refresh
// brings other genders, so don't keep them across one.
std::vector<QToolButton *> MyVoicesView::genderChips() const
{
    return m_toolbar->genderChips();
}

QWidget *MyVoicesView::genderDivider() const
{
    return m_toolbar->genderDivider();
}

DesignedVoiceDetailSheet *MyVoicesView::detailSheet() const
{
    return m_detailSheet;
}

// Runs for changed contents and changed filters alike and draws everything again from the
// controller, so it makes no difference which of the two came first.
void MyVoicesView::apply()
{
    const Contents &contents = m_controller.contents();
    // Filling the model can move the scroll position, so it is saved and put back. The scroll bar
    // limits the value to its range at that moment: 900 becomes 400 if the maximum is now 400.
    const int scroll = m_list->verticalScrollBar()->value();
    m_model->setContents(contents, m_controller.activeReferenceProfileID(),
                         m_controller.audioURL());
    m_list->verticalScrollBar()->setValue(scroll);
    // Goes by the size of the library, not by what the filters let through. With 5 voices and
    // neither section shown, the library page stays up with its toolbar, and the inner stack shows
    // the "no results" page.
    m_pages->setCurrentWidget(contents.librarySize == 0 ? m_emptyState : m_library);
    const bool anySection = contents.showDesignedSection || contents.showClonedSection;
    m_body->setCurrentWidget(anySection ? static_cast<QWidget *>(m_list) : m_filteredEmpty);
    m_noResults->setText(noResultsTitle(m_controller.filters().selectedKind));
    m_toolbar->refresh(m_controller.filters(), contents);
}

// Passes the controller's pending question on to the confirm function and does nothing when there
// is none. The function may answer at once or later.
void MyVoicesView::askQuestion()
{
    const std::optional<MyVoicesController::Question> &question = m_controller.question();
    if (!question)
        return;
    // Over the detail sheet the question is modal to the sheet.
    QWidget *parent = m_detailSheet ? static_cast<QWidget *>(m_detailSheet) : this;
    // The answer is the host's to give, and may come after the page went.
    QPointer<MyVoicesController> controller(&m_controller);
    m_confirm(parent, question->title, question->message, question->destructiveTitle,
              [controller](bool confirmed) {
                  if (controller)
                      controller->answer(confirmed);
              });
}

// Closes the old sheet before looking at the new detail. So at most one sheet is open, and an
// empty detail is how the controller has it closed.
void MyVoicesView::presentDesignedVoiceDetail()
{
    closeDetailSheet();
    const std::optional<SavedDesignedVoice> &shown = m_controller.designedVoiceDetail();
    if (!shown)
        return;
    // A copy, because shown refers to the controller's own optional, which can change while the
    // sheet is open. The delete, remix and use actions below each keep the voice they were made
    // for.
    const SavedDesignedVoice voice = *shown;
    // The sheet goes with the page, so that its buttons never outlive the controller.
    MyVoicesController *controller = &m_controller;
    DesignedVoiceDetailSheet::Actions actions;
    actions.close = [controller] { controller->closeDesignedVoiceDetail(); };
    actions.requestDelete = [controller, voice] { controller->requestLegacyDelete(voice); };
    // Without the offer the action stays an empty function, which must not be called; the same
    // goes for use below.
    if (m_controller.offersRemix())
        actions.remix = [controller, voice] { controller->remixDesignedVoice(voice); };
    if (m_controller.offersLegacyUse())
        actions.use = [controller, voice] { controller->useDesignedVoice(voice); };
    // The parent is the top-level window, not this page, so open() blocks the whole window. It
    // returns at once, and the sheet's buttons act later through the actions.
    m_detailSheet = new DesignedVoiceDetailSheet(voice, std::move(actions), window());
    m_detailSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_detailSheet->open();
}

void MyVoicesView::closeDetailSheet()
{
    if (DesignedVoiceDetailSheet *sheet = m_detailSheet) {
        // Cleared before the sheet is closed, so that a call coming back here during done() finds
        // no sheet and does not close it twice.
        m_detailSheet = nullptr;
        // Deletion through WA_DeleteOnClose is deferred to the event loop, so the sheet is still
        // valid for the close() that follows.
        sheet->done(QDialog::Rejected);
        sheet->close();
    }
}

// Qt also sends this event when a parent is hidden, so leaving by way of an outer page or window
// counts too.
void MyVoicesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the page ends a preview of the library's own samples, and only of those.
    m_controller.stopLibraryPreview();
}

} // namespace quenla
