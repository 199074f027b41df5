#include "message_box.h"

#include <QMessageBox>

namespace {
MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption) {
    const QString title = caption.isEmpty() ? QStringLiteral("Pelko") : caption;
    if (CurrentHandler()) {
        CurrentHandler()(text, title);
        return;
    }
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    CurrentHandler() = std::move(handler);
}
