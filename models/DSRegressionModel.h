#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSError.h"
#include "DSFitCache.h"
#include "mlkern.h"
#include "store/DSManagedObject.h"

class DSColumn;
class DSExplanatoryColumnVariable;
class DSExplanatoryInteractionVariable;
class DSExplanatoryVariable;
class DSOutcomeVariable;
class DSPrediction;
class DSRegressionDesign;
class DSTable;

// Progress and abort of a run: the run reports after each outcome; once
// abort is set (from any thread) it stops, inside the fit of an outcome or
// before the next one.
struct DSRegressionProgress {
    std::function<void(int64_t done, int64_t total)> report;
    std::atomic<bool> abort{false};
};

// One regression model of a table: its outcomes, explanatory variables and
// predictions, the options every fit shares, and, while loaded, the device
// data matrix that all its fits use.
class DSRegressionModel : public DSManagedObject {
public:
    DSRegressionModel();
    ~DSRegressionModel() override;

    // --- Stored attributes
    std::string name() const { return stringForKey("name"); }
    void setName(const std::string &name) { setStringForKey("name", name); }
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    DSTable *table() const;
    bool include_constant() const { return boolForKey("include_constant"); }
    void setInclude_constant(bool flag) { setBoolForKey("include_constant", flag); }
    bool fixed_effects() const { return boolForKey("fixed_effects"); }
    void setFixed_effects(bool flag) { setBoolForKey("fixed_effects", flag); }
    DSColumn *panel_column() const;
    void setPanel_column(DSColumn *column);
    bool robust_standard_errors() const { return boolForKey("robust_standard_errors"); }
    void setRobust_standard_errors(bool flag) { setBoolForKey("robust_standard_errors", flag); }
    bool clustered_standard_errors() const { return boolForKey("clustered_standard_errors"); }
    void setClustered_standard_errors(bool flag) { setBoolForKey("clustered_standard_errors", flag); }
    bool report_odds_ratios() const { return boolForKey("report_odds_ratios"); }
    void setReport_odds_ratios(bool flag) { setBoolForKey("report_odds_ratios", flag); }
    int64_t null_hypothesis() const { return int64ForKey("null_hypothesis"); }
    void setNull_hypothesis(int64_t code) { setInt64ForKey("null_hypothesis", code); }
    DSPrediction *active_prediction() const;
    void setActive_prediction(DSPrediction *prediction);

    // --- Derived values
    bool hasFixedEffects() const;
    bool hasConstantTerm() const;
    // Clustered standard errors were asked for and a panel column gives the clusters.
    bool hasClusters() const;
    int64_t numberOfOutcomeColumns() const;
    int64_t numberOfRegressors(bool all);
    int64_t totalNumberOfRegressors() { return numberOfRegressors(true); }
    int64_t numberOfIncludedRegressors() { return numberOfRegressors(false); }
    int64_t cachedNumberOfRegressors();
    // Every column the model's fits and pictures read, each once: the
    // outcomes' columns, their role columns (weights, exposure, strata,
    // default, cause) and the columns their censoring conditions compare,
    // the explanatory variables' columns (an interaction's inputs too), the
    // panel column (clusters, fixed effects), the column residuals are
    // plotted against and the table's frequency weights. A change to any
    // other column leaves the fits as they are.
    std::vector<DSColumn *> columnsRead() const;

    // --- Ordered lists
    std::vector<DSOutcomeVariable *> sortedOutcomeVariables() const;
    std::vector<DSExplanatoryVariable *> sortedExplanatoryVariables() const;
    std::vector<DSExplanatoryVariable *> sortedIncludedExplanatoryVariables() const;
    std::vector<DSExplanatoryVariable *> explanatoryVariablesSortedForDataMatrix() const;
    std::vector<DSPrediction *> sortedPredictions() const;
    DSOutcomeVariable *outcomeVariableAtIndex(int64_t index) const;
    DSExplanatoryVariable *explanatoryVariableAtIndex(int64_t index) const;
    DSPrediction *predictionAtIndex(int64_t index) const;

    // --- Insertion and removal
    void insertOutcomeVariable(DSOutcomeVariable *outcome, int64_t index);
    void insertExplanatoryVariable(DSExplanatoryVariable *variable, int64_t index);
    void insertPrediction(DSPrediction *prediction, int64_t index);
    DSOutcomeVariable *removeOutcomeVariableFromIndex(int64_t index);
    DSExplanatoryVariable *removeExplanatoryVariableFromIndex(int64_t index);
    DSPrediction *removePredictionFromIndex(int64_t index);
    // A new outcome for column at the end of the list.
    DSOutcomeVariable *insertNewOutcomeVariableWithColumn(DSColumn *column);
    DSExplanatoryColumnVariable *insertNewExplanatoryVariableWithColumn(DSColumn *column);
    DSExplanatoryInteractionVariable *insertNewInteractionVariableWithInputs(DSExplanatoryColumnVariable *a,
                                                                             DSExplanatoryColumnVariable *b);
    void ensureColumnsAreIncluded(const std::vector<DSColumn *> &columns);
    void setDefaultValues();

