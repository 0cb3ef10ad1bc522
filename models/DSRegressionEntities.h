#pragma once

#include "DSModelEntities.h"

class DSManagedObjectModel;

// Declares the regression entities (models, outcomes and their role
// relations, explanatory column and interaction variables, predictions and
// their assumptions) with the table's models and the outcome's censoring
// conditions, and registers their classes. The derived-column entities
// (conditions) must be declared first.
void ds_add_regression_entities(DSManagedObjectModel &model, const DSTableEntities &tables);
