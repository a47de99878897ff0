// The host's clock, as the documents and the import date their rows.
#pragma once

#include "records/field.h"

namespace tr {

// The host's local clock time, to the microsecond.
DateTime LocalNow();

}  // namespace tr
