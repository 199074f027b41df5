#pragma once

#include "filelist/file_list_view.h"
#include "when.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest>

// Opens the list's context menu as a right click does and picks the entry with the text.
inline void PickFromContextMenu(QAbstractItemView* list, const QString& text) {
    bool found = false;
    When pick([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
              [text, &found] {
                  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                  for (QAction* action : menu->actions()) {
                      if (action->text() == text && action->isVisible() && action->isEnabled()) {
                          menu->setActiveAction(action);
                          found = true;
                      }
                  }
                  if (found)
                      QTest::keyClick(menu, Qt::Key_Return);
                  else
                      menu->close();
              });
    const QPoint point = list->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
    QCoreApplication::sendEvent(list->viewport(), &event);
    QVERIFY(pick.Done());
    QVERIFY2(found, qPrintable(text));
}

// Runs a list action as the user would: "menu:" and the context menu entry's text, or keys.
inline void TriggerListAction(CFileListView* list, const QString& trigger) {
    if (trigger.startsWith(QLatin1String("menu:")))
        PickFromContextMenu(list, trigger.mid(5));
    else
        QTest::keySequence(list, QKeySequence::fromString(trigger));
}
