#pragma once

#include "DSError.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class DSColumn;
class DSColumnSummary;
class DSDataTable;
class DSDocumentStore;
class DSManagedObject;
class DSManagedObjectContext;
class DSManagedObjectModel;
class DSTable;

// What happened to the document's data, as the session tells its listeners.
enum class DSSessionEventKind {
    TableImported,        // table: a new or reloaded table
    ColumnsCreated,       // table, columns
    WillDeleteColumns,    //
    ColumnDeletedAtIndex, // index
    ColumnsDeleted,       //
    ColumnRenamed,        // column
    ColumnsReordered,     // table
    TableDeleted,         //
    ModelChanged,         // table: its active model is another one
    ModelDeleted,         //
    ModelsNeedRegression, // table: its models are to be fitted again
    UndoPerformed,        // an undo or redo was absorbed
    StatisticsPurged,     // table, columns: their statistics are stale, views redraw
};

struct DSSessionEvent {
    explicit DSSessionEvent(DSSessionEventKind kind, DSTable *table = nullptr) : kind(kind), table(table) {}
    DSSessionEventKind kind;
    DSTable *table = nullptr;
    std::vector<DSColumn *> columns;
    DSColumn *column = nullptr;
    int64_t index = -1;
};

// The working side of an open document without its window: the active
// table's record masks made from its active filter set, the purge of cached
// statistics, the events of the data that the modules follow, and the
// landing of imported tables in the store. No Qt. The document's window
// asks it; a module's controller takes its mask, statistics and events here.
class DSDataRoot;

// A name that no table of the root but table itself has: the name when it
// is free, else the first free of "base 2", "base 3", … where base is the
// name without a number it already ends in ("canon 2" taken gives
// "canon 3"). Names compare exactly.
std::string ds_unique_table_name(const DSDataRoot *root, const DSTable *table, const std::string &name);
// Renames the table to its unique name in its root, when another table has its name.
void ds_give_table_unique_name(DSTable *table);

// What the last undo or redo reached, as the session absorbed it; the
// modules read it when they hear UndoPerformed.
struct DSUndoReach {
    // Anything may have changed: what the undo reached is not known.
    bool everything = true;
    // The columns that read their values again, with every column computed
    // from them.
    std::unordered_set<const DSManagedObject *> columns;
    // The other objects it inserted, updated or deleted.
    std::unordered_set<const DSManagedObject *> objects;
};

class DSDocumentSession {
public:
    explicit DSDocumentSession(DSDocumentStore &store);
    ~DSDocumentSession();
    DSDocumentSession(const DSDocumentSession &) = delete;
    DSDocumentSession &operator=(const DSDocumentSession &) = delete;

    DSDocumentStore &store() const { return store_; }
    // The store's object context; none before the store is made.
    DSManagedObjectContext *context() const;
    // Settles the context's pending changes (and their undo grouping).
    void processPendingChanges();
    // The current object model, the one new objects and imports are made in.
    const DSManagedObjectModel *model() const;
    // The root's active table, none before the root is fetched.
    DSTable *activeTable() const;

    // ---- Masks of the active table: one bit a record (bit i & 7 of byte
    // i >> 3 keeps record i), the length in bytes; no mask (null, 0) for all
    // records. A mask stays valid until the next request of its kind. A mask
    // that could not be made keeps no record (a buffer with length 0) and
    // lastMaskError() says why.
    static constexpr int64_t NoSlot = -1;
    // Every filter of the active filter set, kept until invalidateMask().
    uint64_t mask(const uint8_t **mask);
    // Made anew: the filter of the slot left out for the parts the flags
    // name (every part of a date filter for ds_filter_everything).
    uint64_t maskExcludingSlot(const uint8_t **mask, int64_t slot, uint32_t flags);
    // The row mask when the table zooms to its filtered values, else none.
    uint64_t zoomMask(const uint8_t **mask);
    // The filters changed: the next mask() is made again.
    void invalidateMask();
    const DSError &lastMaskError() const;
    // Filters that would clear a bit, the slot left out; 0 when the table is
    // not filtering.
    int64_t numberOfBitClearingFilters(int64_t excluded_slot, uint32_t flags) const;
    // The condition text of the active filter set; empty when not filtering.
    std::string activeConditionString() const;

