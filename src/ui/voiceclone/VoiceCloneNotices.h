#pragma once

#include <QWidget>

class QPushButton;

namespace quenla {

// The lines above the Clone Voice steps: "Draft kept while this window is open." with "Discard
// draft" while a draft is kept, and "Checking audio…" with "Cancel import" while an import runs.
class VoiceCloneNotices : public QWidget {
    Q_OBJECT

public:
    explicit VoiceCloneNotices(QWidget *parent = nullptr);

    void refresh(bool hasDraft, bool isSaving, bool isImporting);

    QWidget *draftNotice() const { return m_draftNotice; }
    QPushButton *discardButton() const { return m_discardButton; }
    QWidget *importNotice() const { return m_importNotice; }
    QPushButton *cancelImportButton() const { return m_cancelImportButton; }

signals:
    void discardRequested();
    void cancelImportRequested();

private:
    QWidget *m_draftNotice = nullptr;
    QPushButton *m_discardButton = nullptr;
    QWidget *m_importNotice = nullptr;
    QPushButton *m_cancelImportButton = nullptr;
};

} // namespace quenla
