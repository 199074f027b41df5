// Dragging rows out of a file list and dropping onto one. A drag names the list it comes from,
// so that its owner runs the transfer on that list's selection, and a list never takes its own
// rows back.

#include "file_list_view.h"

#include "filelist/file_images.h"
#include "filelist/file_list_model.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

namespace {

const QString ROWS_MIME_TYPE = QStringLiteral("application/x-pelko-file-rows");

} // namespace

QByteArray CFileListView::DragToken() const {
    // The process as well as the list: rows of another Pelko window are not ours to transfer.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(quintptr(this));
}

QMimeData* CFileListView::CreateDragData() const {
    auto* data = new QMimeData;
    data->setData(ROWS_MIME_TYPE, DragToken());
    return data;
}

bool CFileListView::IsDragFromHere(const QMimeData* data) const {
    return data->hasFormat(ROWS_MIME_TYPE) && data->data(ROWS_MIME_TYPE) == DragToken();
}

void CFileListView::startDrag(Qt::DropActions) {
    const int row = FirstSelectedRow();
    if (row < 0)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(CreateDragData());
    const auto* items = static_cast<const CFileListModel*>(model());
    drag->setPixmap(FileImage(items->RowImage(row)).pixmap(iconSize()));
    drag->exec(Qt::CopyAction);
}

void CFileListView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void CFileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (m_dropAction && m_dropAction(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CFileListView::dropEvent(QDropEvent* event) {
    std::function<void()> action = m_dropAction ? m_dropAction(event->mimeData()) : nullptr;
    if (!action) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QTimer::singleShot(0, this, std::move(action));
}
