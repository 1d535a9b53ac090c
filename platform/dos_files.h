// The DOS file system over the host's: drive C: is "/", "\" and "/" both
// separate names, names match without regard to ASCII case, attributes and
// packed dates as DOS reports them, files of fixed-size records, DOS error
// numbers, and the safe rewrite for every file the programs write. Each
// concern has a header of its own; this one brings them all.
#pragma once

#include "platform/crash_rescue.h"
#include "platform/dos_dates.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/dos_paths.h"
#include "platform/lookup_cache.h"
#include "platform/record_files.h"
