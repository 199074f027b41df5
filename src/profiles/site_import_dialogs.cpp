#include "site_import_dialogs.h"

#include "profiles/site_import.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// A summary box stays on the screen: a longer list goes under "Show Details...".
constexpr int SHOWN_LINES = 15;

} // namespace

QString ChooseSiteList(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Import FileZilla Sites"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("FileZilla site lists (sitemanager.xml *.xml)"),
                           QStringLiteral("All files (*)")});
    const QFileInfo start(DefaultSiteManagerPath());
    dialog.setDirectory(start.dir().exists() ? start.absolutePath() : QDir::homePath());
    if (start.exists())
        dialog.selectFile(start.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

namespace {

// The lines of the import's summary under its first line: the sites skipped with their reasons,
// then what was left out of imported ones, then the password problem when there was one.
QStringList ImportSummaryLines(const SiteImport& import, const QString& passwordProblem) {
    QStringList lines;
    for (const SiteNote& skipped : import.m_skipped)
        lines << QStringLiteral("Skipped \"%1\": %2.").arg(skipped.m_strName, skipped.m_strText);
    for (const SiteNote& note : import.m_notes)
        lines << QStringLiteral("Imported \"%1\", but %2.").arg(note.m_strName, note.m_strText);
    if (!passwordProblem.isEmpty())
        lines << QStringLiteral("The passwords could not be stored protected (%1). They are used "
                                "in this run but not saved.")
                     .arg(passwordProblem);
    return lines;
}

} // namespace

void ShowImportSummary(QWidget* parent, const QString& path, const SiteImport& import,
                       const QString& passwordProblem) {
    const qsizetype sites = qsizetype(import.m_profiles.size() + import.m_skipped.size());
    QString text = QStringLiteral("Imported %1 of %2 %3 from %4.")
                       .arg(import.m_profiles.size())
                       .arg(sites)
                       .arg(sites == 1 ? QStringLiteral("site") : QStringLiteral("sites"), path);
    const QStringList lines = ImportSummaryLines(import, passwordProblem);
    if (!lines.isEmpty())
        text += QStringLiteral("\n\n") + lines.mid(0, SHOWN_LINES).join(QLatin1Char('\n'));
    if (lines.size() > SHOWN_LINES)
        text +=
            QStringLiteral("\n... and %1 more (see the details).").arg(lines.size() - SHOWN_LINES);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Pelko"), text, QMessageBox::Ok,
                    parent);
    // Names come from another program's file: shown as they stand, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (lines.size() > SHOWN_LINES)
        box.setDetailedText(lines.join(QLatin1Char('\n')));
    box.exec();
}
