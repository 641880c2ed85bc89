#pragma once

#include "workspace/voicelibrary/MyVoicesLibrary.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quenla {

// The My Voices page's two rows above the list: the search field and the sort; the kind
// segments, the chips of the genders offered and the count. It draws the filters it is given and
// hands every change the user makes back as the filters that change asks for.
class MyVoicesToolbar : public QWidget {
    Q_OBJECT

public:
    explicit MyVoicesToolbar(QWidget *parent = nullptr);

    void refresh(const MyVoicesLibrary::Filters &filters,
                 const MyVoicesLibrary::Contents &contents);

    QLineEdit *searchField() const { return m_search; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *sortButton() const { return m_sort; }
    QToolButton *kindButton(MyVoicesLibrary::VoiceKindFilter kind) const;
    // The chips of the genders offered, "Any" first.
    std::vector<QToolButton *> genderChips() const { return m_genderChips; }
    QWidget *genderDivider() const { return m_genderDivider; }

signals:
    void filtersEdited(const MyVoicesLibrary::Filters &filters);

private:
    void rebuildGenderChips(const std::vector<SpeechVoiceGender> &genders);

    MyVoicesLibrary::Filters m_filters;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QToolButton *m_sort = nullptr;
    QToolButton *m_kinds[3] = {nullptr, nullptr, nullptr};
    QWidget *m_genderDivider = nullptr;
    QWidget *m_genderBox = nullptr;
    std::vector<QToolButton *> m_genderChips;
    QLabel *m_count = nullptr;
};

} // namespace quenla
