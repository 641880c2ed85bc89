#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "ui/community/CommunityVoiceArt.h"
#include "voices/community/CommunityVoice.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace quenla {

class CommunityAvatars;
class CommunityVoiceRows;
class DefaultsStore;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// The voice picker's Explore tab: the application's one catalogue client, searched when the user
// presses Return (never while typing), sorted and filtered by language, shown as rows that
// preview, star and use a voice, paging itself in as the end of the list comes into view. The
// tab draws a CommunityCatalogueBrowser and keeps no list and no filters of its own: the loaded
// pages belong to the client and the search, sort and language to the sheet's host.
class CommunityVoicesTab : public QWidget {
    Q_OBJECT

public:
    struct Context {
        std::optional<CommunityVoice> selectedCommunityVoice;
        bool isDownloadingCommunityVoice = false;
        std::optional<ReferenceVoiceProfile> activeReferenceProfile;
        QString search;
        QString sort = QStringLiteral("popular");
        QString language;
    };

    struct Option {
        const char *code;
        const char *label;
    };
    static const std::vector<Option> &sortOptions();
    static const std::vector<Option> &languageOptions();

    // `timers`: the browser's search and retry pauses; its own precise ones when empty.
    CommunityVoicesTab(VoiceExplorerService &explorer, VoicePreviewService &preview,
                       DefaultsStore &defaults, ToastManager &toasts, QWidget *parent = nullptr,
                       CommunityCatalogueBrowser::Timers timers = {});

    // New values from the host; a changed sort or language counts as a change and fetches.
    void setContext(const Context &context);

    // The host's bindings and the row's Use.
    std::function<void(const QString &)> onSearchChanged;
    std::function<void(const QString &)> onSortChanged;
    std::function<void(const QString &)> onLanguageChanged;
    std::function<void(const CommunityVoice &)> onSelectCommunityVoice;

    std::vector<CommunityVoice> displayedCommunityVoices() const;
    bool isSelectedCommunityVoice(const CommunityVoice &voice) const;
    CommunityCatalogueBrowser &browser() const { return *m_browser; }

    // The parts, for tests.
    QLineEdit *searchField() const { return m_search; }
    QToolButton *favoritesToggle() const { return m_favorites; }
    QComboBox *sortMenu() const { return m_sort; }
    QComboBox *languageMenu() const { return m_language; }
    QListView *list() const { return m_list; }
    // The state view on show: "loading", "error", "empty", "noFavorites" or "list".
    QString shownState() const;
    QLabel *stateTitle() const { return m_stateTitle; }
    QLabel *stateText() const { return m_stateText; }
    using Target = CommunityVoiceArt::Target;
    QRect targetRect(int row, Target target) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fetchFirstPage();
    void refresh();
    void checkLoadMoreMarker();
    void userScrolled();
    void click(const QPoint &point);

    VoiceExplorerService &m_explorer;
    VoicePreviewService &m_preview;
    CommunityCatalogueBrowser *m_browser;
    CommunityAvatars *m_avatars;
    Context m_context;
    bool m_settingContext = false;

    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_favorites = nullptr;
    QComboBox *m_sort = nullptr;
    QComboBox *m_language = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_state = nullptr;
    QLabel *m_stateIcon = nullptr;
    QLabel *m_stateTitle = nullptr;
    QLabel *m_stateText = nullptr;
    QWidget *m_listPage = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_bottomSpinner = nullptr;
    CommunityVoiceRows *m_rows = nullptr;
    QString m_stateName;
};

} // namespace quenla
