#pragma once

#include <memory>
#include <string>
#include <vector>

class DSColumn;
class DSManagedObject;
class DSRawDataModule;
class DSStatDocument;
class DSTable;

// A QApplication, the document model with small regression entities (so
// tables own models and predictions), the Raw Data module and the default
// style sheet installed.
void rawdata_test_ensure_application();

// A new untitled document with its window, showing the Raw Data module.
std::unique_ptr<DSStatDocument> rawdata_test_new_document();
DSRawDataModule *rawdata_test_module(DSStatDocument *document);

// Stored columns appended to the table; a NaN number or a null text is
// missing. The table's record count follows the first column.
DSColumn *rawdata_test_add_numbers(DSTable *table, const std::string &name, const std::vector<double> &values);
DSColumn *rawdata_test_add_texts(DSTable *table, const std::string &name, const std::vector<const char *> &values);
DSColumn *rawdata_test_add_times(DSTable *table, const std::string &name, const std::vector<double> &values,
                                 double interval);
// A regression model of the table.
DSManagedObject *rawdata_test_add_model(DSTable *table);
