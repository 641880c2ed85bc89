#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quenla {

// The card every settings pane is built from: a rounded panel (corner 10) on the control
// background with a hairline border, its content stacked 16 points in from each edge.
class SettingsCard : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCard(QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_content; }
    void addWidget(QWidget *widget);
    // A hairline between two rows of the card.
    void addDivider(int verticalPadding = 0);

    static constexpr int kPadding = 16;
    static constexpr qreal kCornerRadius = 10;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
};

// One settings row: the title (13, medium) over its description (11, secondary) on the leading
// side, the control on the trailing side, 4 points above and below. The labels are published
// through the row's "title" and "description" children.
QWidget *settingsRow(const QString &title, const QString &description, QWidget *control,
                     QWidget *parent = nullptr);
QLabel *settingsRowTitle(QWidget *row);
// Shows `title` on the row and names the row by it, so that a screen reader hears what it says.
void setSettingsRowTitle(QWidget *row, const QString &title);
QLabel *settingsRowDescription(QWidget *row);
// The header above a card: subheadline, medium, secondary.
QLabel *settingsSectionHeader(const QString &text, QWidget *parent = nullptr);
// The column a pane stacks its parts in: leading, 24 apart.
QVBoxLayout *settingsPaneStack(QWidget *pane);

} // namespace quenla
