#pragma once

#include "filelist/file_time.h"

#include <string>

// Gives the file the modification time utc; its access time stays. False with errno set.
bool SetLocalModifiedTime(const std::string& path, FILETIME utc);
