#pragma once

#include "log.h"

/// Marks a step that is declared but not built yet.
inline void notAvailableYet() { logger::log("not available yet"); }
