#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "ui/voicelibrary/MyVoicesListView.h"
#include "workspace/voicelibrary/MyVoicesController.h"
#include "workspace/voicelibrary/MyVoicesLibrary.h"

#include <QPointer>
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
class MyVoicesToolbar;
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
        // Required, like the preview player and where the page reports.
        SettingsService *settings = nullptr;
        VoicePreviewService *previewService = nullptr;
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

    MyVoicesController &controller() { return m_controller; }

    // The engine's samples or the voice in use changed.
    void refresh() { m_controller.refresh(); }
    void setActiveReferenceProfileID(std::optional<QUuid> id)
    {
        m_controller.setActiveReferenceProfileID(id);
    }

    const MyVoicesLibrary::Filters &filters() const { return m_controller.filters(); }
    void setFilters(const MyVoicesLibrary::Filters &filters) { m_controller.setFilters(filters); }
    const MyVoicesLibrary::Contents &contents() const { return m_controller.contents(); }
    const std::optional<SavedDesignedVoice> &designedVoiceDetail() const
    {
        return m_controller.designedVoiceDetail();
    }
    void showDesignedVoiceDetail(const SavedDesignedVoice &voice)
    {
        m_controller.showDesignedVoiceDetail(voice);
    }
    // Asks before deleting a saved prompt, then deletes it (with its rollback on failure).
    void requestLegacyDelete(const SavedDesignedVoice &voice)
    {
        m_controller.requestLegacyDelete(voice);
    }
    // Asks before deleting a sample; stops its preview first when it plays.
    void requestSampleDelete(const ReferenceVoiceProfile &profile)
    {
        m_controller.requestSampleDelete(profile);
    }
    void togglePreview(const ReferenceVoiceProfile &profile)
    {
        m_controller.togglePreview(profile);
    }
    void useSample(const ReferenceVoiceProfile &profile) { m_controller.useSample(profile); }

    QLineEdit *searchField() const;
    QLabel *countLabel() const;
    QListView *listView() const { return m_list; }
    MyVoicesListModel *listModel() const { return m_model; }
    QToolButton *sortButton() const;
    QToolButton *kindButton(MyVoicesLibrary::VoiceKindFilter kind) const;
    // The chips of the genders offered, "Any" first.
    std::vector<QToolButton *> genderChips() const;
    QWidget *genderDivider() const;
    QWidget *emptyState() const { return m_emptyState; }
    QWidget *filteredEmptyState() const { return m_filteredEmpty; }
    QLabel *noResultsLabel() const { return m_noResults; }
    DesignedVoiceDetailSheet *detailSheet() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void apply();
    void presentDesignedVoiceDetail();
    void closeDetailSheet();
    void askQuestion();

    Confirm m_confirm;
    VoicePreviewService &m_preview;
    MyVoicesController m_controller;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_library = nullptr;
    QWidget *m_emptyState = nullptr;
    MyVoicesToolbar *m_toolbar = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_filteredEmpty = nullptr;
    QLabel *m_noResults = nullptr;
    QListView *m_list = nullptr;
    MyVoicesListModel *m_model = nullptr;
    // The sheet lives on the window and closes itself; the page closes it when it goes.
    QPointer<DesignedVoiceDetailSheet> m_detailSheet;
};

} // namespace quenla
