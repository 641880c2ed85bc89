#pragma once

#include <QAbstractButton>

#include <optional>

namespace quenla {

// The inspector's place while it is hidden: a narrow full-height button reading "Inspector" top
// to bottom under a chevron. A click shows the inspector; so can a drag towards the leading
// edge, whose distance is reported at its end instead of a click.
class CollapsedInspectorHandle : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kWidth = 32;
    static constexpr qreal kMinimumDrag = 8;

    explicit CollapsedInspectorHandle(QWidget *parent = nullptr);
    QSize sizeHint() const override;

signals:
    void dragEnded(qreal horizontalTranslation);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<qreal> m_pressX;
};

} // namespace quenla
