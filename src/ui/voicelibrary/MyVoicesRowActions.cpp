/*
 * Turns clicks, context menu requests and tool tip queries on the list's viewport into calls on
 * the controller, and offers the same actions to the list as callbacks. A mouse event is resolved
 * in two steps: the view finds the row under the pointer, then its delegate says which part was
 * hit. Both routes meet in showRowMenu, which builds the menu for the row's kind. Items are looked
 * up when an event or call comes in, so labels and enabled states follow the current model and
 * preview state.
 */
#include "ui/voicelibrary/MyVoicesRowActions.h"

#include "ui/voicelibrary/MyVoicesListModel.h"
#include "workspace/voicelibrary/MyVoicesController.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

namespace quenla {

namespace {

using namespace MyVoicesLibrary;
using Part = MyVoicesRowDelegate::Part;
using Item = MyVoicesListModel::Item;
using Kind = MyVoicesListModel::Kind;

// A tool tip shown exactly as written: data texts such as names never read as markup.
QString plainToolTip(const QString &text)
{
    // The paragraph tag makes Qt read the string as rich text, and escaping keeps its characters
    // literal, so a name holding a less-than sign shows that sign instead of opening a tag.
    // pre-wrap keeps line breaks and runs of spaces but still wraps long text.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

MyVoicesRowActions::MyVoicesRowActions(MyVoicesListView &list, MyVoicesListModel &model,
                                       MyVoicesController &controller, VoicePreviewService &preview,
                                       QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_model(model)
    , m_controller(controller)
    , m_preview(preview)
{
    // A scroll area's mouse, context menu and tool tip events arrive at its viewport, so the
    // filter goes there. Their positions are then viewport coordinates, as indexAt and visualRect
    // expect.
    m_list.viewport()->installEventFilter(this);
}

// Returning true ends the event here, before the list handles it. What is not handled passes
// through the base class on to the view.
bool MyVoicesRowActions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list.viewport())
        return QObject::eventFilter(watched, event);
    // The cast is unchecked: the list's item delegate must be a MyVoicesRowDelegate whenever an
    // event reaches this point.
    auto *delegate = static_cast<MyVoicesRowDelegate *>(m_list.itemDelegate());
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint position = mouse->position().toPoint();
        // The view's row number is used directly in m_model, so the list must show that model
        // itself, without a sorting or filtering proxy in between.
        const QModelIndex index = m_list.indexAt(position);
        if (!index.isValid())
            break;
        const Item &item = m_model.item(index.row());
        switch (delegate->hitTest(m_list.visualRect(index), index, position)) {
        case Part::avatar:
            m_controller.togglePreview(item.profile);
            return true;
        case Part::use:
            // A click on a Use control that is selected or has no audio does nothing, but is still
            // consumed. The same two conditions stand in the enabled and press callbacks and in
            // the row menu; change them together.
            if (!item.selected && item.audioPath)
                m_controller.useSample(item.profile);
            return true;
        case Part::details:
            m_controller.showDesignedVoiceDetail(item.legacy);
            return true;
        case Part::menu:
            showRowMenu(index.row(), m_list.viewport()->mapToGlobal(position));
            return true;
        // Headers and the space between the buttons end here, and the release goes on to the view.
        case Part::none:
        case Part::note:
            break;
        }
        break;
    }
    case QEvent::ContextMenu: {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = m_list.indexAt(menu->pos());
        // Only sample rows have a context menu.
        if (index.isValid() && m_model.item(index.row()).kind == Kind::sample) {
            showRowMenu(index.row(), menu->globalPos());
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_list.indexAt(help->pos());
        const QString text = index.isValid()
                                 ? delegate->toolTip(m_list.visualRect(index), index, help->pos())
                                 : QString();
        // A point outside the rows also gives empty text, which hides a tip left over from another
        // part.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(text), m_list.viewport());
        // Consumed even without text, so the view does not go on to its default tool tip handling.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// The callbacks capture this, so this object must live as long as the list may call them. The row
// must exist in the model; a header row is accepted and has no parts.
MyVoicesListView::RowParts MyVoicesRowActions::rowParts()
{
    MyVoicesListView::RowParts parts;
    parts.parts = [this](int row) -> std::vector<Part> {
        switch (m_model.item(row).kind) {
        case Kind::sample:
            return {Part::avatar, Part::use, Part::menu};
        case Kind::legacy:
            return {Part::details, Part::menu};
        case Kind::header:
            break;
        }
        return {};
    };
    parts.name = [this](int row, Part part) -> QString {
        const Item &item = m_model.item(row);
        const QString name = m_model.data(m_model.index(row), Qt::DisplayRole).toString();
        switch (part) {
        case Part::avatar: {
            const QString id = previewIdentifier(item.profile);
            // The service is shared by the rows, so its loading and playing states count only for
            // the row whose identifier is the current one.
            if (m_preview.currentlyPlayingVoiceId() == id && m_preview.isLoading())
                return QStringLiteral("Cancel loading ") + name;
            if (m_preview.currentlyPlayingVoiceId() == id && m_preview.isPlaying())
                return QStringLiteral("Stop preview of ") + name;
            return QStringLiteral("Preview ") + name;
        }
        case Part::use:
            return item.selected ? QStringLiteral("Selected") : QStringLiteral("Use ") + name;
        case Part::details:
            return QStringLiteral("Details");
        case Part::menu:
            return QStringLiteral("Actions for ") + name;
        case Part::none:
        case Part::note:
            break;
        }
        return {};
    };
    parts.enabled = [this](int row, Part part) {
        const Item &item = m_model.item(row);
        switch (part) {
        case Part::avatar:
            return item.audioPath.has_value();
        case Part::use:
            return !item.selected && item.audioPath.has_value();
        case Part::details:
        case Part::menu:
            return true;
        case Part::none:
        case Part::note:
            break;
        }
        return false;
    };
    parts.press = [this](int row, Part part) {
        // A copy: what the press does may rebuild the list.
        const Item item = m_model.item(row);
        switch (part) {
        case Part::avatar:
            m_controller.togglePreview(item.profile);
            break;
        case Part::use:
            if (!item.selected && item.audioPath)
                m_controller.useSample(item.profile);
            break;
        case Part::details:
            m_controller.showDesignedVoiceDetail(item.legacy);
            break;
        case Part::menu: {
            // There is no pointer position to use here, so the menu opens at the lower left corner
            // of the row's actions button. partRect answers in viewport coordinates, hence the
            // mapping.
            const QRect rect = m_list.partRect(row, Part::menu);
            showRowMenu(row, m_list.viewport()->mapToGlobal(rect.bottomLeft()));
            break;
        }
        case Part::none:
        case Part::note:
            break;
        }
    };
    parts.openMenu = [this](int row, const QPoint &position) { showRowMenu(row, position); };
    return parts;
}

// Builds the menu for the row's kind and blocks in exec until it closes. Labels and enabled states
// are settled once, before the menu opens.
void MyVoicesRowActions::showRowMenu(int row, const QPoint &globalPosition)
{
    // exec runs an event loop in which the model may change, so the item is copied here and again
    // into each action's lambda. The actions then work on the voice the menu was opened for, even
    // if another one now stands at that row.
    const Item item = m_model.item(row);
    QMenu menu(&m_list);
    if (item.kind == Kind::sample) {
        const QString id = previewIdentifier(item.profile);
        const bool current = m_preview.currentlyPlayingVoiceId() == id;
        QAction *use = menu.addAction(item.selected ? QStringLiteral("Selected")
                                                    : QStringLiteral("Use voice"));
        use->setEnabled(!item.selected && item.audioPath.has_value());
        connect(use, &QAction::triggered, this,
                [this, item] { m_controller.useSample(item.profile); });
        QAction *previewAction =
            menu.addAction(current && m_preview.isLoading()   ? QStringLiteral("Cancel preview")
                           : current && m_preview.isPlaying() ? QStringLiteral("Stop preview")
                                                              : QStringLiteral("Preview"));
        previewAction->setEnabled(item.audioPath.has_value());
        connect(previewAction, &QAction::triggered, this,
                [this, item] { m_controller.togglePreview(item.profile); });
        QAction *edit = menu.addAction(QStringLiteral("Edit"));
        connect(edit, &QAction::triggered, this,
                [this, item] { m_controller.editSample(item.profile); });
        menu.addSeparator();
        QAction *remove = menu.addAction(QStringLiteral("Delete"));
        connect(remove, &QAction::triggered, this,
                [this, item] { m_controller.requestSampleDelete(item.profile); });
    } else if (item.kind == Kind::legacy) {
        // Both offers are asked anew for each menu. If neither holds, the separator below comes
        // first, and QMenu by default does not show a leading separator.
        if (m_controller.offersRemix()) {
            QAction *remix = menu.addAction(QStringLiteral("Remix"));
            connect(remix, &QAction::triggered, this,
                    [this, item] { m_controller.remixDesignedVoice(item.legacy); });
        }
        if (m_controller.offersLegacyUse()) {
            QAction *use = menu.addAction(QStringLiteral("Use (legacy)"));
            connect(use, &QAction::triggered, this,
                    [this, item] { m_controller.useDesignedVoice(item.legacy); });
        }
        menu.addSeparator();
        QAction *remove = menu.addAction(QStringLiteral("Delete"));
        connect(remove, &QAction::triggered, this,
                [this, item] { m_controller.requestLegacyDelete(item.legacy); });
    } else {
        // A header has no actions, so no empty menu pops up.
        return;
    }
    menu.exec(globalPosition);
}

} // namespace quenla
