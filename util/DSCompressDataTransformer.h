#pragma once

#include <optional>

#include "DSData.h"

// The reversible value transformer that a data model names for binary
// attributes kept compressed: forward is zlibDeflate, reverse zlibInflate; no
// value stays no value.
class DSCompressDataTransformer {
public:
    static constexpr const char *className() { return "DSCompressDataTransformer"; }
    static bool allowsReverseTransformation() { return true; }

    std::optional<DSData> transformedValue(const std::optional<DSData> &value) const;
    std::optional<DSData> reverseTransformedValue(const std::optional<DSData> &value) const;
};
