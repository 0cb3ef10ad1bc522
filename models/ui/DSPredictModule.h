#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <vector>

#include "DSModelPicturePane.h"
#include "DSPredictionViews.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentViewController.h"

class DSModelModule;
class DSModelViewController;
class DSPrediction;
class DSExplanatoryColumnVariable;
class DSDateFormatterICU;
class DSNumberFormatterICU;
class DSOutcomeVariable;
class DSPredictionAssumption;
class DSRegressionModel;
class DSStyle;

// The Predict view: the outcome pop-up, the drawn equation of the active
// prediction (one row per variable, with one control per included column
// variable for its assumed value in its row and the coefficient picture of
// the row beside it), the predicted value in words, the pop-ups of the
// prediction type, the confidence and the stratum of a stratified Cox
// outcome, and the two prediction pictures. Values typed or chosen are
// written into the prediction's assumptions at once.
class DSPredictViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    DSPredictViewController();
    ~DSPredictViewController() override;
    QString nibName() const override { return QStringLiteral("DSStatDocumentPredict"); }
    DSModelViewController *model_controller = nullptr;
    void setModel_controller(DSModelViewController *controller) { model_controller = controller; }

    DSPrediction *activePrediction() const;
    // Makes the outcome pop-up and the controls of the active prediction's
    // variables again.
    void rebuildPredictor();
    void refreshView(QObject *sender) override;
    // Writes a typed value into the variable's assumption; false (with the
    // message shown) when it can't be read or taken.
    bool assumeText(DSExplanatoryColumnVariable *variable, const QString &text);
    // A pop-up's position: the category's, or an indicator's false (0) or
    // true (1), stored as its value too.
    void assumeCategory(DSExplanatoryColumnVariable *variable, int position);
    void setConfidenceLevel(double level);
    // The actions of the outcome and prediction-type pop-ups.
    void updateOutcomeVariable(int position);
    void setPredictionType(int64_t type);
    // Every control of the assumption's variable shows its stored value.
    void updateControlForAssumption(DSPredictionAssumption *assumption);

    // After a key, click or control changed the prediction: the views are
    // refreshed, and with values_changed the document's too.
    void predictionDidChange(bool values_changed);
    // Rebuilds the stratum pop-up from the outcome's strata; a stratum that
    // no longer exists becomes the first.
    void rebuildStratumMenu();
    void selectOutcomeStratumValue(int64_t stratum);

    // How predicted and assumed values are written wherever they are shown:
    // a time outcome's column's date formatter (none for other outcomes);
    // the chance formatter for categories, the outcome column's own format
    // with the default's fraction digits, none for a time, else the default;
    // an assumed number in its column's own format, else the default.
    static const DSDateFormatterICU *dateFormatterForPrediction(DSPrediction *prediction, DSStyle *style);
    static std::unique_ptr<DSNumberFormatterICU> numberFormatterForPrediction(DSPrediction *prediction,
                                                                              DSStyle *style);
    static std::unique_ptr<DSNumberFormatterICU> numberFormatterForAssumption(DSPredictionAssumption *assumption,
                                                                              DSStyle *style);

    // An item of the outcome pop-up: its outcome and category (-1 for an
    // outcome of one item).
    struct OutcomeItem {
        DSOutcomeVariable *outcome = nullptr;
        int64_t category = -1;
    };
    const std::vector<OutcomeItem> &outcome_items() const { return outcome_items_; }

    QPointer<QWidget> predictor_view, prediction_value_controls_view, prediction_value_notice_view;
    QPointer<DSPredictionValueView> prediction_value_view;
    QPointer<QScrollArea> prediction_scroll_view;
    QPointer<DSScrollablePredictionView> prediction_view;
    QPointer<DSPredictionEquationView> prediction_equation_view;
    QPointer<DSPredictionValueControlsView> predictor_value_controls;
    QPointer<DSPredictionCoefficientHypothesisView> prediction_hypothesis_view;
    QPointer<QWidget> stratum_view, coefficient_labels_view;
    QPointer<QLabel> prediction_message_label, prediction_confidence_label, predictor_min_coefficient_label,
        predictor_mid_coefficient_label, predictor_max_coefficient_label;
    QPointer<QComboBox> predictor_outcome_popup_button, prediction_type_button, confidence_button, stratum_button;
    QPointer<DSModelPicturePane> prediction_value_curve_view, prediction_distribution_view;
    // One editor per included column variable, in display order.
    std::vector<std::pair<DSExplanatoryColumnVariable *, QWidget *>> value_controls;

private:
    void rebuildOutcomePopup(DSRegressionModel *model, DSPrediction *prediction);
    QWidget *newControlForAssumption(DSExplanatoryColumnVariable *variable, DSPredictionAssumption *assumption);
    void refreshOutcomePopup(DSPrediction *prediction);
    void refreshValueView(DSPrediction *prediction);

    bool is_rebuilding_predictor_ = false;
    bool is_refreshing_view_ = false;
    std::vector<OutcomeItem> outcome_items_;
    std::unique_ptr<class DSPredictResponseOwner> response_owner_;
    friend bool DSStatDocumentPredict_nib(QObject *owner, QObjectList &top_level_objects);
};

// The fifth module: predictions of the active model, in the Model module's
// window area.
class DSPredictModule : public DSStatDocumentModule {
public:
    DSStatDocumentViewController *mainControllerClass() const override { return new DSPredictViewController; }
    QString mainMenuNibName() const override { return QStringLiteral("PredictMenus"); }
    DSPredictViewController *predict_controller() const;
    DSModelModule *model_module = nullptr;
    DSModelViewController *model_controller = nullptr;

    QString name() const override { return QStringLiteral("Predict"); }
    QString toolbarItemIdentifier() const override { return QStringLiteral("predict"); }
    QWidget *main_view() const override;
    bool canHaveEstimationCommand() const override { return true; }
    bool canEditData() const override { return false; }
    bool hasZoomableGraphics() const override { return true; }
    bool hasFormattingOptions() const override { return true; }
    bool isEnabledForTable(DSTable *table) const override;
    bool isActiveForTable(DSTable *table) const override;
    void didLoadModules(const QList<DSStatDocumentModule *> &modules) override;
    void loadInterface() override;
    void activateModuleForTable(DSTable *table) override;
    void willActivateModuleForTable(DSTable *table) override;
    void didActivateModuleForTable(DSTable *table) override;
    void willRefreshViewForNewTable(DSTable *table) override;
    void refreshViewForTable(DSTable *table) override;
    void didPerformUndoOperation() override;
    void didModifyVariablesForModel(DSRegressionModel *model) override;
    QList<DSColumn *> selectedColumns() override;
    QString estimationCommandForTable(DSTable *table, int32_t syntax) override;
    // A new prediction of the active model, made the active one.
    void createPrediction();
};

void ds_install_predict_module_layouts();
