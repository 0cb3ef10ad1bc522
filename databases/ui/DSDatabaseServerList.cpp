/*
 * Edits the saved database servers in a window and fills the menu of recent server addresses. An
 * edit changes the stored array through ds_database_servers, and refreshView then makes the table
 * match it. Rows and servers are tied together by position alone, so the table has to keep the
 * order of the array. The widgets are made on first use by build, and refreshing_ keeps the
 * signals of a refresh from starting another edit.
 */
#include "DSDatabaseServerList.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "DSDatabaseServerChooser.h"
#include "DSServices.h"
#include "DSStatDocument.h"

namespace {

const char *const kPasteboardType = "application/x-org.quillfen.korvid.database-servers-index";

// The list's drags carry row numbers; a drop between rows moves them.
class ServerListWidget : public QListWidget {
public:
    explicit ServerListWidget(DSDatabaseServerListController *owner) : owner_(owner)
    {
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
    }

protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(kPasteboardType)}; }
    // Takes the row numbers as the drag begins. Nothing else in the drag identifies the servers,
    // so the numbers hold only while the list stays unchanged until the drop.
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        std::vector<int> rows;
        for (QListWidgetItem *item : items)
            rows.push_back(row(item));
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(kPasteboardType),
                      DSDatabaseServerListController::pasteboardTextForRows(rows).toUtf8());
        return data;
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        // Only between rows.
        QListWidget::dragMoveEvent(event);
        // The base class runs first because it works out the indicator position tested here. A
        // drop on top of a row would name no gap.
        if (dropIndicatorPosition() == QAbstractItemView::OnItem)
            event->ignore();
    }
    // Turns the drop point into a gap and leaves the move to acceptDrop. The base class is not
    // called: it would move the items itself and leave the stored array behind.
    void dropEvent(QDropEvent *event) override
    {
        const QByteArray bytes = event->mimeData()->data(QString::fromLatin1(kPasteboardType));
        QListWidgetItem *at = itemAt(event->position().toPoint());
        // Past the last row there is no item, so the gap is the end of the list. Otherwise the
        // upper edge of row 2 gives gap 2 and its lower edge gap 3.
        int target = at ? row(at) : count();
        if (at && dropIndicatorPosition() == QAbstractItemView::BelowItem)
            ++target;
        // Qt removes the dragged items from the source view when a drag ends as a move.
        // IgnoreAction prevents that, as acceptDrop rewrites the rows itself.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        owner_->acceptDrop({QString::fromUtf8(bytes)}, target);
    }

private:
    DSDatabaseServerListController *owner_;
};

} // namespace

DSDatabaseServerListController::DSDatabaseServerListController(QObject *parent) : QObject(parent) {}

// The window has no parent, so it is deleted by hand. The reachability check stops first, while
// its field still exists, and the sheet goes before the window that is its parent.
DSDatabaseServerListController::~DSDatabaseServerListController()
{
    if (hostname_text_field)
        hostname_text_field->stopCheckingReachability();
    delete add_sheet;
    delete window;
}

DSDatabaseServerListController *DSDatabaseServerListController::shared()
{
    // The QPointer turns null when the controller is deleted, so a later call makes a new one
    // instead of handing out a dangling pointer.
    static QPointer<DSDatabaseServerListController> one;
    if (!one)
        one = new DSDatabaseServerListController(qApp);
    return one;
}

