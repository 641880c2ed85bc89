#pragma once

#include <QAbstractButton>

namespace quenla {

// A selectable capsule of the first-run flow: white text on the accent while selected, ink on
// translucent white otherwise. Which chips are selected is the caller's decision: a click only
// reports itself, and the chip tells a screen reader whether it is selected.
class OBChip : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kHorizontalPadding = 13;
    static constexpr int kVerticalPadding = 7;
    static constexpr int kSymbolSize = 13;
    static constexpr int kSymbolSpacing = 5;

    explicit OBChip(const QString &title, bool selected = false, QWidget *parent = nullptr);

    void setSelected(bool selected);
    // A symbol drawn before the title, in the title's colour; none by default.
    void setSymbol(const QString &symbol);
    const QString &symbol() const { return m_symbol; }
    bool isSelected() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The selection follows the caller, never the click.
    void nextCheckState() override {}

private:
    QString m_symbol;
};

} // namespace quenla
