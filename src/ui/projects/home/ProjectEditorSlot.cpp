/*
 * Builds one flat button at the top left of its page and runs the caller's close callback on a
 * click; the trailing stretch keeps the button at the top.
 */
#include "ui/projects/home/ProjectEditorSlot.h"

#include "ui/design/QuenlaIcons.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

ProjectEditorSlot::ProjectEditorSlot(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ProjectEditorSlot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_back = new QPushButton(QuenlaIcons::icon(QStringLiteral("chevron.left")),
                             QStringLiteral("Projects"), this);
    m_back->setFlat(true);
    m_back->setToolTip(QStringLiteral("Save and return to all projects"));
    // The callback moves into the connection, which ends with this widget. A null context never
    // arises, and an empty callback makes the click do nothing.
    connect(m_back, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    layout->addWidget(m_back, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

} // namespace quenla
