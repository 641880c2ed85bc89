/*
 * Builds the history page and keeps its widgets in step with a HistoryBrowserController. Records
 * come in from the HistoryService: its recordsChanged signal leads to onRecordsChanged, which
 * hands them to the controller, and the controller's signals then run the show methods that fill
 * the labels, chips, stacked body and list model. Typing, chips and sorting go the other way, into
 * the controller, and the result comes back through the same signals. Deleting bypasses the
 * controller: an alert asks first, then the service is called. The event filter on the list ties
 * the card width to the viewport and handles the keyboard.
 */
#include "ui/history/HistoryBrowserView.h"

#include "audio/AudioPlayerManager.h"
#include "audio/HistoryService.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/RowFocus.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/history/HistoryCardDelegate.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryModelChips.h"
#include "ui/history/HistoryWidgets.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/SearchBox.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

constexpr int kListMargin = 24;
// The gap between two neighbouring cards. The list is given half of it as spacing, which it keeps
// on both sides of a card, so layoutCards takes the whole of it off the viewport's width.
constexpr int kCardSpacing = 8;

} // namespace

// The controller is created before the body runs, because the widgets connect to it as they are
// made. A null history service is allowed: nothing is connected to it, the record list stays empty
// and the banner stays hidden.
HistoryBrowserView::HistoryBrowserView(HistoryService *historyService,
                                       AudioPlayerManager *audioPlayerService, QWidget *parent)
    : QWidget(parent)
    , m_history(historyService)
    , m_player(audioPlayerService)
    , m_controller(new HistoryBrowserController(this))
{
    setObjectName(QStringLiteral("HistoryBrowserView"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 16);
    header->setSpacing(10);
    auto *back = historyBackButton(QStringLiteral("Back"), this);
    connect(back, &QToolButton::clicked, this, &HistoryBrowserView::closeRequested);
    header->addWidget(back);
    auto *title = new QLabel(QStringLiteral("History"), this);
    title->setFont(QuenlaDesign::font(TextRole::title2, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    m_count = QuenlaDesign::textLabel({}, TextRole::caption, Foreground::tertiary, this);
    m_count->setObjectName(QStringLiteral("HistoryCount"));
    header->addWidget(m_count);
    m_clearAll = new QPushButton(QStringLiteral("Clear Speech History"), this);
    m_clearAll->setFlat(true);
    m_clearAll->setFont(QuenlaDesign::font(TextRole::caption));
    m_clearAll->setCursor(Qt::PointingHandCursor);
    m_clearAll->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                                  .arg(QuenlaDesign::Colors::error().name()));
    connect(m_clearAll, &QPushButton::clicked, this, &HistoryBrowserView::requestClearAll);
    header->addWidget(m_clearAll);
    page->addLayout(header);

    // The banner is a widget of its own rather than a bare layout, so that showBanner can hide the
    // icon, the text and their margins in one call.
    m_bannerRow = new QWidget(this);
    auto *bannerLayout = new QHBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(24, 0, 24, 12);
    bannerLayout->setSpacing(6);
    const QColor orange(QStringLiteral("#FF9500"));
    auto *bannerIcon = new QLabel(m_bannerRow);
    bannerIcon->setPixmap(
        QuenlaIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), orange).pixmap(14, 14));
    bannerLayout->addWidget(bannerIcon, 0, Qt::AlignTop);
    m_banner = new QLabel(m_bannerRow);
    m_banner->setObjectName(QStringLiteral("HistoryStorageBanner"));
    m_banner->setWordWrap(true);
    m_banner->setFont(QuenlaDesign::font(TextRole::callout));
    QPalette bannerPalette = m_banner->palette();
    bannerPalette.setColor(QPalette::WindowText, orange);
    m_banner->setPalette(bannerPalette);
    bannerLayout->addWidget(m_banner, 1);
    page->addWidget(m_bannerRow);

    auto *filters = new QVBoxLayout;
    filters->setContentsMargins(24, 0, 24, 12);
    filters->setSpacing(10);
    auto *searchBox = new SearchBox(QStringLiteral("HistorySearchField"),
                                    QStringLiteral("Search text, voice, or model..."),
                                    {.radius = 10,
                                     .margins = QMargins(10, 10, 10, 10),
                                     .spacing = 8,
                                     .glassSize = 14,
                                     .clearOnlyWithText = false,
                                     .keepsClearRoom = true},
                                    this);
    m_search = searchBox->field();
    m_search->setAccessibleName(QStringLiteral("Search speech history"));
    connect(m_search, &QLineEdit::textChanged, m_controller,
            &HistoryBrowserController::setSearchText);
    m_clearSearch = searchBox->clearButton();
    m_clearSearch->setAccessibleName(QStringLiteral("Clear history search"));
    m_clearSearch->setToolTip(QStringLiteral("Clear history search"));
    m_clearSearch->setCursor(Qt::ArrowCursor);
    // The click changes the controller, not the field. The field is emptied when searchTextChanged
    // comes back to showSearchText.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { setSearchText({}); });
    filters->addWidget(searchBox);

    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(8);
    m_chips = new HistoryModelChips(this);
    connect(m_chips, &HistoryModelChips::chipChosen, m_controller,
            &HistoryBrowserController::chooseChip);
    filterRow->addWidget(m_chips, 1);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("HistorySortPicker"));
    m_sort->setAccessibleName(QStringLiteral("Sort"));
    m_sort->setToolTip(QStringLiteral("Sort"));
    // An entry's index in the box equals its position in allHistorySortOrders(). The handler below
    // and showSortOrder both convert by that position, so no other entry may be put in between.
    for (HistorySortOrder order : allHistorySortOrders())
        m_sort->addItem(rawValue(order));
    m_sort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Connected after the entries are added: the first addItem moves the current index from -1 to
    // 0, and that must not reach the controller as a choice of the user. The range check also
    // drops the -1 of a box with no current entry.
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < int(allHistorySortOrders().size()))
            setSortOrder(allHistorySortOrders()[size_t(index)]);
    });
    filterRow->addWidget(m_sort);
    filters->addLayout(filterRow);
    page->addLayout(filters);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText,
                            QuenlaDesign::foreground(Foreground::quaternary, palette()));
    divider->setPalette(dividerPalette);
    page->addWidget(divider);

    m_body = new QStackedWidget(this);
    m_model = new HistoryListModel(this);
    m_delegate = new HistoryCardDelegate(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("HistoryCardList"));
    m_list->setAccessibleName(QStringLiteral("Speech history"));
    // The list rings the card that Return opens rather than the whole list.
    m_list->setProperty(FocusRing::kDrawsOwnFocusProperty, true);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(kCardSpacing / 2);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cards are laid out 50 at a time with the event loop running in between, so a long history
    // does not hold up the page until its last card is measured.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(50);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    // No card is ever selected. A click or Return opens one, and the current index alone marks the
    // card that the keyboard is on.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listPalette);
    m_list->viewport()->setAutoFillBackground(false);
    // The list spans the margin around the cards, less the spacing it keeps around each card.
    auto *listHolder = new QWidget(m_body);
    auto *listLayout = new QVBoxLayout(listHolder);
    // 24 - 8 / 2 = 20: with the 4 that the list keeps around each card, the cards start 24 from
    // the page's edge, in line with the header and filters. The bottom margin is 0, so cards
    // scroll right down to the edge of the page.
    const int outer = kListMargin - kCardSpacing / 2;
    listLayout->setContentsMargins(outer, outer, outer, 0);
    // This makes listHolder the list's parent, and listHolder is the page that the stack holds.
    // showList and shownState find that page as m_list->parentWidget(), so another widget put
    // between the two would break both.
    listLayout->addWidget(m_list);
    // Two filters, because the events arrive at two objects: the resize that matters for the cards
    // at the viewport, focus and keys at the list. The model and the delegate must exist by now,
    // since eventFilter uses them.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    QuenlaDesign::keepCurrentRowWithFocus(*m_list);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const GenerationRecord *record = m_model->recordAt(index))
            emit recordSelected(*record);
    });
    connect(m_list, &QListView::customContextMenuRequested, this,
            &HistoryBrowserView::showCardMenu);
    m_body->addWidget(listHolder);

    m_noResults = new EmptyStatePanel(
        QStringLiteral("magnifyingglass"), QStringLiteral("No Results"),
        QStringLiteral("No recordings match your search and model filter."), m_body);
    // The member is held as a plain QWidget, so the cast gets back the panel type created just
    // above.
    auto *clearFilters =
        static_cast<EmptyStatePanel *>(m_noResults)->addAction(QStringLiteral("Clear Filters"));
    connect(clearFilters, &QPushButton::clicked, m_controller,
            &HistoryBrowserController::clearFilters);
    m_body->addWidget(m_noResults);
    m_noHistory = new EmptyStatePanel(QStringLiteral("clock.arrow.circlepath"),
                                      QStringLiteral("No History Yet"),
                                      QStringLiteral("Generated audio will appear here."), m_body);
    m_body->addWidget(m_noHistory);
    page->addWidget(m_body, 1);

    connect(m_controller, &HistoryBrowserController::searchTextChanged, this,
            &HistoryBrowserView::showSearchText);
    connect(m_controller, &HistoryBrowserController::sortOrderChanged, this,
            &HistoryBrowserView::showSortOrder);
    connect(m_controller, &HistoryBrowserController::availableModelsChanged, this,
            &HistoryBrowserView::rebuildChips);
    connect(m_controller, &HistoryBrowserController::filterModelChanged, this,
            &HistoryBrowserView::showChipSelection);
    connect(m_controller, &HistoryBrowserController::shownRecordsChanged, this,
            &HistoryBrowserView::showList);
    if (m_history) {
        connect(m_history, &HistoryService::recordsChanged, this,
                &HistoryBrowserView::onRecordsChanged);
        connect(m_history, &HistoryService::lastPersistenceErrorChanged, this,
                &HistoryBrowserView::showBanner);
    }
    // The page is filled once by hand, so that it is right even if the controller has no change to
    // signal, as with an empty history. showList follows onRecordsChanged because it reads what
    // the controller made of those records.
    rebuildChips(m_controller->availableModels());
    onRecordsChanged();
    showList();
    showBanner();
}

