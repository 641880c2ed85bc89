#include "ui/voicelibrary/MyVoicesView.h"

#include "domain/SettingsService.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voicelibrary/DesignedVoiceDetailSheet.h"
#include "ui/voicelibrary/MyVoicesListModel.h"
#include "ui/voicelibrary/MyVoicesListView.h"
#include "ui/voicelibrary/MyVoicesRowDelegate.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace quenla {

namespace {

using namespace MyVoicesLibrary;
using QuenlaDesign::Foreground;
using Part = MyVoicesRowDelegate::Part;
using Item = MyVoicesListModel::Item;
using Kind = MyVoicesListModel::Kind;

QLabel *plainLabel(const QString &text, const QFont &font, Foreground level, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QuenlaDesign::foreground(level, parent->palette()));
    label->setPalette(palette);
    return label;
}

QLabel *symbol(const QString &name, Foreground level, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QuenlaIcons::pixmap(name, QuenlaDesign::foreground(level, parent->palette()),
                                         size, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A tool tip shown exactly as written: data texts such as names never read as markup.
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString capsuleStyle(const QColor &text, const QColor &fill, const QColor &border, int radius,
                     const QString &padding)
{
    return QStringLiteral("QToolButton { color: %1; background: %2; border: 0.5px solid %3; "
                          "border-radius: %4px; padding: %5; }")
        .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), border.name(QColor::HexArgb))
        .arg(radius)
        .arg(padding);
}

void defaultConfirm(QWidget *parent, const QString &title, const QString &message,
                    const QString &destructiveTitle, std::function<void(bool)> answer)
{
    auto *alert = new QuenlaAlert(title, message, parent);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    QPushButton *destroy = alert->addButton(destructiveTitle, QuenlaAlert::Role::destructive);
    alert->ask([destroy, answer](QAbstractButton *clicked) { answer(clicked == destroy); });
}

} // namespace