    // --- Transient state
    DSOutcomeVariable *active_outcome = nullptr;
    DSExplanatoryVariable *active_explanatory = nullptr;
    bool needs_regression = true;
    bool needs_panels_rebuilt = true;
    const int32_t *temp_panel_lookup();
    const int32_t *temp_panel_sizes();
    int64_t temp_panel_count();
    // The loaded data matrix, or null.
    MLKMatrixBuffer_s *data_buf();

    // --- The run and the data matrix
    // The design of the fits: record order, matrix, frequency vector and
    // estimators (made on first use, freed with the model).
    DSRegressionDesign &design();
    // mask: bit r of byte r / 8 keeps record r; length in bytes. False when
    // an outcome's fit failed with an error (in error) or the run was
    // aborted; the outcomes after it are not run.
    [[nodiscard]] bool runRegressionIfNeeded(const uint8_t *mask, int64_t length, MLKContext_s *context,
                                             DSError *error, DSRegressionProgress *progress = nullptr);
    void unloadDataMatrix();
    // How many fits of other masks are kept to be put back.
    size_t keptFitCount() const { return fit_cache_.size(); }
    MLKMatrixBuffer_s *dataBuffer(MLKContext_s *context, DSError *error = nullptr);
    void rebuildLookupTables();
    // 0 on success; the libmlkern status of the step that failed (error filled).
    [[nodiscard]] int rebuildDataMatrix(MLKContext_s *context, DSError *error = nullptr);
    // The frequency of every matrix row for the records of mask, kept by the
    // design (not the caller's to free); null with error filled when it
    // could not be loaded.
    MLKVectorBuffer_s *frequencyBufferForMask(const uint8_t *mask, int64_t length, MLKContext_s *context,
                                              DSError *error);
    // The row frequencies themselves (row order), for the buffer above.
    void frequencyValuesForMask(const uint8_t *mask, int64_t length, std::vector<double> &values);

    // --- Estimation commands in the other packages' languages
    std::string REstimationCommandForOutcome(DSOutcomeVariable *outcome);
    std::string SASEstimationCommandForOutcome(DSOutcomeVariable *outcome);
    std::string SPSSEstimationCommandForOutcome(DSOutcomeVariable *outcome);
    std::string StataEstimationCommandForOutcome(DSOutcomeVariable *outcome);

    // The two stale flags are reached by key too (the document marks models
    // stale without knowing this class); they are never stored or undone.
    DSValue valueForKey(const std::string &key) const override;
    bool setValueForKey(const std::string &key, const DSValue &value) override;

    // --- Life cycle
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    void prepareForDeletion() override;
    void removeFaultedObjects() override;
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    void transferTransientRelationshipsFromObject(DSManagedObject *source) override;

private:
    // The steps of a run, in order.
    [[nodiscard]] bool runStaleRegressions(const uint8_t *mask, int64_t length, MLKContext_s *context,
                                           DSError *error, DSRegressionProgress *progress);
    void purgePreviousResults();
    void prepareRecordOrder();
    [[nodiscard]] bool checkFrequencyWeights(const uint8_t *mask, int64_t length, DSError *error);
    // False with error filled when the fit cannot be made: a regressor
    // without values in the records of the model, an outcome of one value.
    [[nodiscard]] bool checkRecordsOfFit(DSOutcomeVariable *outcome, const uint8_t *own, int64_t own_length,
                                         const uint8_t *rows, int64_t length, DSError *error);
    // False with error filled when a binary fit is a perfect separation: a
    // failed fit whose outcome one regressor separates, or a fit whose
    // estimates ran off while fitted probabilities reached 0 or 1.
    [[nodiscard]] bool checkSeparation(DSOutcomeVariable *outcome, const uint8_t *own, int64_t own_length,
                                       DSError *error);
    // 0 when the run goes on; otherwise the outcome failed with error filled.
    [[nodiscard]] int runOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length,
                                 MLKContext_s *context, DSError *error);

    std::unique_ptr<DSRegressionDesign> design_;
    // Fits of other record masks over the same design, and what the fit the
    // objects hold now was made from (none when they hold no whole fit).
    DSFitCache fit_cache_;
    std::optional<DSFitCache::Key> fitted_key_;
};
