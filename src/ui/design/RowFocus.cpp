#include "ui/design/RowFocus.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

namespace quenla::QuenlaDesign {

namespace {

class CurrentRowKeeper : public QObject {
public:
    explicit CurrentRowKeeper(QAbstractItemView &view)
        : QObject(&view)
        , m_view(view)
    {
        view.installEventFilter(this);
        view.viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view.viewport()) {
            // A click makes a row current without giving the focus to a view that takes it by
            // Tab only; once the press has been handled (and any menu it opened is up), the row
            // is put aside as at a focus-out.
            if (event->type() == QEvent::MouseButtonPress)
                QMetaObject::invokeMethod(
                    this, [this] { keepAsideUnlessFocused(); }, Qt::QueuedConnection);
            return false;
        }
        if (watched != &m_view || !m_view.selectionModel())
            return false;
        QItemSelectionModel &selection = *m_view.selectionModel();
        if (event->type() == QEvent::FocusOut && selection.currentIndex().isValid()) {
            m_kept = selection.currentIndex();
            selection.setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        } else if (event->type() == QEvent::FocusIn) {
            if (m_kept.isValid() && m_kept.model() == m_view.model() &&
                !selection.currentIndex().isValid())
                selection.setCurrentIndex(m_kept, QItemSelectionModel::NoUpdate);
            m_kept = QPersistentModelIndex();
        }
        return false;
    }

private:
    void keepAsideUnlessFocused()
    {
        QItemSelectionModel *selection = m_view.selectionModel();
        if (m_view.hasFocus() || !selection || !selection->currentIndex().isValid())
            return;
        m_kept = selection->currentIndex();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }

    QAbstractItemView &m_view;
    QPersistentModelIndex m_kept;
};

} // namespace

void keepCurrentRowWithFocus(QAbstractItemView &view)
{
    new CurrentRowKeeper(view);
}

} // namespace quenla::QuenlaDesign