MyVoicesView::MyVoicesView(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    Q_ASSERT(m_inputs.previewService && m_inputs.settings);
    setObjectName(QStringLiteral("myVoicesView"));
    if (!m_inputs.confirm)
        m_inputs.confirm = defaultConfirm;
    build();
    connect(m_inputs.settings, &SettingsService::settingsChanged, this, &MyVoicesView::apply);
    VoicePreviewService *preview = m_inputs.previewService;
    // A failure note changes a row's height; the other states only its look.
    connect(preview, &VoicePreviewService::failedVoiceIDChanged, this, &MyVoicesView::apply);
    connect(preview, &VoicePreviewService::errorMessageChanged, this, &MyVoicesView::apply);
    auto *spinner = new QTimer(this);
    spinner->setInterval(50);
    connect(spinner, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(preview, &VoicePreviewService::stateChanged, this, [this, preview, spinner] {
        m_list->viewport()->update();
        if (preview->isLoading())
            spinner->start();
        else
            spinner->stop();
    });
    apply();
}

MyVoicesView::~MyVoicesView() = default;

ToastManager &MyVoicesView::toasts() const
{
    return m_inputs.toasts ? *m_inputs.toasts : ToastManager::shared();
}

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

    auto *toolbar = new QWidget(m_library);
    toolbar->setObjectName(QStringLiteral("myVoicesToolbar"));
    auto *rows = new QVBoxLayout(toolbar);
    rows->setContentsMargins(24, 14, 24, 10);
    rows->setSpacing(10);
    const QPalette &palette = this->palette();
    const QColor quaternaryHalf =
        QuenlaDesign::withOpacity(QuenlaDesign::foreground(Foreground::quaternary, palette), 0.5);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
    const QColor accent = palette.color(QPalette::Highlight);

    // Row 1: search and sort.
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *searchBox = new QFrame(toolbar);
    searchBox->setObjectName(QStringLiteral("myVoicesSearchBox"));
    searchBox->setStyleSheet(QStringLiteral("QFrame#myVoicesSearchBox { background: %1; "
                                            "border-radius: 8px; }")
                                 .arg(quaternaryHalf.name(QColor::HexArgb)));
    auto *search = new QHBoxLayout(searchBox);
    search->setContentsMargins(10, 6, 10, 6);
    search->setSpacing(6);
    search->addWidget(
        symbol(QStringLiteral("magnifyingglass"), Foreground::secondary, 12, searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("myVoicesSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search voices by name, tag, or description"));
    m_search->setAccessibleName(QStringLiteral("Search saved voices"));
    m_search->setFont(QuenlaDesign::systemFont(13));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_search->setMinimumWidth(260);
    search->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchBox);
    m_clearSearch->setObjectName(QStringLiteral("myVoicesClearSearch"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setIcon(
        QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                          QuenlaDesign::foreground(Foreground::tertiary, palette)));
    m_clearSearch->setIconSize(QSize(12, 12));
    m_clearSearch->setAccessibleName(QStringLiteral("Clear voice search"));
    search->addWidget(m_clearSearch);
    first->addWidget(searchBox, 3);
    first->addSpacing(8);
    first->addStretch(1);
    m_sort = new QToolButton(toolbar);
    m_sort->setObjectName(QStringLiteral("myVoicesSort"));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    m_sort->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sort->setIcon(QuenlaIcons::icon(QStringLiteral("arrow.up.arrow.down"), secondary));
    m_sort->setIconSize(QSize(10, 10));
    m_sort->setFont(QuenlaDesign::systemFont(12));
    m_sort->setStyleSheet(
        capsuleStyle(secondary, quaternaryHalf, Qt::transparent, 8, QStringLiteral("6px 10px")) +
        QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *sortMenu = new QMenu(m_sort);
    for (SortOrder order : kAllSortOrders) {
        QAction *action = sortMenu->addAction(title(order));
        action->setCheckable(true);
        action->setData(rawValue(order));
        connect(action, &QAction::triggered, this, [this, order] {
            MyVoicesLibrary::Filters filters = m_filters;
            filters.sortOrder = order;
            setFilters(filters);
        });
    }
    m_sort->setMenu(sortMenu);
    first->addWidget(m_sort);
    rows->addLayout(first);

    // Row 2: kind, genders, count.
    auto *second = new QHBoxLayout;
    second->setSpacing(10);
    auto *segments = new QFrame(toolbar);
    segments->setObjectName(QStringLiteral("myVoicesKinds"));
    segments->setStyleSheet(
        QStringLiteral("QFrame#myVoicesKinds { background: %1; border-radius: 8px; }")
            .arg(quaternaryHalf.name(QColor::HexArgb)));
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(2);
    for (VoiceKindFilter kind : kAllKindFilters) {
        auto *segment = new QToolButton(segments);
        segment->setObjectName(QStringLiteral("myVoicesKind_") + rawValue(kind));
        segment->setText(displayName(kind));
        segment->setCheckable(true);
        // Wide enough for the semibold look of the selected segment.
        segment->setMinimumWidth(QFontMetrics(QuenlaDesign::systemFont(11, QFont::DemiBold))
                                     .horizontalAdvance(displayName(kind)) +
                                 24);
        connect(segment, &QToolButton::clicked, this, [this, kind] {
            MyVoicesLibrary::Filters filters = m_filters;
            filters.selectedKind = kind;
            setFilters(filters);
        });
        m_kinds[int(kind)] = segment;
        segmentRow->addWidget(segment);
    }
    second->addWidget(segments);
    // The hairline of every other separator; a sunken frame line draws in the palette's
    // shadow colour, which is black.
    m_genderDivider = QuenlaDesign::divider(toolbar, Qt::Vertical);
    m_genderDivider->setFixedHeight(14);
    second->addWidget(m_genderDivider);
    m_genderBox = new QWidget(toolbar);
    auto *chips = new QHBoxLayout(m_genderBox);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(4);
    second->addWidget(m_genderBox);
    second->addStretch(1);
    m_count = plainLabel(QString(), QuenlaDesign::systemFont(10), Foreground::tertiary, toolbar);
    m_count->setObjectName(QStringLiteral("myVoicesCount"));
    QFont countFont = m_count->font();
    countFont.setStyleHint(QFont::Monospace);
    m_count->setFont(countFont);
    second->addWidget(m_count);
    rows->addLayout(second);
    library->addWidget(toolbar);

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
    auto *delegate = new MyVoicesRowDelegate(m_inputs.previewService, m_list);
    m_list->setItemDelegate(delegate);
    m_model->setAvatarAction(
        [delegate](const QModelIndex &index) { return delegate->avatarAction(index); });
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(false);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->installEventFilter(this);
    list->setRowParts(rowParts());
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
        connect(clear, &QPushButton::clicked, this, [this] {
            MyVoicesLibrary::Filters filters = m_filters;
            filters.searchText.clear();
            filters.selectedGender.reset();
            filters.selectedKind = VoiceKindFilter::all;
            setFilters(filters);
        });
        layout->addWidget(clear, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_body->addWidget(m_filteredEmpty);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_filters.searchText)
            return;
        MyVoicesLibrary::Filters filters = m_filters;
        filters.searchText = text;
        setFilters(filters);
    });
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });
    Q_UNUSED(accent)
}

