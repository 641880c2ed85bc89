#include "ui/voicepicker/CommunityVoicesTab.h"

#include "ui/community/CommunityAvatars.h"
#include "ui/community/CommunityControls.h"
#include "ui/community/CommunitySpinner.h"
#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <ranges>
#include <utility>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

constexpr int kInset = 24;
constexpr int kAvatar = 44;
constexpr int kGap = 12;
constexpr int kStar = 24;

struct RowFacts {
    bool hasSample = false;
    bool downloadingThis = false;
    bool selected = false;
    bool previewing = false;
    bool favorite = false;
    bool useEnabled = false;
};

struct RowParts : CommunityVoiceArt::TargetAreas {
    QRect text;
};

QFont useFont()
{
    return QuenlaDesign::systemFont(12, QFont::Medium);
}

QString useLabel(const RowFacts &facts)
{
    if (facts.selected)
        return QStringLiteral("Selected");
    return facts.hasSample ? QStringLiteral("Use") : QStringLiteral("No sample");
}

RowParts rowParts(const QRect &rect, const RowFacts &facts)
{
    RowParts parts;
    const int mid = rect.center().y();
    parts.avatar = QRect(rect.left() + kInset, mid - kAvatar / 2, kAvatar, kAvatar);
    const QFontMetrics metrics(useFont());
    const int width =
        facts.downloadingThis ? 60 : 14 + 12 + 4 + metrics.horizontalAdvance(useLabel(facts)) + 14;
    const int height = metrics.height() + 14;
    parts.use = QRect(rect.right() - kInset - width + 1, mid - height / 2, width, height);
    parts.star = QRect(parts.use.left() - kGap - kStar, mid - kStar / 2, kStar, kStar);
    const int left = parts.avatar.right() + 1 + kGap;
    parts.text = QRect(left, rect.top() + 10, parts.star.left() - kGap - left, rect.height() - 20);
    return parts;
}

} // namespace

// The rows of the tab: the displayed voices, drawn by the delegate below.
class CommunityVoicesTab::Rows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    std::vector<CommunityVoice> voices;

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(voices.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(voices.size()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return voices[size_t(index.row())].name;
        return {};
    }
    // The rows become `next`. Rows that came (a page appended, the favourites switch turned
    // off) or went (the switch turned on, a star taken away) reach the view as insertions and
    // removals of just those rows, so that the list keeps its place and the rows it laid out;
    // only a list that changed otherwise (a new search, another order) is reset. The rows that
    // stay are redrawn, since their look (selection, preview, star) may have changed.
    void replace(std::vector<CommunityVoice> next)
    {
        if (next.size() < voices.size() && isWithin(next, voices)) {
            const std::vector<std::pair<int, int>> gone = runsMissing(next, voices);
            // From the last run back, so that the earlier runs keep their rows.
            for (const auto &[first, last] : gone | std::views::reverse) {
                beginRemoveRows({}, first, last);
                voices.erase(voices.begin() + first, voices.begin() + last + 1);
                endRemoveRows();
            }
        } else if (next.size() > voices.size() && isWithin(voices, next)) {
            for (const auto &[first, last] : runsMissing(voices, next)) {
                beginInsertRows({}, first, last);
                voices.insert(voices.begin() + first, next.begin() + first,
                              next.begin() + last + 1);
                endInsertRows();
            }
        } else if (!std::ranges::equal(next, voices, sameVoice)) {
            beginResetModel();
            voices = std::move(next);
            endResetModel();
            return;
        }
        voices = std::move(next);
        if (!voices.empty())
            emit dataChanged(index(0), index(int(voices.size()) - 1));
    }

private:
    static bool sameVoice(const CommunityVoice &a, const CommunityVoice &b)
    {
        return a.modelId == b.modelId;
    }
    // Whether `part` is `whole` with some rows left out, in the same order.
    static bool isWithin(const std::vector<CommunityVoice> &part,
                         const std::vector<CommunityVoice> &whole)
    {
        size_t kept = 0;
        for (const CommunityVoice &voice : whole) {
            if (kept < part.size() && sameVoice(part[kept], voice))
                ++kept;
        }
        return kept == part.size();
    }
    // The rows of `whole` that `part` leaves out, as runs of first and last row, in order.
    static std::vector<std::pair<int, int>> runsMissing(const std::vector<CommunityVoice> &part,
                                                        const std::vector<CommunityVoice> &whole)
    {
        std::vector<std::pair<int, int>> runs;
        size_t kept = 0;
        for (size_t row = 0; row < whole.size(); ++row) {
            if (kept < part.size() && sameVoice(part[kept], whole[row])) {
                ++kept;
            } else if (!runs.empty() && runs.back().second == int(row) - 1) {
                runs.back().second = int(row);
            } else {
                runs.emplace_back(int(row), int(row));
            }
        }
        return runs;
    }
};

