#include "DSColumnImageGenerator.h"

namespace {
DSColumnImageGenerator::Factory generators_factory = nullptr;
bool (*has_image_hook)(DSColumn *) = nullptr;
void (*clear_image_hook)(DSColumn *) = nullptr;
} // namespace

bool DSColumnImageGenerator::columnHasImage(DSColumn *column)
{
    return has_image_hook && has_image_hook(column);
}

void DSColumnImageGenerator::clearImage(DSColumn *column)
{
    if (clear_image_hook)
        clear_image_hook(column);
}

void DSColumnImageGenerator::setImageHooks(bool (*has_image)(DSColumn *), void (*clear_image)(DSColumn *))
{
    has_image_hook = has_image;
    clear_image_hook = clear_image;
}

void DSColumnImageGenerator::setStandardGeneratorsFactory(Factory factory)
{
    generators_factory = factory;
}

std::vector<std::shared_ptr<DSColumnImageGenerator>> DSColumnImageGenerator::standardGenerators()
{
    return generators_factory ? generators_factory() : std::vector<std::shared_ptr<DSColumnImageGenerator>>{};
}