QToolButton *MyVoicesView::kindButton(VoiceKindFilter kind) const
{
    return m_kinds[int(kind)];
}

std::vector<QToolButton *> MyVoicesView::genderChips() const
{
    return m_genderChips;
}

void MyVoicesView::setFilters(const MyVoicesLibrary::Filters &filters)
{
    if (filters == m_filters)
        return;
    m_filters = filters;
    if (m_search->text() != m_filters.searchText)
        m_search->setText(m_filters.searchText);
    apply();
}

void MyVoicesView::refresh()
{
    apply();
}

void MyVoicesView::setActiveReferenceProfileID(std::optional<QUuid> id)
{
    if (m_inputs.activeReferenceProfileID == id)
        return;
    m_inputs.activeReferenceProfileID = id;
    apply();
}

void MyVoicesView::apply()
{
    const std::vector<ReferenceVoiceProfile> profiles = m_inputs.referenceProfiles
                                                            ? m_inputs.referenceProfiles()
                                                            : std::vector<ReferenceVoiceProfile>{};
    m_contents = evaluate(profiles, m_inputs.settings->settings().savedDesignedVoices, m_filters);
    const int scroll = m_list->verticalScrollBar()->value();
    m_model->setContents(m_contents, m_inputs.activeReferenceProfileID, m_inputs.audioURL);
    m_list->verticalScrollBar()->setValue(scroll);
    m_pages->setCurrentWidget(m_contents.librarySize == 0 ? m_emptyState : m_library);
    const bool anySection = m_contents.showDesignedSection || m_contents.showClonedSection;
    m_body->setCurrentWidget(anySection ? static_cast<QWidget *>(m_list) : m_filteredEmpty);
    m_noResults->setText(noResultsTitle(m_filters.selectedKind));
    refreshToolbar();
}

void MyVoicesView::rebuildGenderChips()
{
    for (QToolButton *chip : m_genderChips)
        chip->deleteLater();
    m_genderChips.clear();
    auto *layout = static_cast<QHBoxLayout *>(m_genderBox->layout());
    std::vector<std::optional<SpeechVoiceGender>> options{std::nullopt};
    for (SpeechVoiceGender gender : m_contents.availableGenders)
        options.emplace_back(gender);
    for (const std::optional<SpeechVoiceGender> &option : options) {
        auto *chip = new QToolButton(m_genderBox);
        chip->setObjectName(option ? QStringLiteral("myVoicesGender_") + rawValue(*option)
                                   : QStringLiteral("myVoicesGender_any"));
        chip->setText(option ? genderTitle(*option) : QStringLiteral("Any"));
        connect(chip, &QToolButton::clicked, this, [this, option] {
            MyVoicesLibrary::Filters filters = m_filters;
            // The selected chip turns the filter off again.
            filters.selectedGender =
                option && m_filters.selectedGender != option ? option : std::nullopt;
            setFilters(filters);
        });
        layout->addWidget(chip);
        m_genderChips.push_back(chip);
    }
}

