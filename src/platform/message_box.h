#pragma once

#include <QString>
#include <functional>

class QWidget;

// Shows a modal warning box with an OK button, titled "Pelko" unless a caption is given.
void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = QString());

// Replaces the modal box, so that tests can see the messages without a user to press OK.
// An empty handler restores the real box.
using MessageBoxHandler = std::function<void(const QString& text, const QString& caption)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