namespace {

class CommunityRowDelegate : public QStyledItemDelegate {
public:
    CommunityRowDelegate(std::function<RowFacts(const CommunityVoice &)> facts,
                         std::function<const CommunityVoice &(int)> voice,
                         CommunityAvatars *avatars, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_facts(std::move(facts))
        , m_voice(std::move(voice))
        , m_avatars(avatars)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const int text = QFontMetrics(QuenlaDesign::systemFont(14, QFont::DemiBold)).height() + 3 +
                         QFontMetrics(QuenlaDesign::systemFont(12)).height() + 3 +
                         QFontMetrics(QuenlaDesign::systemFont(10, QFont::Medium)).height() + 4;
        return QSize(option.rect.width(), std::max(kAvatar, text) + 20);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const CommunityVoice &voice = m_voice(index.row());
        const RowFacts facts = m_facts(voice);
        QPalette palette = option.palette;
        palette.setCurrentColorGroup(QPalette::Active);
        const RowParts parts = rowParts(option.rect, facts);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The divider under the row starts past the avatar.
        painter->setPen(QPen(QuenlaDesign::withOpacity(
                                 QuenlaDesign::foreground(Foreground::quaternary, palette), 0.6),
                             1));
        painter->drawLine(QPointF(option.rect.left() + 76, option.rect.bottom() + 0.5),
                          QPointF(option.rect.right(), option.rect.bottom() + 0.5));

        CommunityVoiceArt::AvatarLook look;
        look.hasSample = facts.hasSample;
        look.playing = facts.previewing;
        look.placeholderGlyph = 16;
        look.indicatorGlyph = 14;
        const CommunityAvatars::State state =
            m_avatars ? m_avatars->state(voice) : CommunityAvatars::State::none;
        if (state == CommunityAvatars::State::loaded)
            look.picture = m_avatars->picture(voice.modelId);
        CommunityVoiceArt::paintAvatar(*painter, parts.avatar, look, palette);

        // Text block: name · author; description; badges, tags and counts.
        const QRect text = parts.text;
        int y = text.top();
        const QFont nameFont = QuenlaDesign::systemFont(14, QFont::DemiBold);
        const QFont authorFont = QuenlaDesign::systemFont(13);
        const QFontMetrics nameMetrics(nameFont);
        painter->setFont(nameFont);
        painter->setPen(QuenlaDesign::foreground(Foreground::primary, palette));
        const QString name =
            nameMetrics.elidedText(voice.name, Qt::ElideRight, std::max(0, text.width() / 2));
        painter->drawText(QRect(text.left(), y, text.width(), nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        int x = text.left() + nameMetrics.horizontalAdvance(name) + 6;
        painter->setPen(QuenlaDesign::foreground(Foreground::tertiary, palette));
        painter->drawText(QRect(x, y, 10, nameMetrics.height()), Qt::AlignVCenter,
                          QStringLiteral("\u00B7"));
        x += QFontMetrics(authorFont).horizontalAdvance(QStringLiteral("\u00B7")) + 6;
        painter->setFont(authorFont);
        painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
        painter->drawText(
            QRect(x, y, std::max(0, text.right() - x), nameMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(authorFont)
                .elidedText(voice.author, Qt::ElideRight, std::max(0, text.right() - x)));
        y += nameMetrics.height() + 3;
        const QFont descriptionFont = QuenlaDesign::systemFont(12);
        const QFontMetrics descriptionMetrics(descriptionFont);
        painter->setFont(descriptionFont);
        painter->setPen(QuenlaDesign::foreground(Foreground::tertiary, palette));
        painter->drawText(
            QRect(text.left(), y, text.width(), descriptionMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            descriptionMetrics.elidedText(voice.description, Qt::ElideRight, text.width()));
        y += descriptionMetrics.height() + 3;

        const QFont badgeFont = QuenlaDesign::systemFont(10, QFont::DemiBold);
        const QFont chipFont = QuenlaDesign::systemFont(10, QFont::Medium);
        const QFont countFont = QuenlaDesign::systemFont(10);
        const QColor quaternary = QuenlaDesign::foreground(Foreground::quaternary, palette);
        const QColor accent = palette.color(QPalette::Highlight);
        qreal cx = text.left();
        // The counts sit at the right end of the line; the chips stop short of them.
        const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
        const QFontMetrics countMetrics(countFont);
        const QString usage = voice.formattedUsage();
        const QString likes = voice.formattedLikes();
        const int countsWidth = 12 + countMetrics.horizontalAdvance(usage) + 6 + 12 +
                                countMetrics.horizontalAdvance(likes);
        const int countsLeft = text.right() - countsWidth;
        auto chip = [&](const QString &label, const QFont &font, const QColor &color,
                        const QColor &fill) {
            if (cx + CommunityVoiceArt::chipWidth(label, font) > countsLeft - 6)
                return;
            cx += CommunityVoiceArt::paintChip(*painter, QPointF(cx, y), label, font, color, fill,
                                               4) +
                  6;
        };
        if (facts.selected)
            chip(QStringLiteral("Temporary"), badgeFont, accent,
                 QuenlaDesign::withOpacity(accent, 0.12));
        if (!facts.hasSample)
            chip(QStringLiteral("No sample"), badgeFont, secondary, quaternary);
        for (int i = 0; i < std::min<qsizetype>(3, voice.tags.size()); ++i)
            chip(voice.tags[i], chipFont, QuenlaDesign::foreground(Foreground::primary, palette),
                 quaternary);
        if (voice.tags.size() > 3) {
            painter->setFont(countFont);
            painter->setPen(QuenlaDesign::foreground(Foreground::tertiary, palette));
            painter->drawText(QRectF(cx, y, 40, countMetrics.height() + 4), Qt::AlignVCenter,
                              QStringLiteral("+%1").arg(voice.tags.size() - 3));
        }
        int kx = countsLeft;
        const qreal ratio = painter->device()->devicePixelRatioF();
        for (const auto &[symbol, value] : {std::pair{QStringLiteral("bolt.fill"), usage},
                                            std::pair{QStringLiteral("heart"), likes}}) {
            painter->drawPixmap(QPointF(kx, y + (countMetrics.height() + 4 - 10) / 2.0),
                                QuenlaIcons::pixmap(symbol, secondary, 10, ratio));
            kx += 12;
            painter->setFont(countFont);
            painter->setPen(secondary);
            painter->drawText(
                QRect(kx, y, countMetrics.horizontalAdvance(value) + 1, countMetrics.height() + 4),
                Qt::AlignVCenter, value);
            kx += countMetrics.horizontalAdvance(value) + 6;
        }

        CommunityVoiceArt::paintStar(*painter, parts.star, facts.favorite, palette);

        // The Use button.
        painter->save();
        if (!facts.useEnabled && !facts.downloadingThis)
            painter->setOpacity(0.5);
        if (facts.downloadingThis) {
            const QRectF box(parts.use.center().x() - 7, parts.use.center().y() - 7, 14, 14);
            CommunityVoiceArt::paintSpinner(*painter, box, secondary, 0);
        } else {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(parts.use), 6, 6);
            const QColor foreground = facts.selected ? accent
                                      : facts.hasSample
                                          ? QuenlaDesign::foreground(Foreground::primary, palette)
                                          : secondary;
            painter->fillPath(shape, facts.selected ? QuenlaDesign::withOpacity(accent, 0.12)
                                                    : quaternary);
            const QString symbol = facts.selected    ? QStringLiteral("checkmark.circle.fill")
                                   : facts.hasSample ? QStringLiteral("waveform")
                                                     : QStringLiteral("speaker.slash.fill");
            const QRect inner = parts.use.adjusted(14, 0, -14, 0);
            painter->drawPixmap(QPointF(inner.left(), parts.use.center().y() - 5),
                                QuenlaIcons::pixmap(symbol, foreground, 10, ratio));
            painter->setFont(useFont());
            painter->setPen(foreground);
            painter->drawText(inner.adjusted(14, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              useLabel(facts));
        }
        painter->restore();
        painter->restore();
    }

private:
    std::function<RowFacts(const CommunityVoice &)> m_facts;
    std::function<const CommunityVoice &(int)> m_voice;
    CommunityAvatars *m_avatars;
};

} // namespace

const std::vector<CommunityVoicesTab::Option> &CommunityVoicesTab::sortOptions()
{
    static const std::vector<Option> options = {
        {"popular", "Recommended"}, {"likes", "Most Liked"}, {"name", "Name"}};
    return options;
}

const std::vector<CommunityVoicesTab::Option> &CommunityVoicesTab::languageOptions()
{
    static const std::vector<Option> options = {
        {"", "All"},       {"en", "English"},  {"es", "Spanish"},
        {"zh", "Chinese"}, {"ja", "Japanese"}, {"pt", "Portuguese"},
        {"ar", "Arabic"},  {"fr", "French"},   {"de", "German"}};
    return options;
}

CommunityVoicesTab::CommunityVoicesTab(VoiceExplorerService &explorer, VoicePreviewService &preview,
                                       DefaultsStore &defaults, ToastManager &toasts,
                                       QWidget *parent, CommunityCatalogueBrowser::Timers timers)
    : QWidget(parent)
    , m_explorer(explorer)
    , m_preview(preview)
    , m_browser(new CommunityCatalogueBrowser(
          {.explorer = explorer, .preview = preview, .defaults = defaults, .toasts = toasts},
          timers, this))
    , m_avatars(new CommunityAvatars(&explorer, this))
{
    setObjectName(QStringLiteral("voicePickerExplore"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(24, 12, 24, 12);
    controls->setSpacing(12);
    const CommunityControls::SearchBox searchBox =
        CommunityControls::makeSearchBox(QStringLiteral("pickerSearch"), QStringLiteral("Search"),
                                         13, QMargins(10, 7, 10, 7), 6, this);
    searchBox.frame->setMaximumWidth(220);
    searchBox.frame->setMinimumWidth(170);
    m_search = searchBox.field;
    m_clear = searchBox.clear;
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    controls->addWidget(searchBox.frame, 1);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_context.search = text;
        m_browser->setQuery(text);
        if (!m_settingContext && onSearchChanged)
            onSearchChanged(text);
    });
    // Typing fetches nothing: only Return and the clear button search.
    connect(m_search, &QLineEdit::returnPressed, this, &CommunityVoicesTab::fetchFirstPage);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_search->clear();
        fetchFirstPage();
    });

    m_favorites = CommunityControls::makeFavoritesSwitch(QStringLiteral("pickerFavorites"), this);
    controls->addWidget(m_favorites);
    connect(m_favorites, &QToolButton::clicked, this,
            [this] { m_browser->setFavoritesOnly(!m_browser->showsFavoritesOnly()); });
    controls->addStretch(1);
    auto *sortLabel = QuenlaDesign::textLabel(QStringLiteral("Sort by"), 12, QFont::Normal, this);
    controls->addWidget(sortLabel);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("pickerSort"));
    m_sort->setFixedWidth(140);
    for (const Option &option : sortOptions())
        m_sort->addItem(QString::fromUtf8(option.label), QString::fromUtf8(option.code));
    controls->addWidget(m_sort);
    controls->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Language"), 12, QFont::Normal, this));
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("pickerLanguage"));
    m_language->setFixedWidth(100);
    for (const Option &option : languageOptions())
        m_language->addItem(QString::fromUtf8(option.label), QString::fromUtf8(option.code));
    controls->addWidget(m_language);
    layout->addLayout(controls);
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_context.sort = m_sort->itemData(index).toString();
        m_browser->setSort(m_context.sort);
        if (m_settingContext)
            return;
        if (onSortChanged)
            onSortChanged(m_context.sort);
        fetchFirstPage();
    });
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_context.language = m_language->itemData(index).toString();
        m_browser->setLanguage(m_context.language);
        if (m_settingContext)
            return;
        if (onLanguageChanged)
            onLanguageChanged(m_context.language);
        fetchFirstPage();
    });

    auto *note = QuenlaDesign::textLabel(
        QStringLiteral("Explore voices stay separate from My Voices until you import them."), 11,
        QFont::Normal, this);
    note->setContentsMargins(24, 0, 24, 10);
    QuenlaDesign::setForeground(note, Foreground::secondary);
    layout->addWidget(note);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 0.3);"));
    layout->addWidget(divider);

    m_content = new QStackedWidget(this);
    m_loading = new QWidget(m_content);
    auto *loading = new QVBoxLayout(m_loading);
    loading->setSpacing(12);
    loading->addStretch(1);
    loading->addWidget(new CommunitySpinner(20, m_loading), 0, Qt::AlignHCenter);
    auto *loadingText =
        QuenlaDesign::textLabel(QStringLiteral("Loading voices..."), 13, QFont::Normal, m_loading);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_content->addWidget(m_loading);

    m_state = new QWidget(m_content);
    auto *state = new QVBoxLayout(m_state);
    state->addStretch(1);
    m_stateIcon = new QLabel(m_state);
    m_stateIcon->setAlignment(Qt::AlignCenter);
    state->addWidget(m_stateIcon);
    m_stateTitle = QuenlaDesign::textLabel(QString(), 17, QFont::DemiBold, m_state);
    m_stateTitle->setAlignment(Qt::AlignCenter);
    state->addWidget(m_stateTitle);
    // The catalogue's own sentence is shown as it comes, never as markup.
    m_stateText = QuenlaDesign::textLabel(QString(), 13, QFont::Normal, m_state);
    m_stateText->setAlignment(Qt::AlignCenter);
    m_stateText->setWordWrap(true);
    state->addWidget(m_stateText);
    state->addStretch(1);
    m_content->addWidget(m_state);

    m_listPage = new QWidget(m_content);
    auto *listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_rows = new Rows(this);
    m_list = new QListView(m_listPage);
    m_list->setObjectName(QStringLiteral("pickerCommunityVoices"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_rows);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setItemDelegate(new CommunityRowDelegate(
        [this](const CommunityVoice &voice) {
            RowFacts facts;
            facts.hasSample = voice.hasAudio();
            facts.downloadingThis = m_context.isDownloadingCommunityVoice &&
                                    m_context.selectedCommunityVoice &&
                                    m_context.selectedCommunityVoice->modelId == voice.modelId;
            facts.selected = isSelectedCommunityVoice(voice);
            facts.previewing =
                m_preview.currentlyPlayingVoiceId() == voice.modelId && m_preview.isPlaying();
            facts.favorite = m_browser->isFavorite(voice);
            facts.useEnabled = facts.hasSample && !m_context.isDownloadingCommunityVoice;
            return facts;
        },
        [this](int row) -> const CommunityVoice & { return m_rows->voices[size_t(row)]; },
        m_avatars, m_list));
    m_list->viewport()->installEventFilter(this);
    listLayout->addWidget(m_list, 1);
    m_bottomSpinner = new QWidget(m_listPage);
    auto *bottom = new QHBoxLayout(m_bottomSpinner);
    bottom->setContentsMargins(16, 16, 16, 16);
    bottom->addWidget(new CommunitySpinner(16, m_bottomSpinner), 0, Qt::AlignHCenter);
    listLayout->addWidget(m_bottomSpinner);
    m_content->addWidget(m_listPage);
    layout->addWidget(m_content, 1);

    connect(m_list->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            &CommunityVoicesTab::userScrolled);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CommunityVoicesTab::checkLoadMoreMarker);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &CommunityVoicesTab::checkLoadMoreMarker);
    connect(m_browser, &CommunityCatalogueBrowser::stateChanged, this,
            &CommunityVoicesTab::refresh);
    connect(&m_preview, &VoicePreviewService::stateChanged, this, &CommunityVoicesTab::refresh);
    connect(m_avatars, &CommunityAvatars::changed, m_list->viewport(),
            [this] { m_list->viewport()->update(); });
    refresh();
}