void HistoryBrowserView::onRecordsChanged()
{
    // Gives the conditional below an empty list of the same type. m_history is a QPointer, so this
    // case also covers a service that was destroyed while the page lives on.
    static const std::vector<GenerationRecord> none;
    m_controller->setRecords(m_history ? m_history->records() : none);
}

void HistoryBrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. The search, filter and scroll position survive that; only a show made by the
    // program starts afresh.
    if (event->spontaneous())
        return;
    m_controller->reset();
    // With no current card, the next time the list gets the focus eventFilter starts again at the
    // first one.
    m_list->setCurrentIndex({});
    m_list->scrollToTop();
    // The user opened the browser to find a recording: what they type goes into the search.
    m_search->setFocus(Qt::OtherFocusReason);
}

void HistoryBrowserView::showSearchText(const QString &text)
{
    // While the user types, the field already holds this text and is left alone, since setText
    // would move the cursor to the end and drop the undo history. When the text does differ, the
    // blocker keeps textChanged from sending it to the controller a second time.
    if (m_search->text() != text) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(text);
    }
    m_clearSearch->setVisible(!text.isEmpty());
}

void HistoryBrowserView::showSortOrder(HistorySortOrder order)
{
    // The distance from the beginning is the box's index: the third order in the list gives 2.
    // After a choice in the box itself the index already matches and nothing is written; otherwise
    // the blocker keeps the change from returning to setSortOrder.
    const int index =
        int(std::find(allHistorySortOrders().begin(), allHistorySortOrders().end(), order) -
            allHistorySortOrders().begin());
    if (m_sort->currentIndex() != index) {
        const QSignalBlocker blocker(m_sort);
        m_sort->setCurrentIndex(index);
    }
}

