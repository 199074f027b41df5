#include "question_box.h"

#include <QMessageBox>

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Pelko"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // The text is shown as it stands, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
