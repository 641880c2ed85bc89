#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

class QVBoxLayout;

namespace quenla {

// A word on a capsule of its own colour at a low opacity: "Ready", "Blocked", "Tags", "Media".
class InspectorStatusPill : public QLabel {
    Q_OBJECT

public:
    explicit InspectorStatusPill(QWidget *parent = nullptr);

    void setPill(const QString &word, const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// One section of the inspector: its title in capitals over its content, on a rounded card.
class InspectorSection : public QWidget {
    Q_OBJECT

public:
    InspectorSection(const QString &title, QWidget *parent = nullptr);

    QVBoxLayout *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content = nullptr;
};

// The project kind's symbol in its colour, on a rounded square of that colour.
class InspectorKindBadge : public QWidget {
    Q_OBJECT

public:
    explicit InspectorKindBadge(QWidget *parent = nullptr);

    void setKind(const QString &symbol, const QColor &color);
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
};

// A value over its title: the inspector's counts and times.
class InspectorMetric : public QWidget {
    Q_OBJECT

public:
    InspectorMetric(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title->text(); }
    QString value() const { return m_value->text(); }
    void setValue(const QString &value);

private:
    QLabel *m_value = nullptr;
    QLabel *m_title = nullptr;
};

// Lies over a piece of the editor that is arriving and covers it in the window's colour, less
// and less as `cover` goes from 1 to 0, so that the piece fades in with its children; it follows
// the piece's size and lets the pointer through. (An opacity effect on a piece that slides in
// under its parent's clip leaves the frames it drew before on screen.)
class FadeVeil : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double cover READ cover WRITE setCover)

public:
    explicit FadeVeil(QWidget *piece);

    double cover() const { return m_cover; }
    void setCover(double cover);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cover = 1;
};

} // namespace quenla
