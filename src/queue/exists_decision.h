#pragma once

#include "filelist/file_time.h"

#include <QString>
#include <cstdint>
#include <optional>

// What the user answers when a copy job meets a target file that exists.
enum class ExistsAction { Overwrite, OverwriteIfNewer, Resume, Rename, Skip, Cancel };

// What the question shows and what may be offered.
struct ExistsQuestion {
    bool m_bRetrieve = true; // true: the target is local; false: it is on the server
    QString m_strTarget;     // the target's path or name as shown to the user
    std::uint64_t m_nSourceSize = 0;
    FILETIME m_ftSource = 0; // UTC; 0 when unknown
    std::uint64_t m_nTargetSize = 0;
    FILETIME m_ftTarget = 0;            // UTC; 0 when unknown
    bool m_bCanResume = false;          // binary, target shorter than source, server takes REST
    bool m_bServerCannotResume = false; // REST was refused: say so, offer no Resume
};

struct ExistsAnswer {
    ExistsAction m_action = ExistsAction::Cancel;
    bool m_bForRest = false; // "Do the same for the rest of this job"
};

// What a job does with one existing target.
enum class ExistsStep { Overwrite, Resume, Rename, Skip, Cancel, Ask };

// Whether Resume may be offered for this target: a server that refused REST never resumes.
bool OffersResume(const ExistsQuestion& question);

// The step an answer gives for this target. Overwrite if newer overwrites only a target that is
// older than its source, both times known, and skips it otherwise; Resume where it cannot resume
// asks again.
ExistsStep StepFor(ExistsAction action, const ExistsQuestion& question);

// The answers of one job: one object per job, dropped with it.
class CExistsPolicy {
public:
    // The step for this target from the answer remembered for the rest of the job; Ask when
    // nothing is remembered or the remembered answer cannot serve this file (Resume where it
    // cannot resume: ask again for this file).
    ExistsStep Remembered(const ExistsQuestion& question) const;
    // The step of a given answer; remembers it when m_bForRest (never Cancel, which ends the job).
    // An answer for this file alone leaves the remembered one in place.
    ExistsStep Apply(const ExistsAnswer& answer, const ExistsQuestion& question);

private:
    std::optional<ExistsAction> m_remembered;
};
