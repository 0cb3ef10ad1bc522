#include "DSEmptyModule.h"

#include "DSTable.h"
#include "DSTableState.h"

#include <QLabel>
#include <QVBoxLayout>

DSEmptyModule::DSEmptyModule(const Description &d) : description(d) {}

DSEmptyModule::~DSEmptyModule()
{
    delete view.data();
}

const std::vector<DSEmptyModule::Description> &DSEmptyModule::standardDescriptions()
{
    static const std::vector<Description> descriptions = {
        {"Raw Data", "raw_data", "RawDataMenus", 1, 256, true, false, false},
        {"Pivot", "pivot", "PivotMenus", 1, 1024, true, false, true},
        {"Summary", "summary", "SummaryMenus", 1, 512, true, true, true},
        {"Model", "model", "ModelMenus", 2, 65536, false, true, false},
        {"Predict", "predict", "PredictMenus", 2, 131072, false, true, true},
    };
    return descriptions;
}

std::vector<std::function<std::unique_ptr<DSStatDocumentModule>()>> DSEmptyModule::standardFactories()
{
    std::vector<std::function<std::unique_ptr<DSStatDocumentModule>()>> factories;
    for (const Description &d : standardDescriptions())
        factories.push_back([d] { return std::unique_ptr<DSStatDocumentModule>(new DSEmptyModule(d)); });
    return factories;
}

QString DSEmptyModule::name() const
{
    return QString::fromLatin1(description.name);
}

QString DSEmptyModule::toolbarItemIdentifier() const
{
    return QString::fromLatin1(description.toolbar_identifier);
}

QString DSEmptyModule::mainMenuNibName() const
{
    // A module not built yet shows its empty view and has no menus.
    return QString();
}

bool DSEmptyModule::isEnabledForTable(DSTable *table) const
{
    if (!table)
        return false;
    return description.side_flag != 2 || !table->regression_models().empty();
}

bool DSEmptyModule::isActiveForTable(DSTable *table) const
{
    if (!table)
        return false;
    const uint64_t flags = ds_table_state::viewFlags(table);
    return (flags & description.side_flag) && (flags & description.module_flag);
}

void DSEmptyModule::activateModuleForTable(DSTable *table)
{
    DSStatDocumentModule::activateModuleForTable(table);
    if (!table)
        return;
    // Setting a flag of a group clears the rest of its byte.
    if (description.side_flag == 1)
        ds_table_state::setShowTable(table, true);
    else
        ds_table_state::setShowModel(table, true);
    switch (description.module_flag) {
    case 256:
        ds_table_state::setShowRecords(table, true);
        break;
    case 512:
        ds_table_state::setShowSummary(table, true);
        break;
    case 1024:
        ds_table_state::setShowPivot(table, true);
        break;
    case 65536:
        ds_table_state::setShowModeler(table, true);
        break;
    case 131072:
        ds_table_state::setShowPredictor(table, true);
        break;
    default:
        break;
    }
}

void DSEmptyModule::didLoadModules(const QList<DSStatDocumentModule *> &modules)
{
    if (description.module_flag != 131072)
        return;
    for (DSStatDocumentModule *module : modules) {
        auto *other = dynamic_cast<DSEmptyModule *>(module);
        if (other && other->description.module_flag == 65536)
            view_owner = other;
    }
}

void DSEmptyModule::loadInterface()
{
    if (view_owner) {
        view_owner->loadInterface();
    } else if (!view) {
        view = new QWidget;
        view->setObjectName(QStringLiteral("%1_view").arg(toolbarItemIdentifier()));
        auto *layout = new QVBoxLayout(view);
        auto *label = new QLabel(QStringLiteral("%1").arg(name()));
        label->setAlignment(Qt::AlignCenter);
        label->setEnabled(false);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 1.6);
        label->setFont(font);
        layout->addWidget(label);
    }
    DSStatDocumentModule::loadInterface();
}

QWidget *DSEmptyModule::main_view() const
{
    return view_owner ? view_owner->main_view() : view.data();
}
