// Drops onto the file lists: rows of the other list are transferred as the buttons transfer
// the selection; files from another program are sent when the local list shows them.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "local/local_directory.h"

#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <climits>
#include <cstdlib>

namespace {

// The path of a local file's URL as the file system's bytes; nothing for any other URL.
QByteArray LocalFileBytes(const QUrl& url) {
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return QByteArray();
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// The directory with every link and "." or ".." resolved, or the path as given when it cannot
// be resolved.
QByteArray ResolvedDirectory(const QByteArray& directory) {
    char resolved[PATH_MAX];
    return ::realpath(directory.constData(), resolved) ? QByteArray(resolved) : directory;
}

} // namespace

std::function<void()> CMainView::LocalDropAction(const QMimeData* data) {
    if (m_pRetrieve->isEnabled() && m_pRemoteList->IsDragFromHere(data))
        return [this] { OnRetrieve(); };
    return nullptr;
}

std::function<void()> CMainView::RemoteDropAction(const QMimeData* data) {
    if (!m_pSend->isEnabled())
        return nullptr;
    if (m_pLocalList->IsDragFromHere(data))
        return [this] { OnSend(); };
    if (data->hasUrls())
        return [this, urls = data->urls()] { SendDroppedFiles(urls); };
    return nullptr;
}

void CMainView::SendDroppedFiles(const QList<QUrl>& urls) {
    // The drop was taken when a send could start; by now a sequence may run or the session end.
    if (IsBusy() || !m_bRemoteReady)
        return;
    const QByteArray shown = ResolvedDirectory(LocalPathBytes(m_strLocalDir));
    std::vector<std::pair<QUrl, QByteArray>> inShown;
    QList<QUrl> refused;
    for (const QUrl& url : urls) {
        const QByteArray path = LocalFileBytes(url);
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray name = path.mid(slash + 1);
        const QByteArray directory = path.left(std::max<qsizetype>(slash, 1));
        if (slash >= 0 && IsPlainLocalName(LocalPathText(name)) &&
            ResolvedDirectory(directory) == shown)
            inShown.emplace_back(url, name);
        else
            refused << url;
    }
    // The list may predate the dropped files; they are sent as the button sends a selection.
    if (!inShown.empty())
        RefreshLocalList();
    m_pLocalList->clearSelection();
    for (const auto& [url, name] : inShown) {
        // A row the filter hides is not shown: it is not sent unseen.
        const int row = m_pLocalItems->RowNamed(name);
        if (row < 0 || !m_pLocalList->IsRowShown(row))
            refused << url;
        else
            m_pLocalList->selectionModel()->select(m_pLocalItems->index(row, COL_NAME),
                                                   QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
    }
    for (const QUrl& url : refused)
        AddLog(QStringLiteral("Only files of the local directory shown can be sent: ") +
               url.toDisplayString(QUrl::PreferLocalFile));
    if (!m_pLocalList->SelectedRows().isEmpty())
        OnSend();
}
