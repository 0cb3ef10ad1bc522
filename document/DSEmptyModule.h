#pragma once

#include "DSStatDocumentModule.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// A module whose own subsystem is not part of the program yet: it has the
// module's name, toolbar item and place in the switching order, follows the
// table's view flags like the real module, and shows an empty view.
class DSEmptyModule : public DSStatDocumentModule {
public:
    // Which view flags select the module: the byte-0 flag (table or model
    // side) and the flag of the module's own group.
    struct Description {
        const char *name;
        const char *toolbar_identifier;
        const char *menu_nib;
        uint64_t side_flag;   // 1 table side, 2 model side
        uint64_t module_flag; // 256 records, 512 summary, 1024 pivot, 65536 modeler, 131072 predictor
        bool can_edit_data;
        bool can_have_estimation_command;
        bool has_zoomable_graphics;
    };

    explicit DSEmptyModule(const Description &description);
    ~DSEmptyModule() override;

    // The five modules in module order: Raw Data, Pivot, Summary, Model, Predict.
    static const std::vector<Description> &standardDescriptions();
    static std::vector<std::function<std::unique_ptr<DSStatDocumentModule>()>> standardFactories();

    QString name() const override;
    QString toolbarItemIdentifier() const override;
    QString mainMenuNibName() const override;
    // The model side needs a regression model to show.
    bool isEnabledForTable(DSTable *table) const override;
    bool canEditData() const override { return description.can_edit_data; }
    bool canHaveEstimationCommand() const override { return description.can_have_estimation_command; }
    bool hasZoomableGraphics() const override { return description.has_zoomable_graphics; }
    bool isActiveForTable(DSTable *table) const override;
    void activateModuleForTable(DSTable *table) override;
    void loadInterface() override;
    QWidget *main_view() const override;
    // The Predict module shows the Model module's view.
    void didLoadModules(const QList<DSStatDocumentModule *> &modules) override;

private:
    Description description;
    QPointer<QWidget> view;
    DSEmptyModule *view_owner = nullptr;
};
