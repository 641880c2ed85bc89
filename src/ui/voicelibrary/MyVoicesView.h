#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "ui/voicelibrary/MyVoicesListView.h"
#include "workspace/voicelibrary/MyVoicesLibrary.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace quenla {

class DesignedVoiceDetailSheet;
class MyVoicesListModel;
class SettingsService;
class ToastManager;
class VoicePreviewService;

// The My Voices workspace: the user's imported voice samples, split into designed and cloned
// voices, and the older saved design prompts, with search, kind and gender filters and a sort.
// It changes nothing itself except deleting an older saved prompt; everything else goes to the
// window through the callbacks. Built anew each time the workspace shows, so its filters start
// from their defaults.
class MyVoicesView : public QWidget {
    Q_OBJECT

public:
    // Asks a destructive question; answers true for the destructive button.
    using Confirm =
        std::function<void(QWidget *parent, const QString &title, const QString &message,
                           const QString &destructiveTitle, std::function<void(bool)> answer)>;

    struct Inputs {
        // The engine's voice samples, in its order; the page lists the imported ones.
        std::function<std::vector<ReferenceVoiceProfile>()> referenceProfiles;
        // The sample's playable file; nothing when it is missing or unusable.
        std::function<std::optional<QString>(const ReferenceVoiceProfile &)> audioURL;
        SettingsService *settings = nullptr;
        VoicePreviewService *previewService = nullptr;
        // The shared presenter when null.
        ToastManager *toasts = nullptr;
        std::optional<QUuid> activeReferenceProfileID;
        std::function<void(const ReferenceVoiceProfile &)> onSelectVoice;
        std::function<void(const ReferenceVoiceProfile &)> onEditVoice;
        std::function<void(const ReferenceVoiceProfile &)> onDeleteVoice;
        std::function<void(const SavedDesignedVoice &)> onSelectDesignedVoice;
        std::function<void(const SavedDesignedVoice &)> onRemixDesignedVoice;
        // A message box when empty.
        Confirm confirm;
    };

    explicit MyVoicesView(Inputs inputs, QWidget *parent = nullptr);
    ~MyVoicesView() override;

    // The engine's samples or the voice in use changed.
    void refresh();
    void setActiveReferenceProfileID(std::optional<QUuid> id);

    const MyVoicesLibrary::Filters &filters() const { return m_filters; }
    void setFilters(const MyVoicesLibrary::Filters &filters);
    const MyVoicesLibrary::Contents &contents() const { return m_contents; }
    const std::optional<SavedDesignedVoice> &designedVoiceDetail() const
    {
        return m_designedVoiceDetail;
    }
    void showDesignedVoiceDetail(const SavedDesignedVoice &voice);
    // Asks before deleting a saved prompt, then deletes it (with its rollback on failure).
    void requestLegacyDelete(const SavedDesignedVoice &voice);
    // Asks before deleting a sample; stops its preview first when it plays.
    void requestSampleDelete(const ReferenceVoiceProfile &profile);
    void togglePreview(const ReferenceVoiceProfile &profile);
    void useSample(const ReferenceVoiceProfile &profile);

    QLineEdit *searchField() const { return m_search; }
    QLabel *countLabel() const { return m_count; }
    QListView *listView() const { return m_list; }
    MyVoicesListModel *listModel() const { return m_model; }
    QToolButton *sortButton() const { return m_sort; }
    QToolButton *kindButton(MyVoicesLibrary::VoiceKindFilter kind) const;
    // The chips of the genders offered, "Any" first.
    std::vector<QToolButton *> genderChips() const;
    QWidget *genderDivider() const { return m_genderDivider; }
    QWidget *emptyState() const { return m_emptyState; }
    QWidget *filteredEmptyState() const { return m_filteredEmpty; }
    QLabel *noResultsLabel() const { return m_noResults; }
    DesignedVoiceDetailSheet *detailSheet() const { return m_detailSheet; }

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void apply();
    void rebuildGenderChips();
    void refreshToolbar();
    void showRowMenu(int row, const QPoint &globalPosition);
    MyVoicesListView::RowParts rowParts();
    void closeDetailSheet();
    void confirm(const QString &title, const QString &message, const QString &destructiveTitle,
                 std::function<void(bool)> answer);
    ToastManager &toasts() const;

    Inputs m_inputs;
    MyVoicesLibrary::Filters m_filters;
    MyVoicesLibrary::Contents m_contents;
    std::optional<SavedDesignedVoice> m_designedVoiceDetail;
    std::optional<SavedDesignedVoice> m_legacyVoiceToDelete;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_library = nullptr;
    QWidget *m_emptyState = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_filteredEmpty = nullptr;
    QLabel *m_noResults = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QToolButton *m_sort = nullptr;
    QToolButton *m_kinds[3] = {nullptr, nullptr, nullptr};
    QWidget *m_genderDivider = nullptr;
    QWidget *m_genderBox = nullptr;
    std::vector<QToolButton *> m_genderChips;
    QLabel *m_count = nullptr;
    QListView *m_list = nullptr;
    MyVoicesListModel *m_model = nullptr;
    DesignedVoiceDetailSheet *m_detailSheet = nullptr;
};

} // namespace quenla
