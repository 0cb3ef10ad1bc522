#pragma once

#include "DSDataMigrator.h"

// Version 2 to 3: every object keeps its entity; numeric data columns are
// widened from 32-bit to 64-bit floats; an outcome's weights and exposure
// columns become column relations; formatters are copied.
class DSDataMigrator003 : public DSDataMigrator {
public:
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    void transferAttributesOfObject(const DSManagedObject *source, DSManagedObject *destination,
                                    DSMigrationContext &context) const;
    // The 64-bit buffer of a 32-bit values buffer: each float widened
    // exactly, a trailing part of a float ignored; a buffer that does not
    // expand reads as empty.
    static DSValue widenedValues(const DSValue &values);

private:
    void firstPassOfTable(const DSManagedObject *source, DSManagedObject *table, DSMigrationMap &objects,
                          DSMigrationContext &context) const;
    void createRegressionModels(const DSManagedObject *source, DSManagedObject *table, DSMigrationMap &objects,
                                DSMigrationContext &context) const;
    void secondPassOfTable(const DSManagedObject *source, DSManagedObject *table, const DSMigrationMap &objects,
                           DSMigrationContext &context) const;
};
