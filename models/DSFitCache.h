#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "store/DSValue.h"

class DSManagedObject;
class DSRegressionModel;

// The results of a model's last few fits over other record masks, so that
// going back to an earlier mask (an undone filter) puts back its fit instead
// of fitting again. Owned by the model:
//
//     std::optional<DSFitCache::Key> key = DSFitCache::keyFor(model, mask, length);
//     cache.keep(model, *fitted);           // the results the objects hold
//     if (key && cache.restore(model, *key)) ...  // fitted, nothing to run
//
// A key holds what a fit reads besides the data matrix: the generation of
// the model's design (the matrix and record order it was fitted on), the
// generation of each outcome's vectors, the settings of the model and of
// its parts, the table's record count and weights, and the record mask
// itself, byte for byte. Two fits of one key read the same numbers, so the
// kept one is the one a new fit would make.
class DSFitCache {
public:
    struct Key {
        uint64_t design_generation = 0;
        std::vector<uint64_t> buffers_generations;
        std::vector<const DSManagedObject *> objects;
        std::vector<DSValue> settings;
        int64_t records = 0;
        const DSManagedObject *weights = nullptr;
        bool masked = false;
        std::vector<uint8_t> mask;
        bool operator==(const Key &other) const;
    };

    // None when the model has no matrix loaded, or its record order, matrix
    // or an outcome's vectors are to be made again before its next fit.
    DSFitCache();
    ~DSFitCache();
    DSFitCache(const DSFitCache &) = delete;
    DSFitCache &operator=(const DSFitCache &) = delete;

    static std::optional<Key> keyFor(DSRegressionModel &model, const uint8_t *mask, int64_t length);

    // Takes the results the model's objects hold, those of a fit of key,
    // into the cache (the estimators are moved out). Entries of another
    // design generation go; the oldest goes past the limit.
    void keep(DSRegressionModel &model, Key key);
    // Puts the results kept under key back into the model's objects and
    // drops the entry; false (nothing changed) when none is kept or its
    // results no longer fit the objects.
    bool restore(DSRegressionModel &model, const Key &key);
    void clear();
    size_t size() const { return entries_.size(); }

    // Fits kept besides the one the objects hold; each keeps its per-record
    // residuals and predictions.
    static constexpr size_t kLimit = 2;

private:
    struct Entry {
        Key key;
        std::vector<DSOutcomeVariable::FitResults> outcomes;
        std::vector<DSExplanatoryVariable::FitResults> variables;
    };
    std::list<Entry> entries_;
};
