#pragma once

#include "engine/remote_session.h"

// A transfer's local file that cannot be opened: errno's text, or that it is no regular file
// (EINVAL).
SessionResult LocalFileRefused(int error);
// A transfer's local file that cannot be what (created, written, ...): errno's text.
SessionResult LocalFileFailed(const char* what, int error);
