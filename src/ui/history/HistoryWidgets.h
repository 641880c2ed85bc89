#pragma once

#include "ui/design/QuenlaDesign.h"

#include <QFont>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quenla {

// A plain back button: "chevron.left" and the title, in the secondary colour.
QToolButton *historyBackButton(const QString &title, QWidget *parent);

// A rounded panel behind its children: a fill in one of the foreground levels (the search
// field), or the card look of the history pages: the base colour, slightly translucent, with a
// 0.5-point outline just inside its edge in the quaternary colour.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    enum class Look { fill, card };
    RoundedPanel(qreal radius, QuenlaDesign::Foreground fill, QWidget *parent = nullptr);
    RoundedPanel(qreal radius, Look look, QWidget *parent = nullptr);
    void setFillColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    Look m_look;
    QuenlaDesign::Foreground m_fill = QuenlaDesign::Foreground::quaternary;
    QColor m_fillColor;
};

// A centred large icon, title, description and optional action buttons.
class EmptyStatePanel : public QWidget {
    Q_OBJECT

public:
    EmptyStatePanel(const QString &symbol, const QString &title, const QString &description,
                    QWidget *parent = nullptr);
    QPushButton *addAction(const QString &title);

private:
    QVBoxLayout *m_column;
};

} // namespace quenla
