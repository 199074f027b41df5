/*
 * Opens the desktop's folder chooser, or, while a test handler is set, hands that handler the
 * start folder and returns its answer instead.
 */
#include "folder_chooser.h"

#include "replaceable_dialog.h"

#include <QFileDialog>

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startDir) {
    if (const auto& handler = DialogReplacement<FolderChooserHandler>())
        return handler(startDir);
    return QFileDialog::getExistingDirectory(parent, caption, startDir);
}

void SetFolderChooserHandler(FolderChooserHandler handler) {
    DialogReplacement<FolderChooserHandler>() = std::move(handler);
}