void HistoryBrowserView::showChipSelection()
{
    m_chips->showChosen(m_controller->filterModel());
}

void HistoryBrowserView::showList()
{
    m_count->setText(m_controller->countText());
    // Goes by the controller's total rather than by the shown records, so a search without matches
    // does not take the button away.
    m_clearAll->setVisible(m_controller->totalCount() > 0);
    // Set here as well as in showSearchText, because the constructor calls only this method and
    // the button needs its first state.
    m_clearSearch->setVisible(!m_controller->searchText().isEmpty());
    switch (m_controller->body()) {
    case HistoryBrowserController::Body::cards:
        m_body->setCurrentWidget(m_list->parentWidget());
        break;
    case HistoryBrowserController::Body::noResults:
        m_body->setCurrentWidget(m_noResults);
        break;
    case HistoryBrowserController::Body::noHistory:
        m_body->setCurrentWidget(m_noHistory);
        break;
    }
    // When the ids and their order are unchanged, the model only reports changed data, and the
    // scroll position and current card stay. Any other list resets the model, which also clears
    // the current card.
    m_model->setRecords(m_controller->shownRecords());
}

void HistoryBrowserView::showBanner()
{
    const std::optional<QString> error =
        m_history ? m_history->lastPersistenceError() : std::optional<QString>();
    // Whether there is an error decides, not its text, so an error with an empty message still
    // shows the row. The label keeps its last text while the row is hidden, which is why
    // bannerText checks the row first.
    m_bannerRow->setVisible(error.has_value());
    if (error) {
        m_banner->setText(*error);
        m_banner->setAccessibleName(QStringLiteral("History storage error: ") + *error);
    }
}

