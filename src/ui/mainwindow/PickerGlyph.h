#pragma once

#include <QIcon>
#include <QWidget>

class QTimer;

namespace quenla {

// The small marks of the model picker, drawn in the palette's colours so that they follow the
// theme: the check mark of the selected row, the download arrow of a model that is not installed
// and the turning indicator of one that is installing.
class PickerGlyph : public QWidget {
    Q_OBJECT

public:
    enum class Kind { checkmark, download, activity, chevronDown, chevronLeft };

    explicit PickerGlyph(Kind kind, int size, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    int m_size;
    QColor m_color;
    QTimer *m_spin = nullptr;
    int m_angle = 0;
};

} // namespace quenla

namespace quenla {
// A glyph as an icon, for buttons that take one.
QIcon glyphIcon(PickerGlyph::Kind kind, int size, const QColor &color);
} // namespace quenla