void MyVoicesView::refreshToolbar()
{
    const QPalette &palette = this->palette();
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
    const QColor primary = QuenlaDesign::foreground(Foreground::primary, palette);
    const QColor quaternary = QuenlaDesign::foreground(Foreground::quaternary, palette);
    // Blanks count: the clear button shows for any text.
    m_clearSearch->setVisible(!m_filters.searchText.isEmpty());
    m_sort->setText(title(m_filters.sortOrder));
    for (QAction *action : m_sort->menu()->actions())
        action->setChecked(action->data().toString() == rawValue(m_filters.sortOrder));
    for (VoiceKindFilter kind : kAllKindFilters) {
        QToolButton *segment = m_kinds[int(kind)];
        const bool selected = m_filters.selectedKind == kind;
        segment->setChecked(selected);
        segment->setFont(QuenlaDesign::systemFont(11, selected ? QFont::DemiBold : QFont::Normal));
        segment->setAccessibleDescription(selected ? QStringLiteral("Selected")
                                                   : QStringLiteral("Not selected"));
        segment->setStyleSheet(
            capsuleStyle(selected ? primary : secondary,
                         selected ? palette.color(QPalette::Base) : QColor(Qt::transparent),
                         Qt::transparent, 6, QStringLiteral("4px 10px")));
    }
    const bool chipsShown = !m_contents.availableGenders.empty();
    m_genderDivider->setVisible(chipsShown);
    m_genderBox->setVisible(chipsShown);
    bool sameGenders = m_genderChips.size() == m_contents.availableGenders.size() + 1;
    for (size_t i = 0; sameGenders && i < m_contents.availableGenders.size(); ++i)
        sameGenders = m_genderChips[i + 1]->text() == genderTitle(m_contents.availableGenders[i]);
    if (!sameGenders)
        rebuildGenderChips();
    for (size_t i = 0; i < m_genderChips.size(); ++i) {
        const std::optional<SpeechVoiceGender> gender =
            i == 0 ? std::nullopt : std::optional(m_contents.availableGenders[i - 1]);
        const bool selected = m_filters.selectedGender == gender;
        QToolButton *chip = m_genderChips[i];
        chip->setFont(QuenlaDesign::systemFont(11, selected ? QFont::DemiBold : QFont::Normal));
        chip->setAccessibleDescription(selected ? QStringLiteral("Selected")
                                                : QStringLiteral("Not selected"));
        chip->setStyleSheet(capsuleStyle(
            selected ? accent : secondary,
            selected ? QuenlaDesign::withOpacity(accent, 0.15) : QColor(Qt::transparent),
            selected ? QuenlaDesign::withOpacity(accent, 0.3) : quaternary, 10,
            QStringLiteral("3px 9px")));
    }
    m_count->setText(countText(m_contents.visibleVoiceCount, m_contents.librarySize));
}