void HistoryBrowserView::rebuildChips(const QStringList &models)
{
    m_chips->setModels(models, m_controller->filterModel());
}

QString HistoryBrowserView::countText() const
{
    return m_count->text();
}

QStringList HistoryBrowserView::chipLabels() const
{
    return m_chips->labels();
}

std::optional<QString> HistoryBrowserView::bannerText() const
{
    // isHidden() reads the row's own flag. isVisible() would also be false whenever the page
    // itself is not on screen. isClearAllButtonShown relies on the same difference.
    if (m_bannerRow->isHidden())
        return std::nullopt;
    return m_banner->text();
}

QString HistoryBrowserView::shownState() const
{
    if (m_body->currentWidget() == m_list->parentWidget())
        return QStringLiteral("cards");
    // The stack has three pages, so what is neither the cards nor "No Results" is the page for an
    // empty history.
    return m_body->currentWidget() == m_noResults ? QStringLiteral("noResults")
                                                  : QStringLiteral("noHistory");
}

const std::vector<GenerationRecord> &HistoryBrowserView::shownRecords() const
{
    return m_model->records();
}

bool HistoryBrowserView::isClearAllButtonShown() const
{
    return !m_clearAll->isHidden();
}

// Counts the service's records that generalRecords picks, not the ones on screen. With 40 of them
// and a search that shows 3, the message says 40.
QString HistoryBrowserView::clearAllMessage() const
{
    static const std::vector<GenerationRecord> none;
    const size_t count =
        HistoryBrowserFilter::generalRecords(m_history ? m_history->records() : none).size();
    return QStringLiteral("This permanently deletes all %1 speech recordings, including those "
                          "hidden by filters. Voice Design previews and saved voices are kept.")
        .arg(count);
}

void HistoryBrowserView::requestClearAll()
{
    auto *alert = new QuenlaAlert(QStringLiteral("Clear Speech History?"), clearAllMessage(), this);
    alert->setObjectName(QStringLiteral("ClearHistoryAlert"));
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    QPushButton *clear =
        alert->addButton(QStringLiteral("Clear All"), QuenlaAlert::Role::destructive);
    // Every button of the alert arrives here, so the clicked one is compared with the destructive
    // one. The service is checked at the click, not when the alert opens, because it may be gone
    // by then. The page itself follows through recordsChanged.
    connect(alert, &QuenlaAlert::buttonClicked, this, [this, clear](QAbstractButton *button) {
        if (button == clear && m_history)
            m_history->clearSpeechHistory();
    });
    m_openAlert = alert;
    alert->ask({});
}

