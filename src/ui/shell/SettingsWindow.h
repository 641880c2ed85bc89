#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quenla {

// The settings window: one per application, a fixed 760 x 680, hosting the settings content.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    static constexpr QSize kSize{760, 680};

private:
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace quenla
