/*
 * Turns one answer about an existing target into the step a copy job takes for it, and keeps the
 * answer a job is told to reuse. StepFor maps an action to a step using the question's times and
 * resume flags. CExistsPolicy holds one remembered action: Apply sets it and Remembered reads it
 * for each later target.
 */
#include "exists_decision.h"

namespace {

// Unknown times never make a source newer: an unknown time could be either.
bool SourceIsNewer(const ExistsQuestion& question) {
    // Example: a source time of 200 against a target time of 100 gives true, while a target time
    // of 0 gives false whatever the source.
    return question.m_ftSource != 0 && question.m_ftTarget != 0 &&
           question.m_ftSource > question.m_ftTarget;
}

} // namespace

bool OffersResume(const ExistsQuestion& question) {
    return question.m_bCanResume && !question.m_bServerCannotResume;
}

ExistsStep StepFor(ExistsAction action, const ExistsQuestion& question) {
    switch (action) {
    case ExistsAction::Overwrite:
        return ExistsStep::Overwrite;
    case ExistsAction::OverwriteIfNewer:
        return SourceIsNewer(question) ? ExistsStep::Overwrite : ExistsStep::Skip;
    case ExistsAction::Resume:
        return OffersResume(question) ? ExistsStep::Resume : ExistsStep::Ask;
    case ExistsAction::Rename:
        return ExistsStep::Rename;
    case ExistsAction::Skip:
        return ExistsStep::Skip;
    case ExistsAction::Cancel:
        break;
    }
    // Cancel, and any value outside the listed actions, ends up here as Cancel.
    return ExistsStep::Cancel;
}

ExistsStep CExistsPolicy::Remembered(const ExistsQuestion& question) const {
    return m_remembered ? StepFor(*m_remembered, question) : ExistsStep::Ask;
}

ExistsStep CExistsPolicy::Apply(const ExistsAnswer& answer, const ExistsQuestion& question) {
    if (answer.m_bForRest && answer.m_action != ExistsAction::Cancel)
        m_remembered = answer.m_action;
    return StepFor(answer.m_action, question);
}
