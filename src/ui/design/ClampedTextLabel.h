#pragma once

#include <QWidget>

class QFont;

namespace quenla {

// Text wrapped over at most `maximumLines` lines; what does not fit ends the last line with an
// ellipsis. Its height follows its width, like a word-wrapped label.
class ClampedTextLabel : public QWidget {
    Q_OBJECT

public:
    explicit ClampedTextLabel(const QString &text = {}, int maximumLines = 2,
                              QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    void setTextColor(const QColor &color);

    // The lines as drawn at `width`, the last one already elided when the text was cut.
    QStringList layoutLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // One line is as tall at any width: only a label of more lines makes its column ask its
    // height width by width.
    bool hasHeightForWidth() const override { return m_maximumLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The lines of the last two widths asked for: a window's layout asks the height of every
    // label of many lines several times, at the same widths.
    struct Lines {
        int width = -1;
        QStringList lines;
    };
    const QStringList &linesAt(int width) const;
    void forgetLines();

    QString m_text;
    int m_maximumLines;
    QColor m_color;
    mutable Lines m_lines[2];
    mutable int m_nextLines = 0;
};

} // namespace quenla