void CommunityVoicesTab::setContext(const Context &context)
{
    const bool sortChanged = context.sort != m_context.sort;
    const bool languageChanged = context.language != m_context.language;
    m_settingContext = true;
    m_context = context;
    m_browser->setQuery(context.search);
    m_browser->setSort(context.sort);
    m_browser->setLanguage(context.language);
    if (m_search->text() != context.search)
        m_search->setText(context.search);
    m_sort->setCurrentIndex(std::max(0, m_sort->findData(context.sort)));
    m_language->setCurrentIndex(std::max(0, m_language->findData(context.language)));
    m_settingContext = false;
    // A value the host changes from outside counts as a change of the menu.
    if ((sortChanged || languageChanged) && isVisible())
        fetchFirstPage();
    refresh();
}

std::vector<CommunityVoice> CommunityVoicesTab::displayedCommunityVoices() const
{
    return m_browser->displayedVoices();
}

bool CommunityVoicesTab::isSelectedCommunityVoice(const CommunityVoice &voice) const
{
    if (m_context.selectedCommunityVoice &&
        m_context.selectedCommunityVoice->modelId == voice.modelId)
        return true;
    const std::optional<ReferenceVoiceProfile> &active = m_context.activeReferenceProfile;
    return active && active->origin == ReferenceVoiceProfile::Origin::temporary &&
           active->audioFilename == m_explorer.cachedAudioURL(voice);
}

