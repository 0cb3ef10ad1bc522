#pragma once

#include "DSNibController.h"
#include "DSTutorialHooks.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "DSStatDocument.h"
class QLabel;
class QPushButton;
class QWidget;

// The tutorial: a small floating panel that walks the user through the five
// modules of the read-only sample document, one instruction at a time. Some
// steps wait for the panel's button, others for what the user does in the
// document, which the document and its modules report through the hooks.
class DSTutorialController : public DSNibController, public DSTutorialHooks {
    Q_OBJECT
public:
    // The last numbered step; the closing note comes after it.
    static constexpr int64_t LastStep = 43;

    explicit DSTutorialController(QObject *parent = nullptr);
    ~DSTutorialController() override;

    QString nibName() const override { return QStringLiteral("Tutorial"); }
    void didLoadNib() override;
    void teardown() override;

    // The instruction and the button title of a step (the title empty for a
    // step that waits for the user); the active column's name picks the
    // text of step 30.
    static QString instructionForStep(int64_t step, bool length_is_active);
    static QString buttonTitleForStep(int64_t step, bool length_is_active);
    static QString panelTitleForStep(int64_t step);
    // Where the sample document is: share/korvid beside the program. Its
    // name is the name its window shows.
    static QString sampleDocumentPath();

    int64_t current_step() const { return current_step_; }
    DSStatDocument *document() const { return document_; }
    void setDocument(DSStatDocument *document) override;

    void reset();
    void stepForward(QObject *sender);
    void skipAheadToStep(int64_t step);
    void refreshView(QObject *sender);
    void importData(QObject *sender);

    // ---- Hooks called by the tutorial document
    void didActivateModule(DSStatDocumentModule *module) override;
    void didShowFilters() override;
    void didHideFilters() override;
    void willRefreshViewForTable(DSTable *table, DSStatDocumentModule *module) override;
    void didRefreshViewForTable(DSTable *table, DSStatDocumentModule *module) override;
    bool shouldFadeView(QWidget *view) override;
    // Asked by the covariate table before a row is selected: only after
    // the steps that explain the Summary's pictures.
    bool shouldSelectItem(QObject *item, QWidget *outline_view);
    QWidget *window() override { return tutorial_window; }

    // The single-file open panel of the import button (extensions, title,
    // accessory); the application's panel unless replaced.
    std::function<QString(const QStringList &, const QString &, QWidget *)> openPanel;

    // ---- Outlets
    QPointer<QLabel> text_field;
    QPointer<QPushButton> next_button;
    QPointer<QPushButton> explore_button;
    QPointer<QPushButton> import_button;
    QPointer<QWidget> tutorial_window;

private:
    // The module's place in module order: 0 Raw Data, 1 Pivot, 2 Summary,
    // 3 Model, 4 Predict; -1 for none.
    int moduleIndex(DSStatDocumentModule *module) const;
    bool activeColumnIsLength() const;
    // The document redraws on the next turn of the event loop: a hook may
    // be called from inside its refresh, which refuses a nested one.
    void refreshDocumentLater();
    void refreshPivotStep(DSTable *table);
    void refreshSummaryStep(DSTable *table);
    void refreshPredictStep(DSTable *table, DSStatDocumentModule *module);
    // The Model module shows the model that step 32 built: when its fit
    // failed the tutorial says why and stays at step 32.
    void checkBuiltModel(DSTable *table, DSStatDocumentModule *module);
    void enableControlGroups(int module_index);

    int64_t current_step_ = 1;
    // Why the last step's action did not succeed; shown in place of the
    // step's text until the step changes.
    QString failure_text;
    QPointer<DSStatDocument> document_;
    bool refresh_pending = false;
};

// Registers the layout "Tutorial".
void ds_install_tutorial_window();
