#include "DSDocumentServices.h"

const char *const DSUserDefaultsDidChangeNotification = "DSUserDefaultsDidChangeNotification";

namespace {
DSApplicationServices *shared_services = nullptr;
} // namespace

DSApplicationServices *DSApplicationServices::shared()
{
    return shared_services;
}

void DSApplicationServices::setShared(DSApplicationServices *services)
{
    shared_services = services;
}
