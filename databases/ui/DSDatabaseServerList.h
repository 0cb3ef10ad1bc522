#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "DSHostnameTextField.h"
#include "DSStatDocumentMenuDelegate.h"

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

// The application's list of database servers (user default
// database_servers), edited in a window of its own: add, rename in place,
// delete, reorder by dragging.
class DSDatabaseServerListController : public QObject, public DSReachabilityDelegate {
    Q_OBJECT
public:
    explicit DSDatabaseServerListController(QObject *parent = nullptr);
    ~DSDatabaseServerListController() override;
    static DSDatabaseServerListController *shared();

    void showWindow();
    void closeWindow();
    void refreshView();
    void selectRow(int row);

    // Row edits.
    void renameServer(int row, const QString &name);
    void addServer();                      // shows the add-server sheet
    void addServerWithName(const QString &name);
    void deleteSelectedServers();
    // "0-2-5": the dragged rows.
    static QString pasteboardTextForRows(std::vector<int> rows);
    // Moves the rows named by the texts to the gap above `row`; row numbers
    // that name no row (or repeat) are skipped. Answers false when nothing moved.
    bool acceptDrop(const QStringList &texts, int row);

    // The add-server sheet.
    void setHostnameState(int32_t state) override;
    void saveNewServerSheet();
    void closeNewServerSheet();
    QString checkText() const;

    QPointer<QDialog> window;
    QPointer<QListWidget> table;
    QPointer<QPushButton> add_button;
    QPointer<QPushButton> delete_button;
    QPointer<QDialog> add_sheet;
    QPointer<DSHostnameTextField> hostname_text_field;
    QPointer<QLabel> did_check_text_field;
    int32_t state = 0;

private:
    void build();
    bool refreshing_ = false;
};

// The File menu's "Import From Recent Server": one item per recent server
// address, then "Clear Menu".
class DSDatabaseRecentURLMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
};
