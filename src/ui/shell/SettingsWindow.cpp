#include "ui/shell/SettingsWindow.h"

#include <QAccessibleWidget>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace quenla {

namespace {

// A plain widget made a window reads as a filler to a screen reader; this one is a window.
class SettingsWindowAccessible : public QAccessibleWidget {
public:
    explicit SettingsWindowAccessible(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }
};

QAccessibleInterface *settingsWindowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("quenla::SettingsWindow") && object->isWidgetType())
        return new SettingsWindowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

SettingsWindow::SettingsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(kSize);
    static const bool accessible = [] {
        QAccessible::installFactory(settingsWindowAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // Esc and Ctrl+W close it, as they close any secondary window of the desktop.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void SettingsWindow::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

} // namespace quenla
