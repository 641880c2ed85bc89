#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;

class QVBoxLayout;

namespace quenla {

class ReduceMotion;

// The small shared pieces of the first-run flow's steps.
namespace OnboardingPieces {

// A step's title block: a bold title at `size` over the 17-point subtitle, both centred, each
// with its entrance.
QWidget *heading(const ReduceMotion &motion, const QString &title, const QString &subtitle,
                 double size, QWidget *parent = nullptr);
// A centred label in the flow's ink, wrapping at `wrapWidth` or the width it is given, whichever
// is narrower; it asks for its text's one-line width when that is less.
QLabel *inkLabel(const QString &text, double size, QFont::Weight weight, bool secondary,
                 QWidget *parent = nullptr, int wrapWidth = 560);
// Adds `widget` to `column` centred in the column's width, as wide as its maximum width allows.
// Unlike an alignment, this lets text and chips that wrap ask for the height of the width they
// are given.
void addCentred(QVBoxLayout *column, QWidget *widget);
// A capsule of a floating icon and a title.
QWidget *valuePill(ReduceMotion &motion, const QString &icon, const QString &title,
                   QWidget *parent = nullptr);
// A capsule of a symbol in the accent and a text; `text` may change later through the label.
QWidget *statusPill(const QString &symbol, const QString &text, QLabel **label,
                    QWidget *parent = nullptr);

} // namespace OnboardingPieces

// A translucent white rounded card with a thin white border, the flow's material.
class OnboardingCard : public QWidget {
public:
    explicit OnboardingCard(double radius, bool shadow, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    bool m_shadow;
};

// The page dots: one capsule per step, the current one long and dark.
class PageDots : public QWidget {
public:
    explicit PageDots(int count, QWidget *parent = nullptr);
    void setCurrent(int index);
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
    int m_current = 0;
};

// A round button drawn by its owner's state: a symbol, or a small spinner while `busy`.
class RoundButton : public QAbstractButton {
public:
    RoundButton(int diameter, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, int size, QPointF nudge = {});
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    const QString &symbol() const { return m_symbol; }
    void setFill(const QColor &fill);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_diameter;
    QString m_symbol;
    int m_symbolSize = 20;
    QPointF m_nudge;
    QColor m_fill;
    bool m_busy = false;
    int m_spinTimer = 0;
    int m_spin = 0;
};

} // namespace quenla
