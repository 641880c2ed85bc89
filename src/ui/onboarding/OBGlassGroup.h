#pragma once

#include <QBoxLayout>
#include <QWidget>

namespace quenla {

// Groups the flow's controls in a row with the given spacing; this desktop has no glass
// material to merge them, so it is a plain container.
class OBGlassGroup : public QWidget {
public:
    explicit OBGlassGroup(int spacing, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_layout(new QHBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(spacing);
    }
    QHBoxLayout *row() const { return m_layout; }

private:
    QHBoxLayout *m_layout;
};

} // namespace quenla
