#pragma once

#include "documents/DocumentImportService.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace quenla {

class QuenlaButton;

// The preview after an import: what was found (kind, pages or sections, words, listening time,
// chunks), the cleaned text, and two ways out. Changes nothing itself: Generate Audio hands every
// chunk's text to `onGenerateAudio`; Cancel, the close button and Escape call `onCancel`. The
// window closes the sheet when it drops the result.
class DocumentImportSheet : public QDialog {
    Q_OBJECT

public:
    DocumentImportSheet(DocumentImportService::ImportResult importResult,
                        std::function<void(const QStringList &)> onGenerateAudio,
                        std::function<void()> onCancel, QWidget *parent = nullptr);

    // 0.5 s per word: "59s", "1m 0s", "83m 20s".
    static QString estimatedDuration(int wordCount);

    QString kindText() const;
    QString statValue(const QString &label) const;
    QLabel *previewLabel() const { return m_preview; }
    QLabel *truncationLabel() const { return m_truncation; }
    QPushButton *expandButton() const { return m_expand; }
    QPushButton *generateButton() const { return m_generate; }
    QuenlaButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }
    bool showsFullText() const { return m_showFullText; }

    static constexpr int kWidth = 580;
    static constexpr int kHeight = 500;
    static constexpr int kCollapsedLines = 12;

protected:
    void reject() override;

private:
    void toggleFullText();
    void generate();

    DocumentImportService::ImportResult m_result;
    std::function<void(const QStringList &)> m_onGenerateAudio;
    std::function<void()> m_onCancel;
    bool m_showFullText = false;
    QLabel *m_kind = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_truncation = nullptr;
    QPushButton *m_expand = nullptr;
    QPushButton *m_generate = nullptr;
    QuenlaButton *m_cancel = nullptr;
    QToolButton *m_close = nullptr;
    std::vector<std::pair<QString, QLabel *>> m_stats;
};

} // namespace quenla
