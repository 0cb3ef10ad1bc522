#include "DSServices.h"

#include "DSEmptyModule.h"

#include <algorithm>

const std::vector<std::string> &DSServices::moduleIdentifiers()
{
    static const std::vector<std::string> identifiers = [] {
        std::vector<std::string> out;
        for (const DSEmptyModule::Description &d : DSEmptyModule::standardDescriptions())
            out.emplace_back(d.toolbar_identifier);
        return out;
    }();
    return identifiers;
}

bool DSServices::registerModule(const std::string &identifier, ModuleFactory factory)
{
    const std::vector<std::string> &known = moduleIdentifiers();
    if (std::find(known.begin(), known.end(), identifier) == known.end() || !factory)
        return false;
    modules_[identifier] = std::move(factory);
    return true;
}

std::vector<DSServices::ModuleFactory> DSServices::moduleFactories() const
{
    std::vector<ModuleFactory> out;
    const std::vector<DSEmptyModule::Description> &descriptions = DSEmptyModule::standardDescriptions();
    for (const DSEmptyModule::Description &d : descriptions) {
        auto found = modules_.find(d.toolbar_identifier);
        if (found != modules_.end())
            out.push_back(found->second);
        else
            out.push_back([d] { return std::unique_ptr<DSStatDocumentModule>(new DSEmptyModule(d)); });
    }
    return out;
}

void DSServices::clear()
{
    modules_.clear();
    importFile = nullptr;
    importURL = nullptr;
    importDatabase = nullptr;
    importDatabaseURL = nullptr;
    fillRecentServersMenu = nullptr;
    askDatabasePassword = nullptr;
    checkForEditsThenReloadData = nullptr;
    showLinkSheetForRefresh = nullptr;
    linkName = nullptr;
    chooseSavePath.reset();
    outcomeMask.reset();
    partitionPopover.reset();
    filterController.reset();
    styleBuilder.reset();
    unloadDataMatrix.reset();
    unloadBuffers.reset();
    importerForURL.reset();
    beginImport.reset();
    fileMenu = {};
    reloadTipServer.reset();
    stackedTableSheet.reset();
    columnHasImage.reset();
    clearColumnImage.reset();
    columnImageGenerators.reset();
}

DSServices &DSServices::shared()
{
    static DSServices services;
    return services;
}
