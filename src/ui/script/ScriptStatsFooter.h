#pragma once

#include "projects/Speaker.h"
#include "workspace/script/ScriptStatistics.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace quenla {

class ClampedTextLabel;

// The row under the script: the spoken length, the words, the Tags button for a tag-capable
// model, the words of each speaker when there are two or more, and a warning when the body holds
// tags the model will not render.
// When the row is short of room the length, the words and the Tags button keep theirs; the
// speakers' names are shortened with an ellipsis, never their counts; speakers that still do not
// fit give way, last first, to "+N more", which names them to a tooltip and a screen reader; the
// warning's text ends in an ellipsis in what room is left.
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
    QSize minimumSizeHint() const override;

    QLabel *lengthLabel() const { return m_length; }
    QLabel *wordsLabel() const { return m_words; }
    QToolButton *tagsButton() const { return m_tags; }
    // One chip a speaker with words: its name and count.
    QStringList speakerChipTexts() const;
    // The chips shown, each "name count" as drawn (a shortened name ends in "…").
    QStringList shownChipTexts() const;
    // "+N more" while N speakers' chips do not fit, or null.
    QLabel *overflowLabel() const { return m_overflow; }
    QWidget *warning() const { return m_warning; }

signals:
    void tagsClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Chip {
        QWidget *box = nullptr;
        ClampedTextLabel *name = nullptr;
        QLabel *count = nullptr;
    };
    // The width of everything but the speakers' chips and the warning's room to spare.
    int reservedWidth() const;
    // Shares the row's width out as the class comment says.
    void fitToWidth();
    void clearChips();

    QLabel *m_length = nullptr;
    QLabel *m_words = nullptr;
    QWidget *m_tagsGroup = nullptr;
    QToolButton *m_tags = nullptr;
    QWidget *m_speakersGroup = nullptr;
    QHBoxLayout *m_chips = nullptr;
    std::vector<Chip> m_chipLabels;
    QLabel *m_overflow = nullptr;
    QWidget *m_warning = nullptr;
    ClampedTextLabel *m_warningText = nullptr;
    QString m_lastChips;
    // The texts and parts the row was last fitted to its width with.
    QString m_fitted;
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
