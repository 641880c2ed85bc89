#pragma once

#include <QScrollArea>
#include <QStringList>

#include <optional>

class QHBoxLayout;

namespace quenla {

// The history page's one-line strip of model filters: "All" and a chip per model that has
// recordings, the chosen one filled. It draws the filter and reports a click; the page's controller
// owns which model is chosen.
class HistoryModelChips : public QScrollArea {
    Q_OBJECT

public:
    explicit HistoryModelChips(QWidget *parent = nullptr);

    // Makes the chips anew for these models and marks the chosen one (none: "All").
    void setModels(const QStringList &models, const std::optional<QString> &chosen);
    void showChosen(const std::optional<QString> &chosen);
    QStringList labels() const;

signals:
    // No model: "All".
    void chipChosen(const std::optional<QString> &model);

private:
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_row = nullptr;
};

} // namespace quenla
