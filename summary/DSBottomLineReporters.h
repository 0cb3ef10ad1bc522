// Every bottom-line reporter in the order the panel tries them.
#pragma once

#include <memory>
#include <vector>

#include "DSBottomLineReporter.h"

std::vector<std::unique_ptr<DSBottomLineReporter>> ds_make_bottom_line_reporters();
// The first reporter that applies to the selection; null when none does.
DSBottomLineReporter *ds_reporter_for_columns(const std::vector<std::unique_ptr<DSBottomLineReporter>> &reporters,
                                              const DSColumnSelection &columns, const DSColumnSelection &covariates);
