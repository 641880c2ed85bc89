#pragma once

#include "voices/community/CommunityVoice.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quenla {

class CommunityAvatars;
class CommunityCatalogueBrowser;
class DefaultsStore;
class ExploreFilterBar;
class ExploreVoiceGrid;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// The Explore page: the community voice catalogue with search (300 ms after the last keystroke,
// Return at once), the first 15 tags as chips, language and sort menus and a favourites switch,
// over a grid of voice cards that preview, star and use a voice. The page draws its
// CommunityCatalogueBrowser, which does the searching, paging and downloading through the page's
// own catalogue client. A used voice's sample is downloaded first and handed to `onUseVoice` with
// its local path.
class VoiceExplorerView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        std::function<void(const CommunityVoice &voice, const QString &audioPath)> onUseVoice;
        // The catalogue client, which outlives the page. All four are required.
        VoiceExplorerService *explorerService = nullptr;
        VoicePreviewService *previewService = nullptr;
        // Where the favourites live.
        DefaultsStore *defaults = nullptr;
        ToastManager *toasts = nullptr;
    };

    explicit VoiceExplorerView(Inputs inputs, QWidget *parent = nullptr);
    ~VoiceExplorerView() override;

    VoiceExplorerService *explorerService() const { return m_explorer; }
    CommunityCatalogueBrowser &browser() const { return *m_browser; }
    QSet<QString> favoriteIDSet() const;
    std::vector<CommunityVoice> displayedVoices() const;
    const std::optional<QString> &downloadingVoiceId() const;

    // The parts, for tests.
    QLabel *countLine() const { return m_count; }
    ExploreFilterBar *filterBar() const { return m_filters; }
    QLineEdit *searchField() const;
    QToolButton *clearSearchButton() const;
    std::vector<QAbstractButton *> tagChips() const;
    QLabel *tagsErrorLabel() const;
    QPushButton *retryTagsButton() const;
    QToolButton *favoritesSwitch() const;
    QComboBox *languageMenu() const;
    QComboBox *sortMenu() const;
    QWidget *downloadBanner() const { return m_banner; }
    QLabel *downloadBannerText() const { return m_bannerText; }
    QPushButton *downloadCancelButton() const { return m_bannerCancel; }
    QScrollArea *resultArea() const { return m_scroll; }
    ExploreVoiceGrid *grid() const { return m_grid; }
    // The message view that shows, or null while the grid does.
    QWidget *messageView() const;
    QLabel *messageText() const { return m_messageText; }
    QPushButton *messageButton() const { return m_messageButton; }
    QWidget *footer() const { return m_footer; }
    QLabel *footerText() const { return m_footerText; }
    QPushButton *footerButton() const { return m_footerButton; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void refreshHeader();
    void refreshBanner();
    void refreshResults();
    void showMessage(const QString &symbol, const QString &title, const QString &text,
                     const QString &button, std::function<void()> action, bool titleIsHeadline);

    Inputs m_inputs;
    VoiceExplorerService *m_explorer = nullptr;
    VoicePreviewService *m_preview = nullptr;
    CommunityCatalogueBrowser *m_browser = nullptr;
    CommunityAvatars *m_avatars = nullptr;
    std::function<void()> m_messageAction;

    QLabel *m_count = nullptr;
    ExploreFilterBar *m_filters = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QPushButton *m_bannerCancel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    ExploreVoiceGrid *m_grid = nullptr;
    QWidget *m_message = nullptr;
    QLabel *m_messageIcon = nullptr;
    QLabel *m_messageTitle = nullptr;
    QLabel *m_messageText = nullptr;
    QPushButton *m_messageButton = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_footerSpinner = nullptr;
    QLabel *m_footerText = nullptr;
    QPushButton *m_footerButton = nullptr;
    std::function<void()> m_footerAction;
};

} // namespace quenla
