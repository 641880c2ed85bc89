#pragma once

#include "ui/design/QuenlaDesign.h"

#include <QFont>
#include <QMargins>
#include <QWidget>

#include <optional>

class QLineEdit;
class QToolButton;

namespace quenla {

// A search box: a magnifying glass, a frameless field and a clear button in a row, on a rounded
// fill, in a rounded outline or on nothing. What the clear button does is the owner's.
class SearchBox : public QWidget {
    Q_OBJECT

public:
    enum class Frame {
        none,
        // The quaternary colour.
        fill,
        // The base colour inside a one-point line of the palette's mid colour.
        outline,
    };

    struct Look {
        Frame frame = Frame::fill;
        qreal radius = 8;
        QMargins margins = {};
        int spacing = 6;
        int glassSize = 12;
        // The field's font; the toolkit's when unset.
        std::optional<QFont> font = std::nullopt;
        // The clear symbol's colour (the icon's own when unset) and size (the button's default
        // when unset).
        std::optional<QuenlaDesign::Foreground> clearColor = QuenlaDesign::Foreground::tertiary;
        std::optional<int> clearSize = std::nullopt;
        // The clear button shows only while the field holds text; otherwise the owner decides.
        bool clearOnlyWithText = true;
        // The clear button's room is kept while it is hidden, so that the first letter typed
        // neither grows the row nor moves the field.
        bool keepsClearRoom = false;
    };

    // The field is named `fieldName` and the box `fieldName` + "Box".
    SearchBox(const QString &fieldName, const QString &placeholder, const Look &look,
              QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    QLineEdit *m_field;
    QToolButton *m_clear;
};

} // namespace quenla
