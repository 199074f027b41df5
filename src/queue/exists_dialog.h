#pragma once

#include "exists_decision.h"

#include <functional>

class QWidget;

// Answers the question instead of the dialog while it is set (through
// DialogReplacement<ExistsDialogReplacement>()), so that tests need no user; empty: the dialog.
struct ExistsDialogReplacement : std::function<ExistsAnswer(const ExistsQuestion&)> {
    using function::function;
};

// Asks in a modal dialog what to do with a target file that exists. Skip is the default button,
// so that a stray Enter replaces nothing; Escape and closing the dialog answer Cancel.
ExistsAnswer AskFileExists(QWidget* parent, const ExistsQuestion& question);