    // ---- Column selection of the active table: these columns in this
    // order, each read afresh (it and the columns computed from it drop
    // their indexes and statistics).
    void selectExistingColumns(const std::vector<DSColumn *> &columns);

    // ---- Statistics over the row mask
    std::shared_ptr<DSColumnSummary> summaryOfColumn(DSColumn *column, double significance = std::nan(""));

    // ---- Purging: the columns drop their cached statistics; the refreshing
    // forms then tell the listeners (StatisticsPurged) so views redraw.
    void purgeStatsForColumns(const std::vector<DSColumn *> &columns);
    void purgeStatsForAllColumns();
    void purgeStatsAndRefreshForColumns(const std::vector<DSColumn *> &columns);
    void purgeStatsAndRefreshForAllColumns();
    // Every column of the active table whose category summary shows a
    // category of that label keeps its picture only as the last one, and
    // the summary's categories drop their pictures and colours.
    void purgeImagesForColumnsDisplayingLabel(const std::string &label);

    // ---- Events, told to the listeners in the order they subscribed.
    using Listener = std::function<void(const DSSessionEvent &event)>;
    uint64_t subscribe(Listener listener);
    void unsubscribe(uint64_t token);
    void post(const DSSessionEvent &event);
    // The data events as they are: WillDeleteColumns, ColumnRenamed,
    // ColumnsCreated (of the active table) and TableImported.
    void willDeleteColumns();
    void didChangeNameOfColumn(DSColumn *column);
    void didCreateColumns(const std::vector<DSColumn *> &columns);
    void didFinishImportingTable(DSTable *table);
    // The data events with their follow-ups: deleted columns also purge
    // every column's statistics.
    void didDeleteColumns();
    void didDeleteColumnAtIndex(int64_t index);
    // The active table's models (all, or the active one) are marked for a
    // new fit; ModelsNeedRegression.
    void allModelsNeedRegression();
    void activeModelNeedsRegression();
    // Absorbs an undo or redo: faulted objects leave the active table's
    // state, a table that is gone gives way to the first one, the columns
    // the undo reached read their values again (every column drops its
    // statistics) and the models are marked for a new fit and new panels;
    // UndoPerformed.
    void didUndoOrRedo();
    // An undo or redo begins: the objects the context reports changed from
    // now until didUndoOrRedo tell which columns it reached. Without this
    // call, every column is taken as reached.
    void willUndoOrRedo();
    // Objects the context reports inserted, updated or deleted. While an
    // undo or redo is being absorbed, they mark the columns they reach: a
    // column itself, and columns their to-one relationships lead to (not
    // through a table); an object that leads to neither a column nor a
    // table marks every column.
    void noteChangedObjects(const std::vector<DSManagedObject *> &objects);
    // What the last absorbed undo or redo reached (everything before any).
    const DSUndoReach &lastUndoReach() const { return last_undo_; }

    // ---- Import landing
    // Numbers the importer's tables from the insertion index and gives them
    // their defaults and dependents, outside the document (any thread).
    static void prepareImportedTables(const std::vector<DSDataTable *> &tables, int64_t index);
    // Copies the tables into the store at their indexes and lets the
    // importer's graph go; an untouched empty active table gives way; the
    // first copy becomes active, showing its records; TableImported for
    // each copy. The copies in order; none when the root is missing or no
    // table could be copied, the document then unchanged. Memory that runs
    // out on the way leaves the document and its undo history as they were,
    // with none and the error OutOfMemory.
    std::vector<DSTable *> landImportedTables(const std::vector<DSDataTable *> &tables,
                                              const DSManagedObjectModel *model, DSError *error = nullptr);

private:
    [[nodiscard]] bool clearUnmatchingBits(uint8_t *mask, uint64_t length, int64_t excluded_slot, uint32_t flags,
                             DSError *error) const;

    DSDocumentStore &store_;
    struct Subscription {
        uint64_t token;
        Listener listener;
    };
    std::vector<Subscription> listeners_;
    uint64_t next_token_ = 1;

    // What the undo being absorbed reached (valid while gathering_).
    struct UndoReach;
    std::unique_ptr<UndoReach> undo_reach_;
    DSUndoReach last_undo_;
    bool modelReached(const DSManagedObject *model, const UndoReach &reach,
                      const std::unordered_set<const DSManagedObject *> &reached);
    bool recordsChosenAgain(const UndoReach &reach, DSDataRoot *root, DSTable *table);
};
