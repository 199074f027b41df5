#pragma once

#include <QString>

class QWidget;
struct SiteImport;

// Asks for the site list to import, starting at FileZilla's own. Empty when the user cancels.
QString ChooseSiteList(QWidget* parent);

// Says how many profiles the import stored and lists what it skipped and why.
void ShowImportSummary(QWidget* parent, const QString& path, const SiteImport& import,
                       const QString& passwordProblem);
