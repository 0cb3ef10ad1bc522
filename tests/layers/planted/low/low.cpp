/*
 * Free functions that pass a Document pointer to one member call each, with low() adding the 1
 * from high(). The pointer is used untested, so it must refer to a live object.
 */
#include "high.h"

#include <QString>

#include <cstdint>

struct Document {
    uint64_t getMask(const uint8_t **mask);
    void *active_table();
    void *managedObjectContext();
    void processPendingChanges();
    void purgeStatsForAllColumns(void *sender);
};

uint64_t low(Document *doc)
{
    // A throwaway out-parameter; the sum uses the returned number alone.
    const uint8_t *mask = nullptr;
    return doc->getMask(&mask) + uint64_t(high());
}

// Data work through the document, where its session does the same.
void *lowTable(Document *document) { return document->active_table(); }
void *lowContext(Document *doc) { return doc->managedObjectContext(); }
void lowSettle(Document *doc) { doc->processPendingChanges(); }
void lowPurge(Document *document_) { document_->purgeStatsForAllColumns(nullptr); }