void CommunityVoicesTab::fetchFirstPage()
{
    m_browser->submitSearch();
}

void CommunityVoicesTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_browser->loadFirstPageIfEmpty();
    QTimer::singleShot(0, this, &CommunityVoicesTab::checkLoadMoreMarker);
}

void CommunityVoicesTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_browser->setListEndInView(false);
}

QString CommunityVoicesTab::shownState() const
{
    return m_stateName;
}

void CommunityVoicesTab::refresh()
{
    CommunityControls::styleFavoritesSwitch(m_favorites, m_browser->showsFavoritesOnly(), 6);

    using Results = CommunityCatalogueBrowser::Results;
    auto showState = [this](const char *name, const QString &symbol, const QString &title,
                            const QString &body) {
        m_stateName = QString::fromLatin1(name);
        m_stateIcon->setPixmap(
            QuenlaIcons::pixmap(symbol, QuenlaDesign::foreground(Foreground::tertiary, palette()),
                                36, devicePixelRatioF()));
        m_stateTitle->setText(title);
        m_stateText->setText(body);
        m_content->setCurrentWidget(m_state);
    };
    switch (m_browser->results()) {
    case Results::loading:
        m_stateName = QStringLiteral("loading");
        m_content->setCurrentWidget(m_loading);
        break;
    case Results::failed:
        showState("error", QStringLiteral("wifi.slash"), QStringLiteral("Couldn't Load Voices"),
                  m_explorer.errorMessage().value_or(QString()));
        break;
    case Results::empty:
        showState("empty", QStringLiteral("magnifyingglass"), QStringLiteral("No Voices Found"),
                  QStringLiteral("Try a different search or filter."));
        break;
    case Results::noFavorites:
        showState("noFavorites", QStringLiteral("star"), QStringLiteral("No Favorite Voices"),
                  QStringLiteral("Turn off Favorites or star community voices while browsing."));
        break;
    case Results::list:
        m_stateName = QStringLiteral("list");
        m_content->setCurrentWidget(m_listPage);
        break;
    }
    m_rows->replace(m_stateName == QStringLiteral("list") ? displayedCommunityVoices()
                                                          : std::vector<CommunityVoice>{});
    m_bottomSpinner->setVisible(m_explorer.isLoading());
    QTimer::singleShot(0, this, &CommunityVoicesTab::checkLoadMoreMarker);
}