bool MyVoicesView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    auto *delegate = static_cast<MyVoicesRowDelegate *>(m_list->itemDelegate());
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint position = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(position);
        if (!index.isValid())
            break;
        const Item &item = m_model->item(index.row());
        switch (delegate->hitTest(m_list->visualRect(index), index, position)) {
        case Part::avatar:
            togglePreview(item.profile);
            return true;
        case Part::use:
            if (!item.selected && item.audioPath)
                useSample(item.profile);
            return true;
        case Part::details:
            showDesignedVoiceDetail(item.legacy);
            return true;
        case Part::menu:
            showRowMenu(index.row(), m_list->viewport()->mapToGlobal(position));
            return true;
        case Part::none:
        case Part::note:
            break;
        }
        break;
    }
    case QEvent::ContextMenu: {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = m_list->indexAt(menu->pos());
        // Only sample rows have a context menu.
        if (index.isValid() && m_model->item(index.row()).kind == Kind::sample) {
            showRowMenu(index.row(), menu->globalPos());
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_list->indexAt(help->pos());
        const QString text = index.isValid()
                                 ? delegate->toolTip(m_list->visualRect(index), index, help->pos())
                                 : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(text), m_list->viewport());
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

MyVoicesListView::RowParts MyVoicesView::rowParts()
{
    MyVoicesListView::RowParts parts;
    parts.parts = [this](int row) -> std::vector<Part> {
        switch (m_model->item(row).kind) {
        case Kind::sample:
            return {Part::avatar, Part::use, Part::menu};
        case Kind::legacy:
            return {Part::details, Part::menu};
        case Kind::header:
            break;
        }
        return {};
    };
    parts.name = [this](int row, Part part) -> QString {
        const Item &item = m_model->item(row);
        const QString name = m_model->data(m_model->index(row), Qt::DisplayRole).toString();
        switch (part) {
        case Part::avatar: {
            const QString id = previewIdentifier(item.profile);
            VoicePreviewService *preview = m_inputs.previewService;
            if (preview->currentlyPlayingVoiceId() == id && preview->isLoading())
                return QStringLiteral("Cancel loading ") + name;
            if (preview->currentlyPlayingVoiceId() == id && preview->isPlaying())
                return QStringLiteral("Stop preview of ") + name;
            return QStringLiteral("Preview ") + name;
        }
        case Part::use:
            return item.selected ? QStringLiteral("Selected") : QStringLiteral("Use ") + name;
        case Part::details:
            return QStringLiteral("Details");
        case Part::menu:
            return QStringLiteral("Actions for ") + name;
        case Part::none:
        case Part::note:
            break;
        }
        return {};
    };
    parts.enabled = [this](int row, Part part) {
        const Item &item = m_model->item(row);
        switch (part) {
        case Part::avatar:
            return item.audioPath.has_value();
        case Part::use:
            return !item.selected && item.audioPath.has_value();
        case Part::details:
        case Part::menu:
            return true;
        case Part::none:
        case Part::note:
            break;
        }
        return false;
    };
    parts.press = [this](int row, Part part) {
        // A copy: what the press does may rebuild the list.
        const Item item = m_model->item(row);
        switch (part) {
        case Part::avatar:
            togglePreview(item.profile);
            break;
        case Part::use:
            if (!item.selected && item.audioPath)
                useSample(item.profile);
            break;
        case Part::details:
            showDesignedVoiceDetail(item.legacy);
            break;
        case Part::menu: {
            const QRect rect = static_cast<MyVoicesListView *>(m_list)->partRect(row, Part::menu);
            showRowMenu(row, m_list->viewport()->mapToGlobal(rect.bottomLeft()));
            break;
        }
        case Part::none:
        case Part::note:
            break;
        }
    };
    parts.openMenu = [this](int row, const QPoint &position) { showRowMenu(row, position); };
    return parts;
}

void MyVoicesView::togglePreview(const ReferenceVoiceProfile &profile)
{
    const std::optional<QString> path =
        m_inputs.audioURL ? m_inputs.audioURL(profile) : std::nullopt;
    if (!path)
        return;
    const QString id = previewIdentifier(profile);
    if (m_inputs.previewService->isActive(id))
        m_inputs.previewService->stop();
    else
        m_inputs.previewService->play(*path, id, 12);
}

void MyVoicesView::useSample(const ReferenceVoiceProfile &profile)
{
    m_inputs.previewService->stop();
    if (m_inputs.onSelectVoice)
        m_inputs.onSelectVoice(profile);
}

void MyVoicesView::showRowMenu(int row, const QPoint &globalPosition)
{
    const Item item = m_model->item(row);
    QMenu menu(this);
    QPointer<MyVoicesView> self(this);
    if (item.kind == Kind::sample) {
        const QString id = previewIdentifier(item.profile);
        VoicePreviewService *preview = m_inputs.previewService;
        const bool current = preview->currentlyPlayingVoiceId() == id;
        QAction *use = menu.addAction(item.selected ? QStringLiteral("Selected")
                                                    : QStringLiteral("Use voice"));
        use->setEnabled(!item.selected && item.audioPath.has_value());
        connect(use, &QAction::triggered, this, [this, item] { useSample(item.profile); });
        QAction *previewAction =
            menu.addAction(current && preview->isLoading()   ? QStringLiteral("Cancel preview")
                           : current && preview->isPlaying() ? QStringLiteral("Stop preview")
                                                             : QStringLiteral("Preview"));
        previewAction->setEnabled(item.audioPath.has_value());
        connect(previewAction, &QAction::triggered, this,
                [this, item] { togglePreview(item.profile); });
        QAction *edit = menu.addAction(QStringLiteral("Edit"));
        connect(edit, &QAction::triggered, this, [this, item] {
            if (m_inputs.onEditVoice)
                m_inputs.onEditVoice(item.profile);
        });
        menu.addSeparator();
        QAction *remove = menu.addAction(QStringLiteral("Delete"));
        connect(remove, &QAction::triggered, this,
                [this, item] { requestSampleDelete(item.profile); });
    } else if (item.kind == Kind::legacy) {
        if (m_inputs.onRemixDesignedVoice) {
            QAction *remix = menu.addAction(QStringLiteral("Remix"));
            connect(remix, &QAction::triggered, this,
                    [this, item] { m_inputs.onRemixDesignedVoice(item.legacy); });
        }
        if (m_inputs.onSelectDesignedVoice) {
            QAction *use = menu.addAction(QStringLiteral("Use (legacy)"));
            connect(use, &QAction::triggered, this,
                    [this, item] { m_inputs.onSelectDesignedVoice(item.legacy); });
        }
        menu.addSeparator();
        QAction *remove = menu.addAction(QStringLiteral("Delete"));
        connect(remove, &QAction::triggered, this,
                [this, item] { requestLegacyDelete(item.legacy); });
    } else {
        return;
    }
    menu.exec(globalPosition);
}

void MyVoicesView::confirm(const QString &title, const QString &message,
                           const QString &destructiveTitle, std::function<void(bool)> answer)
{
    QWidget *parent = m_detailSheet ? static_cast<QWidget *>(m_detailSheet) : this;
    m_inputs.confirm(parent, title, message, destructiveTitle, std::move(answer));
}

void MyVoicesView::requestSampleDelete(const ReferenceVoiceProfile &profile)
{
    QPointer<MyVoicesView> self(this);
    confirm(QStringLiteral("Delete ") + rowDisplayName(profile) + QStringLiteral("?"),
            QStringLiteral("The voice profile and its source audio will be permanently removed."),
            QStringLiteral("Delete Voice"), [self, profile](bool confirmed) {
                if (!self || !confirmed)
                    return;
                // A deleted sample is never left playing.
                if (self->m_inputs.previewService->isActive(previewIdentifier(profile)))
                    self->m_inputs.previewService->stop();
                if (self->m_inputs.onDeleteVoice)
                    self->m_inputs.onDeleteVoice(profile);
            });
}

void MyVoicesView::requestLegacyDelete(const SavedDesignedVoice &voice)
{
    m_legacyVoiceToDelete = voice;
    // Over the detail sheet the dialog names the prompt; over the page it asks in general.
    const QString title = m_designedVoiceDetail
                              ? QStringLiteral("Delete ") + voice.name + QStringLiteral("?")
                              : QStringLiteral("Delete saved voice prompt?");
    QPointer<MyVoicesView> self(this);
    confirm(title,
            QStringLiteral("The saved prompt cannot be restored. Already generated audio is not "
                           "affected."),
            QStringLiteral("Delete Saved Prompt"), [self](bool confirmed) {
                if (!self)
                    return;
                const std::optional<SavedDesignedVoice> target = self->m_legacyVoiceToDelete;
                self->m_legacyVoiceToDelete.reset();
                if (!confirmed || !target)
                    return;
                if (deleteLegacyVoice(*self->m_inputs.settings, *target, self->toasts()) &&
                    self->m_designedVoiceDetail && self->m_designedVoiceDetail->id == target->id)
                    self->closeDetailSheet();
            });
}

void MyVoicesView::showDesignedVoiceDetail(const SavedDesignedVoice &voice)
{
    closeDetailSheet();
    m_designedVoiceDetail = voice;
    QPointer<MyVoicesView> self(this);
    DesignedVoiceDetailSheet::Actions actions;
    actions.close = [self] {
        if (self)
            self->closeDetailSheet();
    };
    actions.requestDelete = [self, voice] {
        if (self)
            self->requestLegacyDelete(voice);
    };
    if (m_inputs.onRemixDesignedVoice)
        actions.remix = [self, voice] {
            if (!self)
                return;
            self->closeDetailSheet();
            self->m_inputs.onRemixDesignedVoice(voice);
        };
    if (m_inputs.onSelectDesignedVoice)
        actions.use = [self, voice] {
            if (!self)
                return;
            self->closeDetailSheet();
            self->m_inputs.onSelectDesignedVoice(voice);
        };
    m_detailSheet = new DesignedVoiceDetailSheet(voice, std::move(actions), window());
    m_detailSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_detailSheet->open();
}

void MyVoicesView::closeDetailSheet()
{
    m_designedVoiceDetail.reset();
    if (DesignedVoiceDetailSheet *sheet = m_detailSheet) {
        m_detailSheet = nullptr;
        sheet->done(QDialog::Rejected);
        sheet->close();
    }
}

void MyVoicesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the page ends a preview of the library's own samples, and only of those.
    VoicePreviewService *preview = m_inputs.previewService;
    const std::optional<QString> &current = preview->currentlyPlayingVoiceId();
    if (!current || !(preview->isPlaying() || preview->isLoading()))
        return;
    const std::vector<ReferenceVoiceProfile> profiles = m_inputs.referenceProfiles
                                                            ? m_inputs.referenceProfiles()
                                                            : std::vector<ReferenceVoiceProfile>{};
    for (const ReferenceVoiceProfile &profile : profiles) {
        if (profile.origin == ReferenceVoiceProfile::Origin::imported &&
            previewIdentifier(profile) == *current) {
            preview->stop();
            return;
        }
    }
}

} // namespace quenla
