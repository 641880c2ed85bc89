#pragma once

#include <QAbstractButton>

namespace quenla {

// An on/off switch: a rounded track with a knob, the accent colour when on. Its text is not drawn
// but names it for screen readers; Space toggles it from the keyboard.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT

public:
    explicit SwitchToggle(const QString &accessibleName, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr QSize kSize{38, 22};

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quenla
