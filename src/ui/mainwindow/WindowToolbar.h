#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace quenla {

class ContentViewModel;
class ModelPickerButton;
class ModelPickerPopover;

// The toolbar row above the detail column: Back while the settings pane shows, and the model
// picker's button in Create Speech and Queue, whose popover opens below it while the window
// model says so.
class WindowToolbar : public QWidget {
    Q_OBJECT

public:
    // `onBack` takes Back's click; the popover floats over `popoverParent`.
    WindowToolbar(ContentViewModel &model, std::function<void()> onBack, QWidget &popoverParent,
                  QWidget *parent);

    QPushButton *backButton() const { return m_back; }
    ModelPickerButton *pickerButton() const { return m_pickerButton; }
    ModelPickerPopover *popover() const { return m_popover; }

    // Follows the window model; the popover opens only while `onScreen`.
    void refresh(bool onScreen);

private:
    ContentViewModel &m_model;
    QPushButton *m_back = nullptr;
    ModelPickerButton *m_pickerButton = nullptr;
    ModelPickerPopover *m_popover = nullptr;
};

} // namespace quenla
