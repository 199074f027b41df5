#pragma once

#include "filelist/file_time.h"

#include <QObject>
#include <functional>

class CLocalListModel;
class CRemoteListModel;

// The comparison of the two lists' folders: while it is on, the rows of both are marked (see
// CompareFolders) and marked again whenever either list changes. Nothing is marked while the
// remote list is empty, as it is without a session.
class CListComparison : public QObject {
public:
    CListComparison(CLocalListModel* local, CRemoteListModel* remote, QObject* parent = nullptr);

    // How exact the remote list's times are: SECOND_STEP or MINUTE_STEP. Seconds unless told.
    std::function<FILETIME()> m_remoteTimeStep;

    void SetOn(bool on);

private:
    void Update();

    CLocalListModel* m_pLocal;
    CRemoteListModel* m_pRemote;
    bool m_bOn = false;
};
