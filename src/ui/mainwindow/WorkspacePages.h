#pragma once

#include "workspace/window/WindowHistory.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace quenla {

// The page of a workspace that is not part of this build yet: its title and one plain line.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const;

private:
    QLabel *m_title;
};

// The history browser used while the history views are not part of the build: every recording,
// newest first; a click opens it in the history player, "Restore" puts its request back into the
// composer, "Close" returns to the workspace.
class HistoryBrowserPage : public QWidget {
    Q_OBJECT

public:
    explicit HistoryBrowserPage(QWidget *parent = nullptr);
    void setRecords(const std::vector<GenerationRecord> &records);
    QListWidget *list() const { return m_list; }

signals:
    void selectRecord(const GenerationRecord &record);
    void regenerate(const GenerationRecord &record);
    void close();

private:
    std::optional<GenerationRecord> current() const;

    QListWidget *m_list;
    std::vector<GenerationRecord> m_records;
};

// The player of one recording, used while the history views are not part of the build: the back
// button names where it returns to; the recording's text, model and voice; Play and Regenerate.
class HistoryPlayerPage : public QWidget {
    Q_OBJECT

public:
    explicit HistoryPlayerPage(QWidget *parent = nullptr);
    void setRecord(const GenerationRecord &record, const QString &backButtonTitle);
    QPushButton *backButton() const { return m_back; }
    const std::optional<GenerationRecord> &record() const { return m_record; }

signals:
    void close();
    void play(const GenerationRecord &record);
    void regenerate(const GenerationRecord &record);

private:
    std::optional<GenerationRecord> m_record;
    QPushButton *m_back;
    QLabel *m_text;
    QLabel *m_details;
};

} // namespace quenla
