/*
 * Makes the small widgets and event filters from which popovers are put together. The factories
 * hand back a new widget owned by the parent passed in, set up but not placed in a layout. Keys
 * are handled by two filters: one sits on a field and sees its keys first, the other sits on the
 * content and sees Escape only once it gets there, for instance after the focused child ignored
 * it. Each filter is a child of the widget it watches and goes with it.
 */
#include "ui/script/ScriptPopoverParts.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QKeyEvent>
#include <QPainter>

namespace quenla::ScriptPopoverParts {

namespace {

class Dot : public QWidget {
public:
    Dot(const QColor &color, int diameter, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(diameter, diameter);
        // Clicks pass through to what lies under the dot.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        fillCircle(painter, QRectF(rect()), m_color);
    }

private:
    QColor m_color;
};

// Takes Return and Escape from the widget it watches. A key whose handler is empty goes on to the
// widget as usual.
class KeyFilter : public QObject {
public:
    KeyFilter(std::function<void()> onReturn, std::function<void()> onEscape, QObject *parent)
        : QObject(parent)
        , m_onReturn(std::move(onReturn))
        , m_onEscape(std::move(onEscape))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
            const bool isEscape = key == Qt::Key_Escape;
            if ((isReturn && m_onReturn) || (isEscape && m_onEscape)) {
                // Accepting the ShortcutOverride keeps a shortcut on the same key from firing, so
                // the key comes back as a KeyPress. The handler runs only on that second event, so
                // one press does not run it twice.
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    (isReturn ? m_onReturn : m_onEscape)();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onReturn;
    std::function<void()> m_onEscape;
};

// Escape on the content and the first showing of the content.
class ContentFilter : public QObject {
public:
    ContentFilter(QLineEdit *field, std::function<void()> onEscape, QObject *parent)
        : QObject(parent)
        , m_field(field)
        , m_onEscape(std::move(onEscape))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_onEscape) {
            event->accept();
            m_onEscape();
            return true;
        }
        // Falls through after setting the focus, so that the content still handles its own Show
        // event.
        if (event->type() == QEvent::Show && m_field)
            m_field->setFocus(Qt::PopupFocusReason);
        return QObject::eventFilter(watched, event);
    }

private:
    // Not owned; may be null, and otherwise has to live as long as the filter.
    QLineEdit *m_field;
    std::function<void()> m_onEscape;
};

} // namespace

void fillCircle(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // These settings stay on the painter after the call; a caller that draws on with its own pen
    // or brush has to set them again.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
}

void escapeAndFocus(QWidget *content, QLineEdit *field, std::function<void()> onEscape)
{
    content->installEventFilter(new ContentFilter(field, std::move(onEscape), content));
}

QListView *rowList(const QString &accessibleName, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    // Reports mouse moves with no button held, which hover effects in the rows depend on.
    list->setMouseTracking(true);
    list->setFocusPolicy(Qt::NoFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAccessibleName(accessibleName);
    // Only the Base role changes, the ground of the list; the other colours stay as they were.
    QPalette listPalette = list->palette();
    listPalette.setColor(QPalette::Base, Qt::transparent);
    list->setPalette(listPalette);
    return list;
}

QLabel *symbol(const QString &name, qreal size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // An invalid colour falls back to the secondary one of the parent's palette. It is painted
    // into the pixmap, so a later palette change does not reach it.
    const QColor shown = color.isValid()
                             ? color
                             : QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary,
                                                        parent ? parent->palette() : QPalette());
    // The picture is a fifth larger than `size`: 10 gives 12 pixels, 13 gives 15.6 and so 16.
    const int pixels = int(std::lround(size * 1.2));
    label->setPixmap(
        QuenlaIcons::pixmap(name, shown, pixels, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(pixels, pixels);
    return label;
}

QWidget *dot(const QColor &color, int diameter, QWidget *parent)
{
    return new Dot(color, diameter, parent);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLineEdit *plainField(const QString &placeholder, qreal size, QFont::Weight weight, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFrame(false);
    field->setFont(QuenlaDesign::systemFont(size, weight));
    return field;
}

void onKeys(QLineEdit *field, std::function<void()> onReturn, std::function<void()> onEscape)
{
    // Each call adds a filter, and Qt asks the one installed last first, so a later call wins over
    // an earlier one for the keys it handles.
    field->installEventFilter(new KeyFilter(std::move(onReturn), std::move(onEscape), field));
}

} // namespace quenla::ScriptPopoverParts
