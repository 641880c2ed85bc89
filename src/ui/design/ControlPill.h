#pragma once

#include <QToolButton>

namespace quenla {

// The compact control of the composer's bar: a plain label, a bold value and, for pills that open
// something, a small up-down chevron, padded 12 by 7 on the quaternary fill with 8-point corners.
// Both texts are drawn as plain text. A menu set on it opens on a click anywhere on the pill.
class ControlPill : public QToolButton {
    Q_OBJECT

public:
    explicit ControlPill(const QString &label = {}, const QString &value = {},
                         QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    void setLabel(const QString &label);
    void setValue(const QString &value);
    void setShowsChevron(bool shows);
    // A pill whose label is drawn in the tint colour on a tinted capsule (the designed voice).
    void setTinted(bool tinted);
    void setLeadingSymbol(const QString &symbol);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont valueFont() const;

    QString m_label;
    QString m_value;
    QString m_symbol;
    bool m_showsChevron = true;
    bool m_tinted = false;
};

} // namespace quenla
