// Reporters of survival times, of categorical columns and of time columns.
#pragma once

#include "DSBottomLineReporter.h"

// Each reporter here derives directly from DSBottomLineReporter and lists, through the
// DS_REPORTER_ macros, the outputs it declares itself; an output it leaves out stays as the base
// class has it. This one lists no command for any language.
class DSBottomLineReporterSurvivalNoCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
};

class DSBottomLineReporterSurvivalOneCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

// Lists only a result, so sentence, short form and commands all stay with the base.
class DSBottomLineReporterMultipleSurvival : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
};

class DSBottomLineReporterCategoriesNoCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

// Lists the same four command languages as the reporter without a covariate, but leaves the
// sentence and the short form to the base.
class DSBottomLineReporterCategoriesWithCategoryCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterCategoriesWithNumericCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterCategoriesWithTimeCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
};

class DSBottomLineReporterMultipleCategories : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
};

// Lists commands for SPSS and SAS only; R and Stata stay with the base, so a new language needs
// its own entry here.
class DSBottomLineReporterRepeatedCategories : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterTimeNoCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
};

// Unlike the reporter without a covariate, it leaves sentence and short form to the base.
class DSBottomLineReporterTimeWithCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
};