void HistoryBrowserView::requestDelete(const GenerationRecord &record)
{
    // A copy, because the reference may point into the list model, whose records can be replaced
    // while the dialog is open. The delete below goes by id, so it does not depend on a row that
    // may have moved. It must run before the finished handler clears the copy.
    m_pendingDeleteRecord = record;
    auto *dialog = new QuenlaAlert(QStringLiteral("Delete this recording?"),
                                   QStringLiteral("The saved audio and its metadata will be "
                                                  "permanently removed."),
                                   this);
    dialog->setObjectName(QStringLiteral("DeleteRecordingDialog"));
    dialog->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    QPushButton *remove =
        dialog->addButton(QStringLiteral("Delete Recording"), QuenlaAlert::Role::destructive);
    connect(dialog, &QuenlaAlert::buttonClicked, this, [this, remove](QAbstractButton *button) {
        if (button == remove && m_pendingDeleteRecord && m_history)
            m_history->deleteRecords({m_pendingDeleteRecord->id});
    });
    // However the dialog closes, nothing is pending afterwards.
    connect(dialog, &QDialog::finished, this, [this] { m_pendingDeleteRecord.reset(); });
    m_openAlert = dialog;
    dialog->ask({});
}

void HistoryBrowserView::showCardMenu(const QPoint &position)
{
    // The position is in viewport coordinates, which is what indexAt and the mapToGlobal below
    // expect. Between or below the cards the index is invalid, recordAt returns null and no menu
    // opens.
    const GenerationRecord *record = m_model->recordAt(m_list->indexAt(position));
    if (!record)
        return;
    // The pointer is good only until the model's records change, which can happen while the menu
    // is open. Both actions therefore capture their own copy.
    const GenerationRecord chosen = *record;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this method. It deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Open in Editor")), &QAction::triggered, this,
            [this, chosen] { emit regenerateRequested(chosen); });
    QAction *remove =
        menu->addAction(QuenlaIcons::icon(QStringLiteral("trash")), QStringLiteral("Delete"));
    connect(remove, &QAction::triggered, this, [this, chosen] { requestDelete(chosen); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void HistoryBrowserView::layoutCards()
{
    // A list of one column stretches each card over the viewport, less the spacing.
    const int width = m_list->viewport()->width() - kCardSpacing;
    // A viewport 1000 wide gives cards of 992, with 4 free on either side. Zero or negative
    // widths, from a viewport without a real size yet, are ignored, and an unchanged width is
    // skipped because a new one makes the delegate measure every card again.
    if (width > 0 && width != m_delegate->cardWidth()) {
        m_delegate->setCardWidth(width);
        // Needed because the delegate does not announce its new width, and the list would keep the
        // card sizes it was given before.
        m_list->doItemsLayout();
    }
}

bool HistoryBrowserView::eventFilter(QObject *watched, QEvent *event)
{
    // Arriving by keyboard, the first card is the one Return opens.
    if (watched == m_list && event->type() == QEvent::FocusIn &&
        !m_list->currentIndex().isValid() && m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0, 0));
    // Return opens the card that has the keyboard focus, as a click would.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (const GenerationRecord *record = m_model->recordAt(m_list->currentIndex())) {
                emit recordSelected(*record);
                // The key is used up here, so the list does not act on it too. Without a current
                // card recordAt returns null and the key goes on to the list as usual.
                return true;
            }
        }
    }
    // The viewport already has its new size when this event is sent, so layoutCards reads the new
    // width. The event is still passed on, and the list does its own resizing.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        layoutCards();
    return QWidget::eventFilter(watched, event);
}

} // namespace quenla
