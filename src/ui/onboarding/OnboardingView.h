#pragma once

#include <QWidget>

class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace quenla {

class OnboardingFlowModel;
class PageDots;
class ReduceMotion;
class SkyBackdrop;
class Spinner;

// The first-run flow's frame: the sky backdrop, the current step centred in a scrolling area
// and the bottom bar with Back (or a space of its size), the page dots and the primary button.
// Return presses the primary button when it is enabled, unless a text field has the focus.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    // Takes `model` as a child; preparing the shipped model starts when the view first shows.
    // With `motion` on, the backdrop, the icons and the rings stand still and nothing fades.
    OnboardingView(OnboardingFlowModel *model, ReduceMotion &motion, QWidget *parent = nullptr);

    OnboardingFlowModel &model() const { return *m_model; }
    QWidget *currentStep() const;
    QPushButton *backButton() const { return m_back; }
    QWidget *backSpace() const { return m_backSpace; }
    PageDots *pageDots() const { return m_dots; }
    QPushButton *primaryButton() const { return m_primary; }
    SkyBackdrop *backdrop() const { return m_backdrop; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStep();
    void refreshBar();
    void placePrimarySpinner();
    QWidget *makeStep();

    OnboardingFlowModel *m_model;
    ReduceMotion &m_motion;
    SkyBackdrop *m_backdrop = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_step = nullptr;
    QPushButton *m_back = nullptr;
    QWidget *m_backSpace = nullptr;
    PageDots *m_dots = nullptr;
    QPushButton *m_primary = nullptr;
    // Turns beside the title while the ready step waits for the engine.
    Spinner *m_primarySpinner = nullptr;
    bool m_shown = false;
};

} // namespace quenla
