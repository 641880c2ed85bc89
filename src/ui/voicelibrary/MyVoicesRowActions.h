#pragma once

#include "ui/voicelibrary/MyVoicesListView.h"

#include <QObject>

namespace quenla {

class MyVoicesController;
class MyVoicesListModel;
class VoicePreviewService;

// What the parts of a My Voices row do, by mouse, menu and keyboard: the avatar previews, Use
// uses the sample, Details opens an older prompt, the actions button and the context menu offer
// the row's menu; the tool tips name the parts. Everything it does goes to the page's controller.
class MyVoicesRowActions : public QObject {
    Q_OBJECT

public:
    MyVoicesRowActions(MyVoicesListView &list, MyVoicesListModel &model,
                       MyVoicesController &controller, VoicePreviewService &preview,
                       QObject *parent = nullptr);

    // The parts as the list reaches them from the keyboard and assistive technologies.
    MyVoicesListView::RowParts rowParts();
    void showRowMenu(int row, const QPoint &globalPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MyVoicesListView &m_list;
    MyVoicesListModel &m_model;
    MyVoicesController &m_controller;
    VoicePreviewService &m_preview;
};

} // namespace quenla
