#pragma once

#include <QString>
#include <QStringList>

class QWidget;
struct SiteImport;

// Asks for the site list to import, starting at FileZilla's own. Empty when the user cancels.
QString ChooseSiteList(QWidget* parent);

// The lines of the import's summary under its first line: the sites skipped with their reasons,
// then what was left out of imported ones, then the password problem when there was one.
QStringList ImportSummaryLines(const SiteImport& import, const QString& passwordProblem);

// Says how many profiles the import stored and lists what it skipped and why.
void ShowImportSummary(QWidget* parent, const QString& path, const SiteImport& import,
                       const QString& passwordProblem);