void DSDatabaseServerListController::build()
{
    if (window)
        return;
    window = new QDialog;
    window->setObjectName(QStringLiteral("DatabaseList"));
    window->setWindowTitle(QStringLiteral("Database Servers"));
    auto *layout = new QVBoxLayout(window);
    table = new ServerListWidget(this);
    table->setObjectName(QStringLiteral("table"));
    layout->addWidget(table);
    auto *buttons = new QHBoxLayout;
    add_button = new QPushButton(QStringLiteral("+"), window);
    add_button->setObjectName(QStringLiteral("add_button"));
    add_button->setToolTip(QStringLiteral("Add a server"));
    delete_button = new QPushButton(QStringLiteral("−"), window);
    delete_button->setObjectName(QStringLiteral("delete_button"));
    delete_button->setToolTip(QStringLiteral("Delete the selected servers"));
    auto *close = new QPushButton(QStringLiteral("Close"), window);
    buttons->addWidget(add_button);
    buttons->addWidget(delete_button);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(add_button, &QPushButton::clicked, this, &DSDatabaseServerListController::addServer);
    connect(delete_button, &QPushButton::clicked, this, &DSDatabaseServerListController::deleteSelectedServers);
    connect(close, &QPushButton::clicked, this, &DSDatabaseServerListController::closeWindow);
    connect(table, &QListWidget::itemSelectionChanged, this, &DSDatabaseServerListController::refreshView);
    // refreshView sets texts and flags, which emit itemChanged too. Without the flag a refresh
    // would store its own rows through renameServer.
    connect(table, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!refreshing_)
            renameServer(table->row(item), item->text());
    });

    add_sheet = new QDialog(window);
    add_sheet->setObjectName(QStringLiteral("AddDatabaseServerSheet"));
    add_sheet->setWindowTitle(QStringLiteral("Add Server"));
    auto *sheet_layout = new QVBoxLayout(add_sheet);
    sheet_layout->addWidget(new QLabel(QStringLiteral("Host name:"), add_sheet));
    hostname_text_field = new DSHostnameTextField(add_sheet);
    hostname_text_field->setObjectName(QStringLiteral("hostname_text_field"));
    hostname_text_field->setReachabilityDelegate(this);
    sheet_layout->addWidget(hostname_text_field);
    did_check_text_field = new QLabel(add_sheet);
    did_check_text_field->setObjectName(QStringLiteral("did_check_text_field"));
    did_check_text_field->hide();
    sheet_layout->addWidget(did_check_text_field);
    auto *sheet_buttons = new QHBoxLayout;
    sheet_buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), add_sheet);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    auto *save = new QPushButton(QStringLiteral("Add"), add_sheet);
    save->setObjectName(QStringLiteral("save_button"));
    save->setDefault(true);
    sheet_buttons->addWidget(cancel);
    sheet_buttons->addWidget(save);
    sheet_layout->addLayout(sheet_buttons);
    connect(save, &QPushButton::clicked, this, &DSDatabaseServerListController::saveNewServerSheet);
    connect(cancel, &QPushButton::clicked, this, &DSDatabaseServerListController::closeNewServerSheet);
}

void DSDatabaseServerListController::showWindow()
{
    build();
    refreshView();
    window->show();
    window->raise();
}

void DSDatabaseServerListController::closeWindow()
{
    if (window)
        window->hide();
}

// A number outside the table leaves the selection alone, such as the -1 that addServerWithName
// passes when the table is empty.
void DSDatabaseServerListController::selectRow(int row)
{
    build();
    if (row >= 0 && row < table->count()) {
        table->clearSelection();
        table->item(row)->setSelected(true);
        table->scrollToItem(table->item(row));
    }
}

void DSDatabaseServerListController::refreshView()
{
    build();
    if (refreshing_)
        return;
    refreshing_ = true;
    // Row numbers outlive table->clear(), which deletes the items themselves.
    std::set<int> selected;
    for (QListWidgetItem *item : table->selectedItems())
        selected.insert(table->row(item));
    const auto servers = ds_database_servers::serverArray();
    // Items are made anew only when the count differs. A rename keeps the count, so the item whose
    // itemChanged signal is still being handled is not deleted under it.
    if (table->count() != int(servers.size())) {
        table->clear();
        for (size_t i = 0; i < servers.size(); ++i)
            table->addItem(QString());
    }
    for (size_t i = 0; i < servers.size(); ++i) {
        QListWidgetItem *item = table->item(int(i));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        item->setText(QString::fromStdString(servers[i].first));
        item->setSelected(selected.count(int(i)) != 0);
    }
    delete_button->setEnabled(!table->selectedItems().isEmpty());
    refreshing_ = false;
}

// Replaces the host name of one row and keeps its display name, which the table does not show.
void DSDatabaseServerListController::renameServer(int row, const QString &name)
{
    auto servers = ds_database_servers::serverArray();
    if (row < 0 || row >= int(servers.size()))
        return;
    servers[size_t(row)].first = name.toStdString();
    ds_database_servers::setServerArray(servers);
    refreshView();
}

// Starts the reachability check along with the sheet; saveNewServerSheet and closeNewServerSheet
// each stop it.
void DSDatabaseServerListController::addServer()
{
    build();
    hostname_text_field->clear();
    hostname_text_field->startCheckingReachability();
    add_sheet->setWindowModality(Qt::WindowModal);
    add_sheet->open();
}

void DSDatabaseServerListController::saveNewServerSheet()
{
    const QString name = hostname_text_field->text();
    hostname_text_field->stopCheckingReachability();
    add_sheet->accept();
    addServerWithName(name);
}

void DSDatabaseServerListController::closeNewServerSheet()
{
    hostname_text_field->stopCheckingReachability();
    add_sheet->reject();
}

// The first refresh gives the table its new last row, which selectRow needs; the second brings the
// delete button in line with the selection.
void DSDatabaseServerListController::addServerWithName(const QString &name)
{
    ds_database_servers::appendServer(name.toStdString());
    refreshView();
    selectRow(table->count() - 1);
    refreshView();
}

