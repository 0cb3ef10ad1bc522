#include "DSRegressionWiring.h"

#include "DSDocumentServices.h"
#include "DSOutcomeVariable.h"
#include "DSRegressionModel.h"
#include "DSServices.h"
#include "DSStatDocument.h"

void ds_install_regression_wiring(DSServices &services)
{
    services.unloadDataMatrix = [](DSManagedObject *object) {
        if (auto *model = dynamic_cast<DSRegressionModel *>(object))
            model->unloadDataMatrix();
    };
    services.unloadBuffers = [](DSManagedObject *object) {
        if (auto *model = dynamic_cast<DSRegressionModel *>(object))
            object = model->active_outcome;
        if (auto *outcome = dynamic_cast<DSOutcomeVariable *>(object))
            outcome->unloadBuffers();
    };
    services.outcomeMask = [](DSOutcomeVariable *outcome, const uint8_t **mask, const uint8_t *rows,
                              uint64_t length) -> uint64_t {
        return uint64_t(outcome->getModelMask(mask, rows, int64_t(length)));
    };
}
