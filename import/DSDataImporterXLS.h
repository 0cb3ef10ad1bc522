#pragma once
#include "DSDataImporter.h"
class DSDataImporterXLS : public DSDataImporter { public: using DSDataImporter::DSDataImporter; };