void DSDatabaseServerListController::deleteSelectedServers()
{
    build();
    std::set<int> selected;
    for (QListWidgetItem *item : table->selectedItems())
        selected.insert(table->row(item));
    const auto servers = ds_database_servers::serverArray();
    std::vector<std::pair<std::string, std::string>> kept;
    for (size_t i = 0; i < servers.size(); ++i)
        if (!selected.count(int(i)))
            kept.push_back(servers[i]);
    ds_database_servers::setServerArray(kept);
    // refreshView restores the selection by row number. With rows 1 and 2 of four deleted, it
    // would otherwise select row 1 again, now the former row 3.
    table->clearSelection();
    refreshView();
}

QString DSDatabaseServerListController::pasteboardTextForRows(std::vector<int> rows)
{
    // acceptDrop keeps the order of the text, so sorting here makes the moved rows keep their list
    // order.
    std::sort(rows.begin(), rows.end());
    QStringList parts;
    for (int r : rows)
        parts << QString::number(r);
    return parts.join(QLatin1Char('-'));
}

bool DSDatabaseServerListController::acceptDrop(const QStringList &texts, int row)
{
    auto servers = ds_database_servers::serverArray();
    const int size = int(servers.size());
    // The drop row and every dragged row must name a place in the list:
    // a pasteboard from elsewhere can hold any number.
    if (row < 0 || row > size)
        return false;
    std::vector<int> from;
    std::set<int> seen;
    // The set drops repeats while the vector keeps the order of the text. With five servers,
    // "0-3-3-9" gives 0 and 3.
    for (const QString &text : texts)
        for (const QString &piece : text.split(QLatin1Char('-'))) {
            bool ok = false;
            const int f = piece.toInt(&ok);
            if (ok && f >= 0 && f < size && seen.insert(f).second)
                from.push_back(f);
        }
    std::vector<std::pair<std::string, std::string>> moved;
    std::vector<bool> taken(size_t(size), false);
    // Counts the moved rows above the gap, since taking them out shifts the gap up by as many.
    int before = 0;
    for (int f : from) {
        if (f == row)
            continue;
        moved.push_back(servers[size_t(f)]);
        taken[size_t(f)] = true;
        if (f < row)
            ++before;
    }
    if (moved.empty())
        return false;
    std::vector<std::pair<std::string, std::string>> rest;
    for (int i = 0; i < size; ++i)
        if (!taken[size_t(i)])
            rest.push_back(servers[size_t(i)]);
    // Example: A B C D E with rows 0 and 3 dropped at gap 2. The rest is B C E and one moved row
    // lay above the gap, so at is 1 and the result is B A D C E.
    const int at = row - before;
    rest.insert(rest.begin() + at, moved.begin(), moved.end());
    ds_database_servers::setServerArray(rest);
    refreshView();
    // The refresh kept the old row numbers selected, and these may now name other servers, so the
    // moved block is selected afresh.
    table->clearSelection();
    for (int i = 0; i < int(moved.size()); ++i)
        table->item(at + i)->setSelected(true);
    refreshView();
    return true;
}

// The code is kept even before the label is built. The text is set for each code, but the label
// shows only for Unreachable.
void DSDatabaseServerListController::setHostnameState(int32_t code)
{
    state = code;
    if (did_check_text_field) {
        did_check_text_field->setText(checkText());
        did_check_text_field->setVisible(state == DSHostnameTextField::Unreachable);
    }
}

QString DSDatabaseServerListController::checkText() const
{
    switch (state) {
    case 7: return QStringLiteral("Network error");
    case 6: return QStringLiteral("Host is local");
    case 4: return QStringLiteral("Host reached");
    case 3: return QStringLiteral("Invalid hostname");
    case 5: return QStringLiteral("Unreachable host");
    default: return QString();
    }
}

// Rebuilds the menu on each call. Clearing deletes the old actions and their connections, so none
// pile up.
void DSDatabaseRecentURLMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    const std::vector<std::string> urls = ds_database_servers::recentURLs();
    for (const std::string &url : urls) {
        QAction *item = menu->addAction(QString::fromStdString(ds_database_servers::friendlyNameForURL(url)));
        item->setObjectName(QStringLiteral("openRecentDatabaseURL:"));
        item->setData(QString::fromStdString(url));
        // The lambda holds its own copy of url, as the vector is gone when the item is chosen. The
        // service is looked up at that moment, so it may be set after the menu is built.
        connect(item, &QAction::triggered, menu, [url] {
            if (DSServices::shared().importDatabaseURL)
                DSServices::shared().importDatabaseURL(nullptr, url);
        });
    }
    if (!urls.empty())
        menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecentMenu:"));
    clear->setEnabled(!urls.empty());
    connect(clear, &QAction::triggered, menu, [] { ds_database_servers::setRecentURLs({}); });
}