void CommunityVoicesTab::userScrolled()
{
    m_browser->userScrolled();
    checkLoadMoreMarker();
}

void CommunityVoicesTab::checkLoadMoreMarker()
{
    // The marker is a strip after the last row: it is in view when the list is scrolled to its
    // end (or shows every row). The browser decides whether that asks for a page.
    const QScrollBar *bar = m_list->verticalScrollBar();
    m_browser->setListEndInView(isVisible() && m_stateName == QStringLiteral("list") &&
                                bar->value() >= bar->maximum());
}

QRect CommunityVoicesTab::targetRect(int row, Target target) const
{
    if (row < 0 || row >= int(m_rows->voices.size()))
        return {};
    const CommunityVoice &voice = m_rows->voices[size_t(row)];
    RowFacts facts;
    facts.hasSample = voice.hasAudio();
    facts.selected = isSelectedCommunityVoice(voice);
    facts.downloadingThis = m_context.isDownloadingCommunityVoice &&
                            m_context.selectedCommunityVoice &&
                            m_context.selectedCommunityVoice->modelId == voice.modelId;
    return rowParts(m_list->visualRect(m_rows->index(row)), facts).of(target);
}

void CommunityVoicesTab::click(const QPoint &point)
{
    const QModelIndex index = m_list->indexAt(point);
    if (!index.isValid())
        return;
    const int row = index.row();
    const CommunityVoice voice = m_rows->voices[size_t(row)];
    if (targetRect(row, Target::avatar).contains(point)) {
        if (voice.hasAudio())
            m_browser->togglePreview(voice);
    } else if (targetRect(row, Target::star).contains(point)) {
        m_browser->toggleFavorite(voice);
    } else if (targetRect(row, Target::use).contains(point)) {
        if (!voice.hasAudio() || m_context.isDownloadingCommunityVoice)
            return;
        m_preview.stop();
        if (onSelectCommunityVoice)
            onSelectCommunityVoice(voice);
    }
}

