#pragma once

#include <QWidget>

#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quenla {

class CommunityCatalogueBrowser;

// The Explore page's search and filters over its CommunityCatalogueBrowser: the search field
// (the browser searches 300 ms after the last key, Return at once), the first 15 of the
// catalogue's tags as chips, the line of a failed tag list with its retry, the favourites switch
// and the language and sort menus. It shows the browser's values and hands the user's changes
// to it.
class ExploreFilterBar : public QWidget {
    Q_OBJECT

public:
    struct Option {
        const char *code;
        const char *label;
    };
    static const std::vector<Option> &sortOptions();
    static const std::vector<Option> &languageOptions();

    explicit ExploreFilterBar(CommunityCatalogueBrowser &browser, QWidget *parent = nullptr);

    // The browser's filters and the client's tag error, shown again.
    void refresh();
    // The client's tags as chips.
    void rebuildTagChips();

    QLineEdit *searchField() const { return m_search; }
    QToolButton *clearSearchButton() const { return m_clearSearch; }
    const std::vector<QAbstractButton *> &tagChips() const { return m_tagChips; }
    QLabel *tagsErrorLabel() const { return m_tagsError; }
    QPushButton *retryTagsButton() const { return m_retryTags; }
    QToolButton *favoritesSwitch() const { return m_favorites; }
    QComboBox *languageMenu() const { return m_language; }
    QComboBox *sortMenu() const { return m_sort; }

private:
    CommunityCatalogueBrowser &m_browser;
    // Set while the bar writes the browser's values into its own fields and menus.
    bool m_drawing = false;

    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QWidget *m_tagRow = nullptr;
    std::vector<QAbstractButton *> m_tagChips;
    QWidget *m_tagsErrorRow = nullptr;
    QLabel *m_tagsError = nullptr;
    QPushButton *m_retryTags = nullptr;
    QToolButton *m_favorites = nullptr;
    QComboBox *m_language = nullptr;
    QComboBox *m_sort = nullptr;
};

} // namespace quenla
