#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QToolButton;

namespace quenla {

class OmniVoiceLanguageListModel;

// The searchable list in which the user picks OmniVoice's language, or automatic detection.
// Stores nothing and never closes itself: a choice is reported through `onSelect` (the code, or
// none for automatic detection) followed at once by `onDismiss`; the close button calls only
// `onDismiss`. The presenter shows it in a popup.
class OmniVoiceLanguagePickerSheet : public QWidget {
    Q_OBJECT

public:
    OmniVoiceLanguagePickerSheet(std::optional<QString> selectedCode,
                                 std::function<void(std::optional<QString>)> onSelect,
                                 std::function<void()> onDismiss, QWidget *parent = nullptr);

    OmniVoiceLanguageListModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *closeButton() const { return m_close; }

    static constexpr int kWidth = 420;
    static constexpr int kHeight = 560;
    static constexpr int kMinimumHeight = 240;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

private:
    void activateRow(int row);

    std::function<void(std::optional<QString>)> m_onSelect;
    std::function<void()> m_onDismiss;
    OmniVoiceLanguageListModel *m_model;
    QLineEdit *m_search = nullptr;
    QListView *m_list;
    QToolButton *m_clear = nullptr;
    QToolButton *m_close;
};

} // namespace quenla
