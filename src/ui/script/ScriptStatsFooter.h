#pragma once

#include "projects/Speaker.h"
#include "workspace/script/ScriptStatistics.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace quenla {

// The row under the script: the spoken length, the words, the Tags button for a tag-capable
// model, the words of each speaker when there are two or more, and a warning when the body holds
// tags the model will not render.
class ScriptStatsFooter : public QWidget {
    Q_OBJECT

public:
    struct State {
        ScriptStatistics::ScriptStats stats;
        std::vector<Speaker> cast;
        bool tagCapable = false;
        bool hasUnsupportedTags = false;
        bool tagBrowserOpen = false;
        QString modelName;
    };

    explicit ScriptStatsFooter(QWidget *parent = nullptr);

    void refresh(const State &state);

    QLabel *lengthLabel() const { return m_length; }
    QLabel *wordsLabel() const { return m_words; }
    QToolButton *tagsButton() const { return m_tags; }
    // One chip a speaker with words: its name and count.
    QStringList speakerChipTexts() const;
    QWidget *warning() const { return m_warning; }

signals:
    void tagsClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_length = nullptr;
    QLabel *m_words = nullptr;
    QWidget *m_tagsGroup = nullptr;
    QToolButton *m_tags = nullptr;
    QWidget *m_speakersGroup = nullptr;
    QHBoxLayout *m_chips = nullptr;
    std::vector<QLabel *> m_chipLabels;
    QWidget *m_warning = nullptr;
    QString m_lastChips;
};

// The hint over a blank body: how to start, where typed text would start.
class ScriptEmptyStateHint : public QWidget {
    Q_OBJECT

public:
    explicit ScriptEmptyStateHint(QWidget *parent = nullptr);

    void setTagCapable(bool tagCapable);
    QWidget *tagLine() const { return m_tagLine; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_tagLine = nullptr;
};

} // namespace quenla
