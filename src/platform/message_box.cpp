/*
 * Shows a warning box with the given title or the default one, or passes the text and that same
 * title to a test handler when one is set.
 */
#include "message_box.h"

#include "replaceable_dialog.h"

#include <QMessageBox>

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption) {
    const QString title = caption.isEmpty() ? QStringLiteral("Pelko") : caption;
    if (const auto& handler = DialogReplacement<MessageBoxHandler>()) {
        handler(text, title);
        return;
    }
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    DialogReplacement<MessageBoxHandler>() = std::move(handler);
}
