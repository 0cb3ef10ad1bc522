#include "DSDocumentServices.h"

const char *const DSUserDefaultsDidChangeNotification = "DSUserDefaultsDidChangeNotification";

namespace {
DSApplicationServices *shared_services = nullptr;
DSImportHooks import_hooks;
DSRegressionHooks regression_hooks;
} // namespace

DSApplicationServices *DSApplicationServices::shared()
{
    return shared_services;
}

void DSApplicationServices::setShared(DSApplicationServices *services)
{
    shared_services = services;
}

const DSImportHooks &DSImportHooks::shared()
{
    return import_hooks;
}

void DSImportHooks::setShared(const DSImportHooks &hooks)
{
    import_hooks = hooks;
}

const DSRegressionHooks &DSRegressionHooks::shared()
{
    return regression_hooks;
}

void DSRegressionHooks::setShared(const DSRegressionHooks &hooks)
{
    regression_hooks = hooks;
}