bool CommunityVoicesTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                click(mouse->position().toPoint());
        } else if (event->type() == QEvent::Wheel) {
            // A turn of the wheel is the user scrolling, even at the end of the list.
            QTimer::singleShot(0, this, &CommunityVoicesTab::userScrolled);
        } else if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const QModelIndex index = m_list->indexAt(help->pos());
            if (index.isValid()) {
                const CommunityVoice &voice = m_rows->voices[size_t(index.row())];
                QString tip;
                if (targetRect(index.row(), Target::star).contains(help->pos()))
                    tip = m_browser->isFavorite(voice) ? QStringLiteral("Remove from favorites")
                                                       : QStringLiteral("Add to favorites");
                else if (targetRect(index.row(), Target::avatar).contains(help->pos()))
                    tip = voice.hasAudio()
                              ? QStringLiteral("Preview this voice sample.")
                              : QStringLiteral("This voice is missing a downloadable sample.");
                else if (targetRect(index.row(), Target::use).contains(help->pos()))
                    tip = voice.hasAudio()
                              ? QStringLiteral("Download and use this voice sample.")
                              : QStringLiteral("This voice is missing a downloadable sample.");
                if (!tip.isEmpty()) {
                    QToolTip::showText(help->globalPos(), tip, m_list);
                    return true;
                }
            }
            QToolTip::hideText();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quenla
