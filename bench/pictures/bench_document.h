// What the picture timers share: an untitled document opened by the
// application's own delegate, numeric columns filled from a function of the
// record, and a wall-clock stopwatch.
#pragma once

#include <cstdlib>
#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "DSAppDelegate.h"
#include "DSDataTable.h"
#include "DSDocumentController.h"
#include "DSInstallSubsystems.h"
#include "DSNumericDataColumn.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "store/DSManagedObjectContext.h"

namespace bench {

inline uint64_t mulmod(uint64_t i, uint64_t a, uint64_t m) { return ((i % m) * (a % m)) % m; }

// The untitled document of a launched delegate, its table holding n records;
// null, said on stderr, when it cannot be opened.
inline DSStatDocument *open_document(DSAppDelegate &delegate, int64_t n)
{
    qputenv("KORVID_NO_ALERTS", "1");
    ds_install_subsystems(DSServices::shared());
    delegate.applicationDidFinishLaunching();
    DSError error;
    DSStatDocument *document = delegate.documentController()->openUntitledDocumentAndDisplay(false, &error);
    if (!document) {
        std::fprintf(stderr, "no document: %s\n", error.message.c_str());
        return nullptr;
    }
    dynamic_cast<DSDataTable *>(document->active_table())->setNum_records(n);
    return document;
}

inline DSDataTable *data_table(DSStatDocument *document)
{
    return dynamic_cast<DSDataTable *>(document->active_table());
}

inline DSNumericDataColumn *column(DSStatDocument *document, const char *name, int64_t n,
                                   double (*value)(int64_t))
{
    DSDataTable *t = data_table(document);
    auto *c = document->managedObjectContext()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    c->setDefaultValues();
    c->setName(name);
    c->setIndex(int64_t(t->columns().size()));
    c->setTable(t);
    c->makeDependencies();
    for (int64_t i = 0; i < n; ++i)
        if (!(c->appendValue(value(i)))) std::abort();
    c->save();
    return c;
}

inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench
