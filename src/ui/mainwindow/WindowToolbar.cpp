/*
 * Shows a row with a back button and a model picker button, and keeps both and the picker's
 * popover in step with the window model. The picker button's click does not open the popover
 * directly: it toggles a state in the model, and refresh() reads that state to show or hide the
 * popover. So refresh() has to run after the model changes, and once after construction to settle
 * the first state.
 */
#include "ui/mainwindow/WindowToolbar.h"
#include "ui/design/DesignLayout.h"

#include "ui/mainwindow/ModelPicker.h"
#include "ui/mainwindow/PickerGlyph.h"
#include "ui/shell/ToastOverlay.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/WindowNavigation.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quenla {

WindowToolbar::WindowToolbar(ContentViewModel &model, std::function<void()> onBack,
                             QWidget &popoverParent, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("WindowToolbar"));
    setProperty(ToastOverlay::kKeepClearProperty, true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 0, 6);
    row->setSpacing(0);
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_back->setIcon(
        glyphIcon(PickerGlyph::Kind::chevronLeft, 14, palette().color(QPalette::ButtonText)));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_back);
    row->addStretch(1);
    m_pickerButton = new ModelPickerButton(this);
    row->addWidget(m_pickerButton);
    row->addSpacing(8);
    setMinimumHeight(38);

    connect(m_back, &QPushButton::clicked, this, std::move(onBack));
    connect(m_pickerButton, &QAbstractButton::clicked, &m_model.models(),
            &ModelPickerState::toggleModelPicker);

    m_popover = new ModelPickerPopover(&m_model, &popoverParent);
    m_popover->hide();
}

void WindowToolbar::refresh(bool onScreen)
{
    const NavigationItem nav = m_model.navigation().selectedNav();
    QuenlaDesign::setVisibleLazily(m_back, nav == NavigationItem::settings);
    const bool pickerShown = nav == NavigationItem::tts || nav == NavigationItem::queue;
    QuenlaDesign::setVisibleLazily(m_pickerButton, pickerShown);
    m_pickerButton->setTitle(m_model.models().modelPickerTitle());

    // The model's wish alone is not enough: if it is set while the settings pane shows, open is
    // false and a visible popover is hidden.
    const bool open = pickerShown && m_model.models().showModelPicker();
    // A popover that already shows is rebuilt if needed, not shown again. If it is wanted while
    // off screen, nothing happens, and a later refresh() with onScreen true shows it.
    if (open && !m_popover->isVisible() && onScreen)
        m_popover->showBelow(m_pickerButton);
    else if (open && m_popover->isVisible())
        m_popover->rebuildIfChanged();
    else if (!open && m_popover->isVisible())
        m_popover->hide();
}

} // namespace quenla
