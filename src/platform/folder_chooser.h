#pragma once

#include <QString>
#include <functional>

class QWidget;

// Asks the user for a folder with the desktop's chooser, opened at startDir. Empty when the
// user cancels.
QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startDir);

// Replaces the chooser, so that tests can answer it without a user. The handler gets the
// folder the chooser would open at; an empty handler restores the real chooser.
using FolderChooserHandler = std::function<QString(const QString& startDir)>;
void SetFolderChooserHandler(FolderChooserHandler handler);
