#pragma once

#include <QFrame>

namespace quenla {

// The Expression Tags palette of Fish models: every tag by category, as chips; a popup that
// hides on a click outside it.
class ExpressionTagPalette : public QFrame {
    Q_OBJECT

public:
    explicit ExpressionTagPalette(QWidget *parent);

    static constexpr QSize kSize{360, 450};

signals:
    void tagChosen(const QString &label);
    // Gone by any route: a chosen tag, Escape or a click outside.
    void hidden();

protected:
    void hideEvent(QHideEvent *event) override;
};

} // namespace quenla
