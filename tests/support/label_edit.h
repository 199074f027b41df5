#pragma once

#include "filelist/file_list_view.h"

#include <QLineEdit>
#include <QtTest>

// Types text into the list's label editor and ends the edit with the key. An edit picked from a
// menu or with a key opens its editor from the event loop, and Enter ends it through a queued
// call: the editor is waited for, then its going.
inline void FinishEdit(CFileListView* list, const QString& text, Qt::Key key) {
    QTRY_VERIFY(list->findChild<QLineEdit*>());
    auto* editor = list->findChild<QLineEdit*>();
    editor->setText(text);
    QTest::keyClick(editor, key);
    QTRY_VERIFY(!list->findChild<QLineEdit*>());
}
