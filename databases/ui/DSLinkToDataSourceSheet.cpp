/*
 * Runs the two-step sheet that links the active table to a file, a web address, a database server
 * or a framework source. Step 1 settles the source and writes it to the table's link; step 2 picks
 * the table within it, pairs source columns with table columns, and sets the refresh options. The
 * sheet delegate holds what both steps share: the importer, the path or address it reads, the
 * table links it listed and the server's databases. Save and Cancel go through willSaveSheet() and
 * willCloseSheet(), which ask the current step whether to go on, and may change step instead of
 * closing. Downloads and database listings finish later through callbacks, and link_state in step
 * 1 tells which one is pending.
 */
#include "DSLinkToDataSourceSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <map>
#include <set>

#include "DSColumn.h"
#include "DSColumnLink.h"
#include "DSDataImporter.h"
#include "DSDataImporterITunes.h"
#include "DSDataImporterMultiple.h"
#include "DSDataImporterSQL.h"
#include "DSDatabaseQuery.h"
#include "DSDatabaseTableQueryOptions.h"
#include "DSDefaultStyleSheet.h"
#include "DSNumberFormatterICU.h"
#include "DSFileLocation.h"
#include "DSFileMenuDelegate.h"
#include "DSPopover.h"
#include "DSServerURL.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSTable.h"
#include "DSTableLink.h"
#include "DSTemporaryFiles.h"
#include "DSWebDownload.h"
#include "ds_time_scanners.h"
#include "ds_uniform_type.h"
#include "store/DSManagedObjectContext.h"

namespace {

// Gives the database name held in a server address, or an empty string when the address does not
// parse or names none. Callers treat empty as no database chosen.
std::string last_path_component(const std::string &url)
{
    std::optional<DSServerURL> parsed = DSServerURL::parse(url);
    return parsed ? parsed->database() : std::string();
}

// The date orders the date readers know, by the codes of the date-order
// pop-up.
constexpr std::pair<uint32_t, const char *> kDateOrders[] = {
    {0, DS_DATE_ORDER_YMD},   {1, DS_DATE_ORDER_DMONY}, {100, DS_DATE_ORDER_YMD_SLASH},
    {101, DS_DATE_ORDER_MDY}, {102, DS_DATE_ORDER_DMY}, {202, DS_DATE_ORDER_DMY_DOT},
};

// An unknown code gives no value rather than a default, so selectDateLocale() can leave the link's
// format alone. Code 0 is a real entry and cannot stand for unknown.
std::optional<std::string> date_order_pattern_for_code(uint32_t code)
{
    for (const auto &[c, pattern] : kDateOrders)
        if (c == code)
            return std::string(pattern);
    return std::nullopt;
}

// The reverse lookup falls back to 0, the code of the year-month-day order, so a format outside
// the table is shown as that entry in the pop-up. Only the display is affected; the link's format
// is not rewritten.
uint32_t date_order_code_for_pattern(const std::string &pattern)
{
    for (const auto &[c, p] : kDateOrders)
        if (pattern == p)
            return c;
    return 0;
}

} // namespace

// ---- Source box

DSURLBox::DSURLBox(QWidget *parent) : DSSourceBox(parent)
{
    setObjectName(QStringLiteral("url_box"));
    database_icon_ = style()->standardIcon(QStyle::SP_DriveNetIcon);
    // An address keeps its scheme and its end in sight.
    setTruncation(Qt::ElideMiddle);
    setMinimumWidth(360);
    refreshView();
}

// The type belongs to the address it was learned for, so a different address drops it. Setting the
// same address again keeps it, which matters because step 1 calls this on each refresh, also while
// a download has already reported its type.
void DSURLBox::setURL(const QString &url)
{
    if (url != url_)
        uti_.clear();
    url_ = url;
    refreshView();
}

void DSURLBox::setUTI(const QString &type)
{
    uti_ = type;
    refreshView();
}

// Sorts the address by its prefix; the comparison is case-sensitive, and whatever matches no
// prefix counts as a file path. The texts are more than labels: imageKind() and stringValue()
// compare them, and both rely on the word server at the end of the two database kinds, so changing
// a text here changes their choice.
QString DSURLBox::kindText() const
{
    if (url_.isEmpty())
        return QStringLiteral("No source");
    if (url_.startsWith(QLatin1String("http://")) || url_.startsWith(QLatin1String("https://")))
        return QStringLiteral("Web address");
    if (url_.startsWith(QLatin1String("pgsql:")))
        return QStringLiteral("PostgreSQL server");
    if (url_.startsWith(QLatin1String("mysql:")))
        return QStringLiteral("MySQL server");
    if (url_.startsWith(QLatin1String("itunes:")))
        return QStringLiteral("Music library");
    return QStringLiteral("File");
}

// Files and servers are decided before the type is looked at, so a learned type only changes the
// picture of the remaining kinds. A web address gives url at first and type: followed by its type
// once setUTI() has been called.
QString DSURLBox::imageKind() const
{
    const QString kind = kindText();
    if (kind == QLatin1String("File"))
        return QStringLiteral("file");
    if (kind.endsWith(QLatin1String("server")))
        return QStringLiteral("database");
    if (!uti_.isEmpty())
        return QStringLiteral("type:") + uti_;
    return QStringLiteral("url");
}

// Follows the order of imageKind(), and must be kept in step with it: file, database, known type,
// then the plain link icon.
QIcon DSURLBox::image() const
{
    const QString kind = imageKind();
    if (kind == QLatin1String("file"))
        return QFileIconProvider().icon(QFileInfo(url_));
    if (kind == QLatin1String("database"))
        return database_icon_;
    if (!uti_.isEmpty()) {
        // The icon of the file type the download will be.
        const QString extension = QString::fromStdString(ds_uniform_type_preferred_extension(uti_.toStdString()));
        // MatchExtension judges by the name alone, so the made-up file name need not exist on
        // disk.
        const QMimeType mime =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("download.") + extension, QMimeDatabase::MatchExtension);
        // Tries the theme's icon for the exact type, then its generic icon, then the style's plain
        // file icon, so a theme lacking both still shows something.
        return QIcon::fromTheme(mime.iconName(),
                                QIcon::fromTheme(mime.genericIconName(), style()->standardIcon(QStyle::SP_FileIcon)));
    }
    return style()->standardIcon(QStyle::SP_DirLinkIcon);
}

// A file shows its name without the folders. An empty address and a music library fall through to
// the last line and are shown as they are.
QString DSURLBox::stringValue() const
{
    const QString kind = kindText();
    if (kind == QLatin1String("File"))
        return QFileInfo(url_).fileName();
    // Shown without a password or web credentials, whatever was given.
    if (kind.endsWith(QLatin1String("server")))
        return QString::fromStdString(ds_url_deleting_password(url_.toStdString()));
    if (kind == QLatin1String("Web address"))
        return QString::fromStdString(ds_url_without_credentials(url_.toStdString()));
    return url_;
}

// ---- Linked columns popover

void DSLinkedColumnsViewController::setColumn_links(std::vector<DSExternalColumnLink *> links)
{
    column_links_ = std::move(links);
    refreshColumnArrays();
}

// Splits the links by whether a table column is attached, keeping their order. The halves are
// copies of pointers, so they go stale when a match changes and must be rebuilt before
// visibleColumns() is used again.
void DSLinkedColumnsViewController::refreshColumnArrays()
{
    matched_.clear();
    unmatched_.clear();
    for (DSExternalColumnLink *c : column_links_)
        (c->column() ? matched_ : unmatched_).push_back(c);
}

void DSLinkedColumnsViewController::refreshColumnArraysAndRefreshView()
{
    refreshColumnArrays();
    // The owner is refreshed first, as it shows the counts of matched and unmatched columns, which
    // a change in this list alters.
    if (owner())
        owner()->refreshView(this);
    refreshView();
}

// Row numbers in the table are positions in this list, so they mean different links under
// different filters. A filter value outside 0 to 2 lists nothing.
std::vector<DSExternalColumnLink *> DSLinkedColumnsViewController::visibleColumns() const
{
    switch (display_columns) {
    case 0: return column_links_;
    case 1: return matched_;
    case 2: return unmatched_;
    default: return {};
    }
}

void DSLinkedColumnsViewController::selectVisibleColumns(int tag)
{
    display_columns = tag;
    refreshColumnArraysAndRefreshView();
}

// Acts on the filtered rows only: with the unmatched filter on, matched links keep their setting.
// The loop runs over a copy of the list.
void DSLinkedColumnsViewController::checkVisibleColumns()
{
    for (DSExternalColumnLink *c : visibleColumns())
        c->setIs_enabled(true);
    refreshColumnArraysAndRefreshView();
}

void DSLinkedColumnsViewController::uncheckVisibleColumns()
{
    for (DSExternalColumnLink *c : visibleColumns())
        c->setIs_enabled(false);
    refreshColumnArraysAndRefreshView();
}

void DSLinkedColumnsViewController::setEnabled(int row, bool on)
{
    const std::vector<DSExternalColumnLink *> visible = visibleColumns();
    // The row was captured when the check box was made, so it is tested against the list as it is
    // now.
    if (row < 0 || row >= int(visible.size()))
        return;
    visible[size_t(row)]->setIs_enabled(on);
    refreshColumnArraysAndRefreshView();
}

// Item numbers are one ahead of column numbers because of the empty first item: item 3 is the
// column at index 2. Under the matched or unmatched filter the row may leave the list after this,
// so the halves are rebuilt and the table is redrawn.
void DSLinkedColumnsViewController::setDestination(int row, int item)
{
    const std::vector<DSExternalColumnLink *> visible = visibleColumns();
    if (row < 0 || row >= int(visible.size()) || !table_link || !table_link->owner())
        return;
    // The empty item (0) unmatches; a column taken from another link leaves it.
    DSColumn *column = item > 0 ? table_link->owner()->columnAtIndex(item - 1) : nullptr;
    visible[size_t(row)]->setColumn(column);
    refreshColumnArraysAndRefreshView();
}

void DSLinkedColumnsViewController::popoverWillShow(DSPopover *popover)
{
    // Matches may have changed while the popover was closed, so the halves are rebuilt before the
    // rows are filled in.
    refreshColumnArrays();
    DSStatDocumentPopoverViewController::popoverWillShow(popover);
    refreshView();
}

// Rebuilds all rows from the links. The flag stops a second run from starting inside this one,
// since refreshing the owner can lead back here.
void DSLinkedColumnsViewController::refreshView(QObject *)
{
    if (!linked_columns_table || refreshing_)
        return;
    refreshing_ = true;
    display_columns_button->setCurrentIndex(display_columns >= 0 && display_columns <= 2 ? int(display_columns) : 0);
    const std::vector<DSExternalColumnLink *> visible = visibleColumns();
    QTableWidget *table = linked_columns_table;
    table->clearContents();
    table->setRowCount(int(visible.size()));
    std::vector<DSColumn *> columns = table_link && table_link->owner() ? table_link->owner()->sortedColumns()
                                                                         : std::vector<DSColumn *>();
    for (int row = 0; row < int(visible.size()); ++row) {
        DSExternalColumnLink *c = visible[size_t(row)];
        auto *check = new QCheckBox(table);
        check->setChecked(c->is_enabled());
        // The clicked signal comes from the user and not from setChecked(), so filling in the row
        // does not call setEnabled(). The row is captured by value and is right until the next
        // rebuild, which makes new widgets.
        connect(check, &QCheckBox::clicked, this, [this, row](bool on) { setEnabled(row, on); });
        table->setCellWidget(row, 0, check);
        table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(c->source_column_name())));
        auto *destination = new QComboBox(table);
        // The empty item stands for no match and pushes each column down by one place, which
        // setDestination() undoes.
        destination->addItem(QString(), -1);
        for (DSColumn *column : columns)
            destination->addItem(QString::fromStdString(column->name()), int(column->index()));
        // Relies on the columns having been added in index order: a column with index 2 is item 3,
        // and an unmatched link shows item 0.
        destination->setCurrentIndex(c->column() ? int(c->column()->index()) + 1 : 0);
        connect(destination, qOverload<int>(&QComboBox::activated), this,
                [this, row](int item) { setDestination(row, item); });
        table->setCellWidget(row, 2, destination);
    }
    refreshing_ = false;
}

// Lets go of the borrowed link pointers before the base class takes the popover down.
void DSLinkedColumnsViewController::teardown()
{
    column_links_.clear();
    matched_.clear();
    unmatched_.clear();
    table_link = nullptr;
    DSStatDocumentPopoverViewController::teardown();
}

bool DSLinkedColumns_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSLinkedColumnsViewController *>(owner);
    // The type is checked before anything is built, so a wrong owner leaves no widgets behind.
    if (!c)
        return false;
    auto *popover = new DSPopover;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *show = new QComboBox(content);
    show->setObjectName(QStringLiteral("display_columns_button"));
    // The order of the items is the filter code: position 0, 1 or 2 goes unchanged to
    // selectVisibleColumns() and is what visibleColumns() switches on.
    show->addItems({QStringLiteral("All columns"), QStringLiteral("Matched columns"), QStringLiteral("Unmatched columns")});
    layout->addWidget(show);
    auto *table = new QTableWidget(0, 3, content);
    table->setObjectName(QStringLiteral("linked_columns_table"));
    table->setHorizontalHeaderLabels({QString(), QStringLiteral("Source column"), QStringLiteral("Table column")});
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setColumnWidth(0, 28);
    table->setColumnWidth(2, 160);
    table->verticalHeader()->hide();
    layout->addWidget(table, 1);
    auto *buttons = new QHBoxLayout;
    auto *all = new QPushButton(QStringLiteral("Check All"), content);
    auto *none = new QPushButton(QStringLiteral("Uncheck All"), content);
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    popover->setContentView(content);
    popover->resize(440, 320);
    // The controller is the context object of these connections, so Qt drops them when it is
    // destroyed and the captured pointer is not used afterwards.
    QObject::connect(show, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->selectVisibleColumns(i); });
    QObject::connect(all, &QPushButton::clicked, c, [c] { c->checkVisibleColumns(); });
    QObject::connect(none, &QPushButton::clicked, c, [c] { c->uncheckVisibleColumns(); });
    c->linked_columns_table = table;
    c->display_columns_button = show;
    c->check_all_button = all;
    c->uncheck_button = none;
    c->setPopover(popover);
    top_level_objects << popover;
    return true;
}

// ---- Step 1

DSLinkToDataSourceStep1ViewController::DSLinkToDataSourceStep1ViewController(DSLinkToDataSourceSheetDelegate *owner)
    : DSStatDocumentViewController(owner), owner_(owner)
{
    // Both choosers are children of this controller, so Qt deletes them with it. They report back
    // through the delegate calls further down.
    db_chooser_controller = new DSDatabaseServerChooserViewController(this);
    db_chooser_controller->setDelegate(this);
    web_chooser_controller = new DSWebAddressChooserViewController(this);
    web_chooser_controller->setDelegate(this);
}

// Builds the page once, into the widget the sheet provides. The document must already be set,
// because it is handed on to the database chooser here.
void DSLinkToDataSourceStep1ViewController::build(QWidget *into)
{
    main_view = into;
    auto *layout = new QVBoxLayout(into);
    layout->addWidget(new QLabel(QStringLiteral("Link this table to:"), into));
    url_box = new DSURLBox(into);
    layout->addWidget(url_box);
    auto *buttons = new QHBoxLayout;
    file_button = new QPushButton(QStringLiteral("File..."), into);
    file_button->setObjectName(QStringLiteral("file_button"));
    web_button = new QPushButton(QStringLiteral("Web Address..."), into);
    web_button->setObjectName(QStringLiteral("web_button"));
    db_button = new QPushButton(QStringLiteral("Database Server..."), into);
    db_button->setObjectName(QStringLiteral("db_button"));
    buttons->addWidget(file_button);
    buttons->addWidget(web_button);
    buttons->addWidget(db_button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(file_button, &QPushButton::clicked, this, &DSLinkToDataSourceStep1ViewController::chooseLocalFile);
    connect(web_button, &QPushButton::clicked, this, &DSLinkToDataSourceStep1ViewController::chooseWebURL);
    connect(db_button, &QPushButton::clicked, this, &DSLinkToDataSourceStep1ViewController::chooseDatabaseServer);

    db_chooser_controller->setDocument(document());
    // The chooser's main_view comes from its layout, so the layout is loaded before the view is
    // placed in the popover. The web chooser below follows the same order.
    db_chooser_controller->awakeFromNib();
    db_popover = new DSPopover(into);
    db_popover->setObjectName(QStringLiteral("db_popover"));
    // One delegate serves both popovers; the popover methods tell them apart by comparing the
    // pointer.
    db_popover->setDelegate(this);
    db_popover->setContentView(db_chooser_controller->main_view);
    web_chooser_controller->awakeFromNib();
    web_popover = new DSPopover(into);
    web_popover->setObjectName(QStringLiteral("web_popover"));
    web_popover->setDelegate(this);
    web_popover->setContentView(web_chooser_controller->main_view);
}

// Called when the sheet opens and when the user comes back from step 2. A web link that has no
// downloaded file starts its download again; one that still has its file is left as it is, so
// going back and forth does not fetch it twice.
void DSLinkToDataSourceStep1ViewController::show()
{
    db_chooser_controller->resetErrorMessage();
    DSExternalTableLink *link = owner_->link();
    if (link && link->isWebURL() && link->temporary_file_path().empty())
        didChooseWebAddress(QUrl(QString::fromStdString(link->source_url())));
}

void DSLinkToDataSourceStep1ViewController::refreshView(QObject *)
{
    DSExternalTableLink *link = owner_->link();
    if (!url_box || !link)
        return;
    // The document's own path is passed along for finding the linked file; it is empty when there
    // is no document.
    const std::string file = ds_link_file(link, document() ? document()->fileURL().toStdString() : std::string());
    // A source address takes precedence over a file, which is why chooseLocalFile() clears the
    // address when a file is picked.
    const QString visible = link->hasSource_url() ? QString::fromStdString(link->source_url())
                                                  : QString::fromStdString(file);
    url_box->setURL(visible);
    if (owner_->download_controller) {
        if (link->isWebURL())
            owner_->download_controller->show();
        else
            owner_->download_controller->hide();
    }
    db_chooser_controller->refreshView();
}

// Next needs an idle link_state of 0. The others are 1 while databases are being listed, 2 during
// a download, 3 while a listing is being cancelled, and 4 after a failed download. An open server
// popover blocks Next too, as its choice is not made yet.
bool DSLinkToDataSourceStep1ViewController::isNextEnabled() const
{
    DSExternalTableLink *link = owner_->link();
    if (!link || link_state != 0 || (db_popover && db_popover->isShown()))
        return false;
    // A web link is ready once its downloaded copy exists, since step 2 reads that copy and not
    // the address.
    if (link->isWebURL())
        return !link->temporary_file_path().empty();
    // These need no file. For a server, the databases are listed only when Next is pressed, in
    // saveDatabaseURLForLink().
    if (link->isDatabaseURL() || link->isFrameworkURL())
        return true;
    return !ds_link_file(link, document() ? document()->fileURL().toStdString() : std::string()).empty();
}

void DSLinkToDataSourceStep1ViewController::chooseLocalFile()
{
    DSExternalTableLink *link = owner_->link();
    const auto &services = DSFileMenuDelegate::services();
    // Without a link, or without an installed file dialog, the view is only redrawn.
    if (!link || !services.openFiles) {
        owner_->refreshView();
        return;
    }
    const QStringList extensions = DSFileMenuDelegate::supportedFileExtensions();
    const QStringList chosen =
        services.openFiles(DSFileMenuDelegate::allExtensionsForExtensions(extensions),
                           QStringLiteral("Link to %1").arg(DSFileMenuDelegate::phraseForExtensions(extensions)), nullptr);
    if (!chosen.isEmpty()) {
        // The earlier source is cleared away first: its download and temporary file, then the
        // address. The new file is set after that, so the link does not name two sources.
        cancelWebDownload();
        link->setValueForKey("source_url", DSValue());
        ds_link_set_file(link, QFile::encodeName(chosen.front()).toStdString(),
                         document() ? document()->fileURL().toStdString() : std::string());
        // The list belongs to the server chosen before; leaving it would let a later server pass
        // for already listed.
        owner_->server_databases.reset();
    }
    owner_->refreshView();
}

void DSLinkToDataSourceStep1ViewController::chooseWebURL()
{
    DSExternalTableLink *link = owner_->link();
    if (!web_popover)
        return;
    // The button works as a switch: a second press closes the popover.
    if (web_popover->isShown()) {
        web_popover->closePopover();
        return;
    }
    // A link that already has a web address offers it for editing; any other link starts with an
    // empty field.
    web_chooser_controller->setURL(link && link->isWebURL() ? QUrl(QString::fromStdString(link->source_url())) : QUrl());
    web_chooser_controller->willShow();
    web_popover->showRelativeToRect(QRect(), web_button, DSMaxYEdge);
    web_chooser_controller->didShow();
}

// Reached from the button and also from finishLoadingDatabases(), which opens the popover to show
// why the server could not be listed.
void DSLinkToDataSourceStep1ViewController::chooseDatabaseServer()
{
    if (db_popover)
        db_popover->showRelativeToRect(QRect(), db_button, DSMaxYEdge);
}

// Used whenever the source changes or the download is given up. The downloader is reset before the
// file is removed, and the path on the link is cleared with it, so the link does not name a file
// that is gone.
void DSLinkToDataSourceStep1ViewController::cancelWebDownload()
{
    if (owner_->download_controller)
        owner_->download_controller->reset();
    DSExternalTableLink *link = owner_->link();
    if (link && !link->temporary_file_path().empty()) {
        ds_remove_temporary_file(link->temporary_file_path());
        link->setTemporary_file_path("");
    }
}

QString DSLinkToDataSourceStep1ViewController::titleForButton(QAbstractButton *) { return QStringLiteral("Save"); }

void DSLinkToDataSourceStep1ViewController::didCancelDatabaseChoice()
{
    if (db_popover)
        db_popover->closePopover();
    owner_->refreshView();
}

void DSLinkToDataSourceStep1ViewController::didChooseDatabaseServer(const std::string &url)
{
    DSExternalTableLink *link = owner_->link();
    // Keeping the chooser's list lets saveDatabaseURLForLink() pass at once instead of asking the
    // same server again.
    owner_->server_databases = db_chooser_controller->server_databases;
    if (link) {
        cancelWebDownload();
        // The database the link named stays.
        std::string chosen = url;
        // The old name is read before the address is replaced. It is reused only when the link
        // already was on a database: a link on database sales that moves to another server still
        // names sales, while the path of a web address is not taken for a database.
        const std::string database = last_path_component(link->source_url());
        if (!database.empty() && link->isDatabaseURL())
            if (std::optional<DSServerURL> parsed = DSServerURL::parse(url))
                chosen = parsed->withDatabase(database).string();
        link->setDatabaseURL(chosen);
    }
    if (db_popover)
        db_popover->closePopover();
    owner_->refreshView();
}

QString DSLinkToDataSourceStep1ViewController::titleForButton(QAbstractButton *, bool is_save)
{
    return is_save ? QStringLiteral("Save URL") : QStringLiteral("Cancel");
}

// Blank text is accepted as well as a web address, and spaces around the text are ignored.
bool DSLinkToDataSourceStep1ViewController::validateWebAddress(const QString &text)
{
    return text.trimmed().isEmpty() || ds_is_web_address(text.trimmed().toStdString());
}

// Replaces the source by a web address and starts fetching it, or clears the source when no
// address is given. Databases listed for an earlier server are dropped in both cases.
void DSLinkToDataSourceStep1ViewController::didChooseWebAddress(const std::optional<QUrl> &url)
{
    if (web_popover && web_popover->isShown())
        web_popover->closePopover();
    DSExternalTableLink *link = owner_->link();
    if (!link)
        return;
    cancelWebDownload();
    owner_->server_databases.reset();
    if (!url) {
        link->setValueForKey("source_url", DSValue());
        owner_->refreshView();
        return;
    }
    // Stored without user and password.
    link->setWebURL(ds_url_without_credentials(url->toString().toStdString()));
    link->setTemporary_file_path("");
    // Set before the download begins, so a download that ends right away has its 0 or 4 kept
    // rather than overwritten. The download gets the full address, user and password included,
    // though the link stores it without them.
    link_state = 2;
    owner_->download_controller->beginDownload(*url, this);
    owner_->refreshView();
}

// Comes before the download has finished; the extension becomes a type, and the box can show the
// icon of the coming file.
void DSLinkToDataSourceStep1ViewController::downloadWillHavePathExtension(const QUrl &, const QString &extension)
{
    if (url_box)
        url_box->setUTI(QString::fromStdString(ds_uniform_type_for_extension(extension.toStdString())));
}

void DSLinkToDataSourceStep1ViewController::downloadDidSucceedWithPath(const QUrl &, const QString &path)
{
    link_state = 0;
    // The link owns the downloaded file from here on: cancelWebDownload() or didEndSheet() removes
    // it. When the active table no longer has such a link, nobody would own the file, so it is
    // removed at once.
    if (DSExternalTableLink *link = owner_->link())
        link->setTemporary_file_path(QFile::encodeName(path).toStdString());
    else
        ds_remove_temporary_file(QFile::encodeName(path).toStdString());
    owner_->refreshView();
}

void DSLinkToDataSourceStep1ViewController::downloadDidFailWithError(const QUrl &, const DSError &error)
{
    // State 4 keeps Next disabled, as there is no copy for step 2 to read. The type goes too,
    // because it described the file that did not arrive.
    link_state = 4;
    if (url_box)
        url_box->setUTI(QString());
    if (document())
        document()->presentError(error);
    owner_->refreshView();
}

void DSLinkToDataSourceStep1ViewController::popoverWillShow(DSPopover *popover)
{
    if (popover == db_popover) {
        DSExternalTableLink *link = owner_->link();
        const std::optional<std::string> url =
            link && link->isDatabaseURL() ? std::optional<std::string>(link->databaseURL()) : std::nullopt;
        // The chooser's current error texts are handed back to it, so an error from a listing
        // started by Next is still there when the popover opens. A link that is not on a database
        // passes no address.
        db_chooser_controller->willShowSheet(owner_->sheet(), url, db_chooser_controller->connection_error_short_string,
                                             db_chooser_controller->connection_error_long_string);
    }
    owner_->refreshView();
}

// The server popover stays open while the chooser is busy connecting; the web popover may close at
// any time.
bool DSLinkToDataSourceStep1ViewController::popoverShouldClose(DSPopover *popover)
{
    return popover != db_popover || db_chooser_controller->connection_state == 0;
}

void DSLinkToDataSourceStep1ViewController::popoverDidClose(DSPopover *popover)
{
    if (popover == db_popover)
        db_chooser_controller->willCloseSheet();
    if (popover == web_popover)
        web_chooser_controller->didClose();
    // isNextEnabled() depends on whether the server popover is shown, so the buttons are brought
    // up to date once it is closed.
    owner_->refreshView();
}

// Runs twice for one press of Next when no list is known yet. The first run starts the listing and
// returns false, which keeps the sheet on step 1. When the listing succeeds,
// finishLoadingDatabases() stores the list and saves the sheet again, and the second run returns
// true here. An empty list counts as known, since only the optional is tested.
bool DSLinkToDataSourceStep1ViewController::saveDatabaseURLForLink(DSExternalTableLink *link)
{
    if (owner_->server_databases)
        return true;
    link_state = 1;
    // Lists the server's databases with the link's address and the password
    // it knows (this session's, or the one saved in the keyring), not with
    // the chooser's fields.
    const std::string url = link->databaseURL();
    db_chooser_controller->willShowSheet(owner_->sheet(), url, QString(), QString());
    // The listing may finish after the controller is gone; the QPointer is null by then and the
    // callback does nothing.
    QPointer<DSLinkToDataSourceStep1ViewController> self(this);
    db_chooser_controller->beginLoadingDatabasesFromURL(url, [self] {
        if (self)
            self->finishLoadingDatabases();
    });
    owner_->refreshView();
    return false;
}

void DSLinkToDataSourceStep1ViewController::finishLoadingDatabases()
{
    const int32_t was = link_state;
    // Cleared before anything else is called: closeSheet() asks back(), which refuses while the
    // state is 3, and with 0 it agrees.
    link_state = 0;
    if (was == 3) {
        // Cancelled: nothing is saved, and the Cancel that stopped the
        // listing now closes the sheet.
        db_chooser_controller->resetErrorMessage();
        owner_->closeSheet(nullptr);
        return;
    }
    if (!db_chooser_controller->connection_error_short_string.isEmpty()) {
        // The popover opens on the server with the error under its fields.
        chooseDatabaseServer();
        owner_->refreshView();
        return;
    }
    owner_->server_databases = db_chooser_controller->server_databases;
    // Goes through the whole save again, which now finds the list and moves on to step 2.
    owner_->saveSheet(nullptr);
}

// Finds an importer for the file and lists its tables. The importer, its path and the table links
// are stored together and only on success, as step 2 uses all three and they must describe the
// same file.
bool DSLinkToDataSourceStep1ViewController::saveFileURLForLink(DSExternalTableLink *link)
{
    const std::string path = link->isWebURL()
                                 ? link->temporary_file_path()
                                 : ds_link_file(link, document() ? document()->fileURL().toStdString() : std::string());
    std::shared_ptr<DSDataImporter> importer = DSDataImporterMultiple::importerForURL(path);
    if (!importer) {
        document()->presentError(ds_make_error(1, "Unsupported file type"));
        return false;
    }
    DSError error;
    auto links = importer->tableLinksForURL(path, document()->session().model(), &error);
    if (!links || links->empty()) {
        // No list means the importer failed and its own error is shown; an empty list is a file
        // that was read but has nothing to link to.
        document()->presentError(links ? ds_make_error(1, "The file holds no table.") : error);
        return false;
    }
    owner_->importer = importer;
    owner_->importer_url = path;
    owner_->table_links = *links;
    return true;
}

// True lets the sheet move on to step 2. A framework source has nothing to list here, because
// show() in step 2 sets up its importer.
bool DSLinkToDataSourceStep1ViewController::save()
{
    DSExternalTableLink *link = owner_->link();
    if (!link)
        return false;
    if (link->isDatabaseURL())
        return saveDatabaseURLForLink(link);
    if (link->isFrameworkURL())
        return true;
    return saveFileURLForLink(link);
}

// Answers whether the sheet may close. A running listing is asked to stop and the sheet stays
// until finishLoadingDatabases() closes it; a running download is dropped at once and the sheet
// closes. While a cancelled listing is still ending, further presses are refused.
bool DSLinkToDataSourceStep1ViewController::back()
{
    if (link_state == 1) {
        // Set before the cancel call, so that the end of the listing is seen as a cancellation
        // even if it arrives during that call.
        link_state = 3;
        db_chooser_controller->cancelLoadingOperation();
        return false;
    }
    if (link_state == 2) {
        link_state = 0;
        cancelWebDownload();
        return true;
    }
    return link_state != 3;
}

void DSLinkToDataSourceStep1ViewController::teardown()
{
    // The choosers are taken down before the base class, while this controller is still whole.
    db_chooser_controller->teardown();
    web_chooser_controller->teardown();
    DSStatDocumentViewController::teardown();
}

// ---- Step 2

DSLinkToDataSourceStep2ViewController::DSLinkToDataSourceStep2ViewController(DSLinkToDataSourceSheetDelegate *owner)
    : DSStatDocumentViewController(owner), owner_(owner)
{
    // The four helpers are children of this controller and report back to it: two as their owner,
    // two as their delegate.
    linked_columns_controller = new DSLinkedColumnsViewController(this);
    linked_columns_controller->setOwner(this);
    table_query_options_controller = new DSDatabaseTableQueryOptionsViewController(this);
    table_query_options_controller->setOwner(this);
    sql_query_input_controller = new DSDatabaseSQLQueryInputViewController(this);
    sql_query_input_controller->setDelegate(this);
    db_name_chooser_controller = new DSDatabaseNameChooserViewController(this);
    db_name_chooser_controller->setDelegate(this);
}

void DSLinkToDataSourceStep2ViewController::build(QWidget *into)
{
    main_view = into;
    auto *layout = new QVBoxLayout(into);
    // Holds one page for each kind of source. refreshView() picks the page by its widget, so the
    // order of the pages does not matter.
    auto *options = new QStackedWidget(into);
    default_options_view = new QWidget(options);
    auto *default_layout = new QVBoxLayout(default_options_view);
    default_layout->addWidget(new QLabel(QStringLiteral("The source holds one table."), default_options_view));
    options->addWidget(default_options_view);

    spreadsheet_options_view = new QWidget(options);
    auto *sheet_layout = new QHBoxLayout(spreadsheet_options_view);
    spreadsheet_path_text_field = new QLabel(QStringLiteral("Refresh from sheet:"), spreadsheet_options_view);
    spreadsheet_path_button = new QComboBox(spreadsheet_options_view);
    spreadsheet_path_button->setObjectName(QStringLiteral("spreadsheet_path_button"));
    sheet_layout->addWidget(spreadsheet_path_text_field);
    sheet_layout->addWidget(spreadsheet_path_button, 1);
    options->addWidget(spreadsheet_options_view);

    plain_text_options_view = new QWidget(options);
    auto *text_layout = new QHBoxLayout(plain_text_options_view);
    text_layout->addWidget(new QLabel(QStringLiteral("Fields are separated by:"), plain_text_options_view));
    plain_text_delimiter_button = new QComboBox(plain_text_options_view);
    plain_text_delimiter_button->setObjectName(QStringLiteral("plain_text_delimiter_button"));
    // The item data is the character code stored on the link; 0 marks the entry for a custom
    // character. refreshView() finds the entry by this data, so the labels and their order can
    // change freely.
    plain_text_delimiter_button->addItem(QStringLiteral("Commas"), int(','));
    plain_text_delimiter_button->addItem(QStringLiteral("Tabs"), int('\t'));
    plain_text_delimiter_button->addItem(QStringLiteral("Semicolons"), int(';'));
    plain_text_delimiter_button->addItem(QStringLiteral("Spaces"), int(' '));
    plain_text_delimiter_button->addItem(QStringLiteral("Other:"), 0);
    plain_text_custom_delimiter_text_field = new QLineEdit(plain_text_options_view);
    plain_text_custom_delimiter_text_field->setObjectName(QStringLiteral("plain_text_custom_delimiter_text_field"));
    plain_text_custom_delimiter_text_field->setMaxLength(1);
    plain_text_custom_delimiter_text_field->setMaximumWidth(40);
    text_layout->addWidget(plain_text_delimiter_button);
    text_layout->addWidget(plain_text_custom_delimiter_text_field);
    text_layout->addStretch(1);
    options->addWidget(plain_text_options_view);

    database_options_view = new QWidget(options);
    auto *db_layout = new QFormLayout(database_options_view);
    db_name_chooser_controller->setDocument(document());
    // As in step 1, the layout has to be loaded before main_view can be placed; the query input
    // below needs its text view for the connection at the end as well.
    db_name_chooser_controller->awakeFromNib();
    db_layout->addRow(QStringLiteral("Database:"), db_name_chooser_controller->main_view);
    database_table_button = new QComboBox(database_options_view);
    database_table_button->setObjectName(QStringLiteral("database_table_button"));
    db_layout->addRow(QStringLiteral("Refresh from table:"), database_table_button);
    database_tables_error_text_field = new QLabel(database_options_view);
    database_tables_error_text_field->setObjectName(QStringLiteral("database_tables_error_text_field"));
    database_tables_error_text_field->setStyleSheet(QStringLiteral("color: #b00020;"));
    database_tables_error_text_field->setWordWrap(true);
    database_tables_error_text_field->hide();
    db_layout->addRow(QString(), database_tables_error_text_field);
    sql_query_input_controller->setDocument(document());
    sql_query_input_controller->awakeFromNib();
    sql_popover = new DSPopover(into);
    sql_popover->setObjectName(QStringLiteral("sql_popover"));
    sql_popover->setDelegate(this);
    sql_popover->setContentView(sql_query_input_controller->main_view);
    sql_popover->resize(480, 260);
    options->addWidget(database_options_view);
    layout->addWidget(options);

    auto *dates = new QHBoxLayout;
    detect_dates_checkbox = new QCheckBox(QStringLiteral("Detect dates, in the order"), into);
    detect_dates_checkbox->setObjectName(QStringLiteral("detect_dates_checkbox"));
    date_locale_button = new QComboBox(into);
    date_locale_button->setObjectName(QStringLiteral("date_locale_button"));
    ds_fill_date_order_pop_up(date_locale_button);
    dates->addWidget(detect_dates_checkbox);
    dates->addWidget(date_locale_button);
    dates->addStretch(1);
    layout->addLayout(dates);

    auto *columns = new QHBoxLayout;
    column_options_configure_button = new QPushButton(QStringLiteral("Columns..."), into);
    column_options_configure_button->setObjectName(QStringLiteral("column_options_configure_button"));
    unmatched_columns_text_field = new QLabel(into);
    unmatched_columns_text_field->setObjectName(QStringLiteral("unmatched_columns_text_field"));
    refresh_can_create_columns_checkbox = new QCheckBox(QStringLiteral("A refresh adds new columns"), into);
    refresh_can_create_columns_checkbox->setObjectName(QStringLiteral("refresh_can_create_columns_checkbox"));
    columns->addWidget(column_options_configure_button);
    columns->addWidget(unmatched_columns_text_field);
    columns->addStretch(1);
    columns->addWidget(refresh_can_create_columns_checkbox);
    layout->addLayout(columns);

    auto *rows = new QHBoxLayout;
    row_options_configure_button = new QPushButton(QStringLiteral("Query Options..."), into);
    row_options_configure_button->setObjectName(QStringLiteral("row_options_configure_button"));
    grow_existing_table_checkbox = new QCheckBox(QStringLiteral("A refresh may grow or shrink the table"), into);
    grow_existing_table_checkbox->setObjectName(QStringLiteral("grow_existing_table_checkbox"));
    apply_row_limit_checkbox = new QCheckBox(QStringLiteral("At most"), into);
    apply_row_limit_checkbox->setObjectName(QStringLiteral("apply_row_limit_checkbox"));
    row_limit_text_field = new QLineEdit(into);
    row_limit_text_field->setObjectName(QStringLiteral("row_limit_text_field"));
    // The validator still lets an empty field and a lone 0 be typed, as these may be the start of
    // something valid. That is why save() tests the limit again.
    row_limit_text_field->setValidator(new QIntValidator(1, 2000000000, row_limit_text_field));
    row_limit_text_field->setMaximumWidth(100);
    rows->addWidget(row_options_configure_button);
    rows->addWidget(grow_existing_table_checkbox);
    rows->addStretch(1);
    rows->addWidget(apply_row_limit_checkbox);
    rows->addWidget(row_limit_text_field);
    rows->addWidget(new QLabel(QStringLiteral("rows"), into));
    layout->addLayout(rows);
    layout->addStretch(1);

    // The activated, clicked and textEdited signals come only from the user. refreshView() can
    // therefore set these widgets without calling the slots and changing the link.
    connect(spreadsheet_path_button, qOverload<int>(&QComboBox::activated), this,
            &DSLinkToDataSourceStep2ViewController::selectPathToData);
    connect(database_table_button, qOverload<int>(&QComboBox::activated), this,
            &DSLinkToDataSourceStep2ViewController::selectDatabaseTable);
    connect(plain_text_delimiter_button, qOverload<int>(&QComboBox::activated), this,
            &DSLinkToDataSourceStep2ViewController::setFieldDelimiterFromButton);
    connect(plain_text_custom_delimiter_text_field, &QLineEdit::textEdited, this,
            &DSLinkToDataSourceStep2ViewController::setFieldDelimiterFromTextField);
    connect(detect_dates_checkbox, &QCheckBox::clicked, this, &DSLinkToDataSourceStep2ViewController::toggleDetectDates);
    connect(date_locale_button, qOverload<int>(&QComboBox::activated), this,
            &DSLinkToDataSourceStep2ViewController::selectDateLocale);
    connect(refresh_can_create_columns_checkbox, &QCheckBox::clicked, this,
            &DSLinkToDataSourceStep2ViewController::toggleCreateColumnsIfNeeded);
    connect(grow_existing_table_checkbox, &QCheckBox::clicked, this,
            &DSLinkToDataSourceStep2ViewController::toggleGrowTableIfNeeded);
    connect(apply_row_limit_checkbox, &QCheckBox::clicked, this, &DSLinkToDataSourceStep2ViewController::toggleApplyRowLimit);
    connect(row_limit_text_field, &QLineEdit::textEdited, this, &DSLinkToDataSourceStep2ViewController::setRowLimit);
    connect(column_options_configure_button, &QPushButton::clicked, this,
            &DSLinkToDataSourceStep2ViewController::showConfigureColumnsPopover);
    connect(row_options_configure_button, &QPushButton::clicked, this,
            &DSLinkToDataSourceStep2ViewController::showConfigureSelectionPopover);
    // Unlike those signals, textChanged also comes when the text is set by code. The typed query
    // is kept in shadow_sql_query and reaches the link only in save(); here it just switches the
    // save button on or off.
    connect(sql_query_input_controller->custom_sql_text_view, &QPlainTextEdit::textChanged, this, [this] {
        shadow_sql_query = sql_query_input_controller->query_string().toStdString();
        owner_->refreshView();
    });
}

std::vector<std::string> DSLinkToDataSourceStep2ViewController::databaseNames()
{
    return owner_->server_databases.value_or(std::vector<std::string>());
}

// Read from the link's address, which didSetDatabaseName() rewrites, so the name and the address
// cannot drift apart.
std::string DSLinkToDataSourceStep2ViewController::nameOfActiveDatabase()
{
    DSExternalTableLink *link = owner_->link();
    return link ? last_path_component(link->source_url()) : std::string();
}

// Paths are compared exactly and the first match wins. The result is null when the source no
// longer has the table or when a custom query left the path empty and no table has an empty path.
DSExternalTableLink *DSLinkToDataSourceStep2ViewController::tableLinkMatchingPath(const std::string &path) const
{
    for (DSExternalTableLink *t : owner_->table_links)
        if (t->path_within_source() == path)
            return t;
    return nullptr;
}

// Keeps the table the link already names if the source still offers it, and otherwise takes the
// first one, which also changes the path on the link. With no tables the link is left alone.
void DSLinkToDataSourceStep2ViewController::chooseInitialTableLink()
{
    DSExternalTableLink *link = owner_->link();
    DSExternalTableLink *t = link ? tableLinkMatchingPath(link->path_within_source()) : nullptr;
    if (!t && !owner_->table_links.empty())
        t = owner_->table_links.front();
    if (t)
        chooseTableLink(t);
    else
        refreshView();
}

// Copies the path and field delimiter of a listed table to the document's link, then lists the
// columns again, since both decide which columns there are. Choosing a table also ends custom
// query mode. For a framework source, show() passes the link itself, and the copying changes
// nothing.
void DSLinkToDataSourceStep2ViewController::chooseTableLink(DSExternalTableLink *table_link)
{
    DSExternalTableLink *link = owner_->link();
    if (!link || !table_link)
        return;
    custom_sql = false;
    link->setPath_within_source(table_link->path_within_source());
    link->setField_delimiter(table_link->field_delimiter());
    refreshColumnLinksUsingTableLink(link);
}

// Lists the source's columns and pairs each with a column link, reusing the link's own ones so
// that earlier matches and settings survive. A link is reused when name and position agree; for
// the rest a new one is made and matched to a table column of the same name. The result goes to
// the linked columns list, and save() later deletes the links missing from it.
void DSLinkToDataSourceStep2ViewController::refreshColumnLinksUsingTableLink(DSExternalTableLink *link)
{
    std::vector<DSExternalColumnLink *> result;
    column_listing_error.clear();
    if (owner_->importer && document()) {
        DSError error;
        auto fresh = owner_->importer->columnLinksForTableLink(link, owner_->importer_url,
                                                               document()->session().model(), &error);
        // The text does more than inform: save() deletes no column links while it is set, so it
        // must be cleared at the start of each listing.
        if (!fresh)
            column_listing_error = QString::fromStdString(
                error.message.empty() ? std::string("The columns of the source could not be listed.") : error.message);
        if (fresh) {
            std::map<std::string, std::vector<DSExternalColumnLink *>> existing = link->columnLinksBySourceColumnName();
            DSTable *table = link->owner();
            std::map<std::string, std::vector<DSColumn *>> by_name = table ? table->columnsByName()
                                                                         : std::map<std::string, std::vector<DSColumn *>>();
            std::map<std::string, size_t> used;
            // A source may repeat a name, so a link that is already paired is set aside and cannot
            // serve two source columns.
            std::set<DSExternalColumnLink *> taken;
            for (DSExternalColumnLink *f : *fresh) {
                DSExternalColumnLink *match = nullptr;
                for (DSExternalColumnLink *old : existing[f->source_column_name()])
                    if (old->source_column_index() == f->source_column_index() && !taken.count(old))
                        match = old;
                if (match) {
                    // The source may now offer the same column with another type, so the type is
                    // updated on a reused link too.
                    match->setSource_column_type(f->source_column_type());
                    taken.insert(match);
                    result.push_back(match);
                    continue;
                }
                // The fresh link only describes the source, so a new object of the same entity is
                // inserted in the link's own context and the attributes are copied over.
                auto *made = dynamic_cast<DSExternalColumnLink *>(
                    link->managedObjectContext()->insertNewObject(f->entity()->name()));
                if (!made)
                    continue;
                made->decodeAttributes(f->encodedManagedObject());
                made->setSource_column_type(f->source_column_type());
                made->setTable_link(link);
                // Counts the new links given a table column under this name, so repeated names
                // pair up in order. With two table columns called x, the first new link for x gets
                // the first, the second gets the second, and a third stays unmatched because 2 > 2
                // fails.
                size_t &n = used[f->source_column_name()];
                const std::vector<DSColumn *> &same = by_name[f->source_column_name()];
                if (same.size() > n) {
                    DSColumn *column = same[n];
                    ++n;
                    made->setColumn(column);
                }
                result.push_back(made);
            }
        }
    }
    linked_columns_controller->table_link = link;
    linked_columns_controller->setColumn_links(result);
    owner_->refreshView();
}

// Prepares the step for the kind of source on the link. The file kinds rely on the table links
// that saveFileURLForLink() has just stored; the other two set up their importer here.
void DSLinkToDataSourceStep2ViewController::show()
{
    DSExternalTableLink *link = owner_->link();
    if (!link)
        return;
    if (link->isFrameworkURL()) {
        // The sheet opens on step 2 for a framework source, so step 1 had no chance to set the
        // importer.
        owner_->importer = DSDataImporterITunes::importer();
        chooseTableLink(link);
    } else if (link->isDatabaseURL()) {
        auto *sql = dynamic_cast<DSDatabaseSQLQuery *>(link->database_query());
        shadow_sql_query = sql ? sql->query_string() : std::string();
        // Must be set before didSetDatabaseName(), which uses it to decide between listing the
        // columns of the query and choosing a table.
        custom_sql = sql != nullptr;
        const std::string name = last_path_component(link->databaseURL());
        db_name_chooser_controller->setDatabase_name(name);
        if (!name.empty())
            didSetDatabaseName(name);
    } else {
        chooseInitialTableLink();
    }
    refreshView();
}

// Moves the link to another database on the same server and lists its tables. The importer, its
// address and the table links are all replaced before any columns are listed, because the column
// listing goes through them.
void DSLinkToDataSourceStep2ViewController::didSetDatabaseName(const std::string &name)
{
    DSExternalTableLink *link = owner_->link();
    if (!link)
        return;
    std::optional<DSServerURL> url = DSServerURL::parse(link->source_url());
    if (url) {
        // The session's password is kept by address: it follows the database.
        const std::optional<std::string> password = link->source_password();
        link->setSource_url(url->withDatabase(name).string());
        if (password)
            link->setSource_password(*password, false);
    }
    // Cleared first, so a failed listing does not leave the tables of the previous database on
    // offer.
    owner_->table_links.clear();
    table_listing_error.clear();
    const std::string full = link->databaseURL();
    std::shared_ptr<DSDataImporterSQL> importer = DSDataImporterSQL::importerForURL(full);
    if (importer && document()) {
        DSError error;
        if (auto links = importer->tableLinksForURL(full, document()->session().model(), &error))
            owner_->table_links = *links;
        else
            table_listing_error = QString::fromStdString(
                error.message.empty() ? DSDataImporterSQL::shortStringForErrorCode(error.code) : error.message);
        // An empty database is reported too, but a listing error takes precedence over this text.
        if (owner_->table_links.empty() && table_listing_error.isEmpty())
            table_listing_error = QStringLiteral("The database “%1” holds no tables.").arg(QString::fromStdString(name));
    }
    owner_->importer = importer;
    owner_->importer_url = full;
    sql_query_input_controller->loadTables(owner_->table_links);
    // A custom query stays when the database changes, and only its columns are listed again for
    // the new one.
    if (custom_sql)
        learnCustomQueryColumns();
    else
        chooseInitialTableLink();
}

// The pop-up is filled in the order of table_links, so the item number is the position in that
// list.
void DSLinkToDataSourceStep2ViewController::selectPathToData(int index)
{
    if (index >= 0 && index < int(owner_->table_links.size()))
        chooseTableLink(owner_->table_links[size_t(index)]);
}

// The pop-up holds the tables, then a separator, then the custom query entry. With three tables,
// items 0 to 2 are tables, 3 is the separator and 4 is the custom query, so an index past the
// tables opens the query popover.
void DSLinkToDataSourceStep2ViewController::selectDatabaseTable(int index)
{
    if (index >= 0 && index < int(owner_->table_links.size())) {
        // Cleared before the popover closes: popoverWillClose() would otherwise list the columns
        // of the query the user has just left.
        custom_sql = false;
        if (sql_popover)
            sql_popover->closePopover();
        chooseTableLink(owner_->table_links[size_t(index)]);
        return;
    }
    showCustomSQLPopover();
}

void DSLinkToDataSourceStep2ViewController::showCustomSQLPopover()
{
    DSExternalTableLink *link = owner_->link();
    if (!link)
        return;
    custom_sql = true;
    // A custom query has no table path. The empty path also hides the query options button, which
    // only applies to a named table.
    link->setPath_within_source("");
    learnCustomQueryColumns();
    sql_query_input_controller->loadQuery(QString::fromStdString(shadow_sql_query).trimmed());
    if (sql_popover && !sql_popover->isShown())
        sql_popover->showRelativeToRect(QRect(), database_table_button, DSMaxYEdge);
    owner_->refreshView();
}

// Lists the columns of the typed query without storing it. A temporary query object is put on the
// link for the length of the listing, then the previous one is put back, so a cancelled sheet
// leaves the stored query as it was.
void DSLinkToDataSourceStep2ViewController::learnCustomQueryColumns()
{
    DSExternalTableLink *link = owner_->link();
    DSManagedObjectContext *context = link ? link->managedObjectContext() : nullptr;
    if (!context)
        return;
    DSManagedObject *previous = link->database_query();
    auto *lent = context->insertNewObject<DSDatabaseSQLQuery>("DSDatabaseSQLQuery");
    if (!lent)
        return;
    lent->setQuery_string(QString::fromStdString(shadow_sql_query).trimmed().toStdString());
    link->setDatabase_query(lent);
    refreshColumnLinksUsingTableLink(link);
    // The previous query returns to the link before the temporary one is deleted, so the link does
    // not point to a deleted object.
    link->setDatabase_query(previous);
    context->deleteObject(lent);
}

// The text is final when the popover closes, so the columns are listed here and not at each
// keystroke, where only the text is remembered.
void DSLinkToDataSourceStep2ViewController::popoverWillClose(DSPopover *popover)
{
    if (popover != sql_popover)
        return;
    shadow_sql_query = sql_query_input_controller->query_string().toStdString();
    if (custom_sql)
        learnCustomQueryColumns();
    owner_->refreshView();
}

void DSLinkToDataSourceStep2ViewController::setFieldDelimiterFromButton(int index)
{
    DSExternalTableLink *link = owner_->link();
    if (!link || !plain_text_delimiter_button)
        return;
    // The entry for a custom character stores 0, which makes refreshView() show the text field;
    // Tabs stores 9.
    link->setField_delimiter(uint16_t(plain_text_delimiter_button->itemData(index).toInt()));
    refreshColumnLinksUsingTableLink(link);
}

void DSLinkToDataSourceStep2ViewController::setFieldDelimiterFromTextField(const QString &text)
{
    DSExternalTableLink *link = owner_->link();
    if (!link)
        return;
    // A typed vertical bar stores 124, and an empty field stores 0. Typing a character that has
    // its own entry, such as a comma, makes refreshView() select that entry and hide the field.
    link->setField_delimiter(text.isEmpty() ? 0 : int64_t(text.at(0).unicode()));
    refreshColumnLinksUsingTableLink(link);
}

void DSLinkToDataSourceStep2ViewController::toggleDetectDates(bool on)
{
    if (DSExternalTableLink *link = owner_->link())
        link->setDetect_dates(on);
    // The refresh also switches the date order pop-up on or off, since it only applies while dates
    // are detected.
    owner_->refreshView();
}

void DSLinkToDataSourceStep2ViewController::selectDateLocale(int index)
{
    DSExternalTableLink *link = owner_->link();
    const std::optional<std::string> pattern =
        date_order_pattern_for_code(date_locale_button->itemData(index).toUInt());
    // A code outside the table gives no pattern, and the link keeps the format it had.
    if (link && pattern)
        link->setDetect_dates_format(DSValue::string(*pattern));
    owner_->refreshView();
}

void DSLinkToDataSourceStep2ViewController::toggleCreateColumnsIfNeeded(bool on)
{
    if (DSExternalTableLink *link = owner_->link())
        link->setShould_create_columns(on);
    owner_->refreshView();
}

void DSLinkToDataSourceStep2ViewController::toggleGrowTableIfNeeded(bool on)
{
    if (DSExternalTableLink *link = owner_->link())
        link->setShould_resize_table(on);
    owner_->refreshView();
}

void DSLinkToDataSourceStep2ViewController::toggleApplyRowLimit(bool on)
{
    if (DSExternalTableLink *link = owner_->link())
        link->setApply_row_limit(on);
    owner_->refreshView();
}

// Text that is empty or not a number gives 0, which save() rejects while the limit applies. The
// view is not refreshed, so typing is not disturbed.
void DSLinkToDataSourceStep2ViewController::setRowLimit(const QString &text)
{
    if (DSExternalTableLink *link = owner_->link())
        link->setRow_limit(text.toLongLong());
}

void DSLinkToDataSourceStep2ViewController::showConfigureColumnsPopover()
{
    // The popover is made by the layout, so that is loaded before the popover is shown.
    linked_columns_controller->awakeFromNib();
    linked_columns_controller->table_link = owner_->link();
    linked_columns_controller->showPopoverRelativeToView(column_options_configure_button, DSMaxYEdge);
}

// Edits the query of the listed table, not one on the document's link; save() copies it to the
// link. Nothing opens when the path matches no listed table or the table's query is of another
// kind.
void DSLinkToDataSourceStep2ViewController::showConfigureSelectionPopover()
{
    DSExternalTableLink *link = owner_->link();
    DSExternalTableLink *t = link ? tableLinkMatchingPath(link->path_within_source()) : nullptr;
    auto *query = t ? dynamic_cast<DSDatabaseTableQuery *>(t->database_query()) : nullptr;
    if (!query)
        return;
    table_query_options_controller->awakeFromNib();
    table_query_options_controller->setTableQuery(query, linked_columns_controller->column_links());
    table_query_options_controller->showPopoverRelativeToView(row_options_configure_button, DSMaxYEdge);
}

// Unmatched columns take precedence, as they are what the user may need to act on: with 3
// unmatched and 5 matched the text reads 3 unmatched columns. The counts come from refreshView()
// and cover only the columns that are switched on.
QString DSLinkToDataSourceStep2ViewController::unmatchedText() const
{
    // Counts read as the document writes counts in its texts.
    auto count = [](int n) {
        const DSNumberFormatterICU *decimal = ds_style_formatter("decimal_formatter");
        const std::optional<std::string> text = decimal ? decimal->stringFromNumber(n) : std::nullopt;
        // Falls back to plain digits when the formatter is missing or gives no text.
        return text ? QString::fromStdString(*text) : QString::number(n);
    };
    if (unmatched_column_count > 0)
        return unmatched_column_count == 1 ? QStringLiteral("1 unmatched column")
                                           : QStringLiteral("%1 unmatched columns").arg(count(unmatched_column_count));
    if (matched_column_count > 0)
        return matched_column_count == 1 ? QStringLiteral("1 matched column")
                                         : QStringLiteral("%1 matched columns").arg(count(matched_column_count));
    return QString();
}

// An empty result also tells refreshView() that the source has no choice of table to show, so it
// goes on to the other pages.
QString DSLinkToDataSourceStep2ViewController::sheetPathLabel(const DSExternalTableLink *link)
{
    if (link->isSpreadsheetFileURL())
        return QStringLiteral("Refresh from sheet:");
    if (link->isDatabaseFileURL())
        return QStringLiteral("Refresh from table:");
    if (link->isRDataFileURL())
        return QStringLiteral("Refresh from variable:");
    if (link->isJSONFileURL())
        return QStringLiteral("Path to data (array of objects):");
    return QString();
}

// A custom query only has to contain text, so it can be saved even when its columns could not be
// listed. Any other source needs at least one listed column.
bool DSLinkToDataSourceStep2ViewController::isSaveEnabled() const
{
    DSExternalTableLink *link = owner_->link();
    if (link && link->isDatabaseURL() && custom_sql)
        return !QString::fromStdString(shadow_sql_query).trimmed().isEmpty();
    return !linked_columns_controller->column_links().empty();
}

// Redraws the whole step from the link and the shared lists. The guard keeps the helpers refreshed
// from here from starting a second run.
void DSLinkToDataSourceStep2ViewController::refreshView(QObject *)
{
    DSExternalTableLink *link = owner_->link();
    if (!main_view || !link || refreshing_)
        return;
    refreshing_ = true;
    matched_column_count = unmatched_column_count = 0;
    for (DSExternalColumnLink *c : linked_columns_controller->column_links())
        if (c->is_enabled())
            ++(c->column() ? matched_column_count : unmatched_column_count);
    // A page added to a stacked widget becomes its child, so the parent of any page is the stack
    // itself.
    auto *options = qobject_cast<QStackedWidget *>(default_options_view->parentWidget());
    if (link->isDatabaseURL()) {
        options->setCurrentWidget(database_options_view);
        database_table_button->clear();
        // Stays -1 for a custom query or when the link's path is not in the list; the last entry,
        // the custom query, is selected then.
        int selected = -1;
        for (size_t i = 0; i < owner_->table_links.size(); ++i) {
            database_table_button->addItem(QString::fromStdString(owner_->table_links[i]->path_within_source()));
            if (!custom_sql && owner_->table_links[i]->path_within_source() == link->path_within_source())
                selected = int(i);
        }
        database_table_button->insertSeparator(database_table_button->count());
        database_table_button->addItem(QStringLiteral("Custom SQL..."));
        database_table_button->setCurrentIndex(custom_sql || selected < 0 ? database_table_button->count() - 1 : selected);
        // The table error comes first, because without tables there is little sense in a column
        // error. A column error is shown only for a custom query, where the typed text may be the
        // cause.
        const QString why = !table_listing_error.isEmpty() ? table_listing_error
                            : custom_sql                   ? column_listing_error
                                                           : QString();
        database_tables_error_text_field->setText(why);
        database_tables_error_text_field->setVisible(!why.isEmpty());
        db_name_chooser_controller->refreshView();
        sql_query_input_controller->refreshView();
    } else if (const QString label = sheetPathLabel(link); !label.isEmpty()) {
        options->setCurrentWidget(spreadsheet_options_view);
        spreadsheet_path_text_field->setText(label);
        spreadsheet_path_button->clear();
        for (DSExternalTableLink *t : owner_->table_links) {
            const std::string p = t->path_within_source();
            // An empty path is a real choice in such a source, so it gets a readable label while
            // the item data keeps the true path.
            spreadsheet_path_button->addItem(p.empty() ? QStringLiteral("(Root object)") : QString::fromStdString(p),
                                             QString::fromStdString(p));
            if (p == link->path_within_source())
                spreadsheet_path_button->setCurrentIndex(spreadsheet_path_button->count() - 1);
        }
    } else if (link->isPlainTextFileURL()) {
        options->setCurrentWidget(plain_text_options_view);
        const int d = int(link->field_delimiter());
        // A delimiter of 0 is not looked up: it counts as custom with an empty field. For code 124
        // no entry is found either, so the custom entry is selected and the field shows the
        // character.
        const int item = d ? plain_text_delimiter_button->findData(d) : -1;
        plain_text_delimiter_button->setCurrentIndex(item >= 0 ? item : plain_text_delimiter_button->findData(0));
        plain_text_custom_delimiter_text_field->setVisible(item < 0);
        const QString typed = d ? QString(QChar(char16_t(d))) : QString();
        // The text is set only when it differs, because setting it moves the cursor while the user
        // is typing.
        if (item < 0 && plain_text_custom_delimiter_text_field->text() != typed)
            plain_text_custom_delimiter_text_field->setText(typed);
    } else {
        options->setCurrentWidget(default_options_view);
    }
    const bool dates = link->canDetectDates();
    detect_dates_checkbox->setEnabled(dates);
    detect_dates_checkbox->setChecked(dates && link->detect_dates());
    date_locale_button->setEnabled(dates && link->detect_dates());
    const int code = date_locale_button->findData(date_order_code_for_pattern(link->effectiveDateFormat()));
    date_locale_button->setCurrentIndex(code >= 0 ? code : 0);
    refresh_can_create_columns_checkbox->setChecked(link->should_create_columns());
    unmatched_columns_text_field->setText(unmatchedText());
    column_options_configure_button->setEnabled(!linked_columns_controller->column_links().empty());
    grow_existing_table_checkbox->setChecked(link->should_resize_table());
    row_options_configure_button->setVisible(link->isDatabaseURL() && !link->path_within_source().empty());
    apply_row_limit_checkbox->setChecked(link->apply_row_limit());
    row_limit_text_field->setEnabled(link->apply_row_limit());
    // While the user is in the field, their text stays as typed. Elsewhere a limit of 0 is shown
    // as an empty field.
    if (!row_limit_text_field->hasFocus())
        row_limit_text_field->setText(link->row_limit() > 0 ? QString::number(link->row_limit()) : QString());
    // An open columns popover lists the same links, so it is redrawn with the rest.
    if (linked_columns_controller->popover() && linked_columns_controller->popover()->isShown())
        linked_columns_controller->refreshView();
    refreshing_ = false;
}

// Writes the step's choices to the document: unused column links go, the query is replaced, and
// the row limit is checked. True lets the sheet close; on that path the helpers also give up their
// pointers.
bool DSLinkToDataSourceStep2ViewController::save()
{
    DSExternalTableLink *link = owner_->link();
    if (!link)
        return false;
    DSManagedObjectContext *context = link->managedObjectContext();
    // Column links the source no longer offers go; when its columns could
    // not be listed, all stay, so that a refresh still finds its columns.
    const std::vector<DSExternalColumnLink *> &kept = linked_columns_controller->column_links();
    // A set makes the test quick for sources with many columns.
    const std::set<DSExternalColumnLink *> keep(kept.begin(), kept.end());
    if (column_listing_error.isEmpty())
        for (DSExternalColumnLink *c : link->sortedColumnLinks())
            if (!keep.count(c))
                context->deleteObject(c);
    if (link->isDatabaseURL()) {
        // The link holds one query, so the old one is deleted before a new one is attached. This
        // is also needed when changing from a table to a custom query or back.
        if (DSManagedObject *old = link->database_query())
            context->deleteObject(old);
        if (custom_sql) {
            link->setPath_within_source("");
            auto *query = context->insertNewObject<DSDatabaseSQLQuery>("DSDatabaseSQLQuery");
            query->setQuery_string(QString::fromStdString(shadow_sql_query).trimmed().toStdString());
            query->setIsConfirmed(true); // typed in this sheet
            query->setOwner(link);
            link->setDatabase_query(query);
            sql_query_input_controller->addQueryStringToRecents();
        } else if (DSExternalTableLink *t = tableLinkMatchingPath(link->path_within_source())) {
            if (DSManagedObject *q = t->database_query())
                if (auto *copy = link->duplicateManagedObject(q, document()->session().model(), context)) {
                    if (auto *query = dynamic_cast<DSDatabaseQuery *>(copy))
                        query->setOwner(link);
                    link->setDatabase_query(copy);
                }
        }
    }
    // Only a limit that applies has to be positive. False keeps the sheet open on this step, with
    // the cursor in the field to correct.
    if (link->apply_row_limit() && link->row_limit() <= 0) {
        row_limit_text_field->setFocus();
        return false;
    }
    // The sheet is done with these links, so the controller should not keep pointers to them past
    // this point.
    linked_columns_controller->table_link = nullptr;
    linked_columns_controller->setColumn_links({});
    sql_query_input_controller->unloadTables();
    return true;
}

// True means the sheet closes. That holds only for a framework source, which was opened on this
// step; for the others, false sends the sheet back to step 1.
bool DSLinkToDataSourceStep2ViewController::back()
{
    linked_columns_controller->table_link = nullptr;
    linked_columns_controller->setColumn_links({});
    sql_query_input_controller->unloadTables();
    DSExternalTableLink *link = owner_->link();
    return link && link->isFrameworkURL();
}

void DSLinkToDataSourceStep2ViewController::teardown()
{
    linked_columns_controller->teardown();
    table_query_options_controller->teardown();
    sql_query_input_controller->teardown();
    db_name_chooser_controller->teardown();
    DSStatDocumentViewController::teardown();
}

// ---- The sheet

DSLinkToDataSourceSheetDelegate::DSLinkToDataSourceSheetDelegate(QObject *parent) : DSStatDocumentSheetDelegate(parent)
{
    step1_controller = new DSLinkToDataSourceStep1ViewController(this);
    step2_controller = new DSLinkToDataSourceStep2ViewController(this);
    // The sheet owns the downloader, since both the sheet and step 1 use it: step 1 starts and
    // resets it, and the sheet places its view and resets it at the end.
    download_controller = new DSWebAddressDownloaderViewController(this);
}

DSLinkToDataSourceSheetDelegate::~DSLinkToDataSourceSheetDelegate() = default;

// Looked up afresh on each call, so it follows the active table. It is null without a document, an
// active table or an external link on it, and callers have to test for that.
DSExternalTableLink *DSLinkToDataSourceSheetDelegate::link() const
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    return table ? dynamic_cast<DSExternalTableLink *>(table->data_link()) : nullptr;
}

void DSLinkToDataSourceSheetDelegate::didLoadNib()
{
    DSStatDocumentSheetDelegate::didLoadNib();
    step1_controller->setDocument(document());
    step2_controller->setDocument(document());
    download_controller->setDocument(document());
    download_controller->awakeFromNib();
    // The downloader's view exists only after its layout is loaded, so it is added to the sheet
    // here.
    if (progress_view && download_controller->main_view)
        progress_view->layout()->addWidget(download_controller->main_view);
}

// Resets what an earlier showing left behind, makes sure the table has a link, and picks the first
// step. The link has to exist before either step is shown, because both read it through link().
void DSLinkToDataSourceSheetDelegate::willShowSheet()
{
    table_links.clear();
    server_databases.reset();
    importer.reset();
    importer_url.clear();
    step1_controller->link_state = 0;
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (table && !table->data_link()) {
        auto *made = document()->session().context()->insertNewObject<DSExternalTableLink>("DSExternalTableLink");
        if (made) {
            made->setOwner(table);
            made->setPath_within_source("");
            // The new link starts with the table's present size as its limit, so a table of 500
            // rows proposes 500.
            made->setRow_limit(table->numberOfRecords());
            table->setData_link(made);
        }
    }
    DSExternalTableLink *current = link();
    if (current && current->isFrameworkURL()) {
        // A framework source has nothing to choose in step 1, so the sheet starts on step 2.
        state = 1;
        step2_controller->show();
    } else {
        state = 0;
        step1_controller->show();
    }
    refreshView();
}

// The state is both the step and the page index: 0 is step 1, 1 is step 2. The current step is
// refreshed before its buttons, since they depend on what it has worked out.
void DSLinkToDataSourceSheetDelegate::refreshView(QObject *)
{
    if (!step_view)
        return;
    step_view->setCurrentIndex(state);
    if (progress_view)
        progress_view->setVisible(state == 0);
    if (state == 0) {
        step1_controller->refreshView();
        save_link_button->setEnabled(step1_controller->isNextEnabled());
        save_link_button->setText(QStringLiteral("Next"));
        cancel_button->setText(QStringLiteral("Cancel"));
        cancel_button->setEnabled(true);
    } else {
        step2_controller->refreshView();
        save_link_button->setEnabled(step2_controller->isSaveEnabled());
        // The label tells what saving will do: didSaveSheet() reloads the table at once when the
        // flag is set.
        save_link_button->setText(should_reload_immediately ? QStringLiteral("Refresh") : QStringLiteral("Save Link"));
        DSExternalTableLink *current = link();
        cancel_button->setText(current && current->isFrameworkURL() ? QStringLiteral("Cancel") : QStringLiteral("Back"));
        cancel_button->setEnabled(true);
    }
}

// Returns whether the sheet may be saved and closed. In step 1 that is not the case even on
// success: it moves to step 2 instead. A pending database listing also ends up here and is taken
// up again by finishLoadingDatabases().
bool DSLinkToDataSourceSheetDelegate::willSaveSheet()
{
    if (state == 1)
        return step2_controller->save();
    if (step1_controller->save()) {
        state = 1;
        step2_controller->show();
    }
    refreshView();
    return false;
}

void DSLinkToDataSourceSheetDelegate::didSaveSheet()
{
    table_links.clear();
    if (should_reload_immediately) {
        // The flag counts for one save only, and is cleared before the reload starts.
        should_reload_immediately = false;
        if (document())
            ds_document_import::reloadData(document());
    }
}

void DSLinkToDataSourceSheetDelegate::didCloseSheet()
{
    // A cancelled refresh: the next opening edits the link again.
    should_reload_immediately = false;
}

// In step 2 the cancel button usually means Back: the file's importer and tables are dropped and
// step 1 is shown again, while the sheet stays open. The list of databases is kept, so pressing
// Next again does not ask the server a second time.
bool DSLinkToDataSourceSheetDelegate::willCloseSheet()
{
    if (state == 0)
        return step1_controller->back();
    if (step2_controller->back()) {
        table_links.clear();
        importer.reset();
        importer_url.clear();
        return true;
    }
    table_links.clear();
    importer.reset();
    importer_url.clear();
    state = 0;
    step1_controller->show();
    refreshView();
    return false;
}

void DSLinkToDataSourceSheetDelegate::didEndSheet()
{
    // A download may still be running, so it is stopped before the file on the link is looked at.
    download_controller->reset();
    // The downloaded copy was read by step 2; the link forgets it.
    if (DSExternalTableLink *current = link())
        if (!current->temporary_file_path().empty()) {
            ds_remove_temporary_file(current->temporary_file_path());
            current->setTemporary_file_path("");
        }
    server_databases.reset();
    DSStatDocumentSheetDelegate::didEndSheet();
}

void DSLinkToDataSourceSheetDelegate::teardown()
{
    // The steps and the downloader go first, while the sheet they refer to still exists.
    step1_controller->teardown();
    step2_controller->teardown();
    download_controller->teardown();
    DSStatDocumentSheetDelegate::teardown();
}

bool DSLinkToDataSourceSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSLinkToDataSourceSheetDelegate *>(owner);
    if (!delegate)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("LinkToDataSourceSheet"));
    sheet->setWindowTitle(QStringLiteral("Link to Data Source"));
    auto *layout = new QVBoxLayout(sheet);
    auto *steps = new QStackedWidget(sheet);
    auto *one = new QWidget(steps);
    auto *two = new QWidget(steps);
    // The order matters: page 0 is step 1 and page 1 is step 2, matching the values of state.
    steps->addWidget(one);
    steps->addWidget(two);
    layout->addWidget(steps, 1);
    auto *progress = new QWidget(sheet);
    progress->setObjectName(QStringLiteral("progress_view"));
    auto *progress_layout = new QVBoxLayout(progress);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(progress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    auto *save = new QPushButton(QStringLiteral("Next"), sheet);
    save->setObjectName(QStringLiteral("save_link_button"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    delegate->step_view = steps;
    delegate->progress_view = progress;
    delegate->save_link_button = save;
    delegate->cancel_button = cancel;
    delegate->setSheet(sheet);
    // The steps hand their document on to the choosers while they are being built, so it has to be
    // set before build() is called.
    delegate->step1_controller->setDocument(delegate->document());
    delegate->step2_controller->setDocument(delegate->document());
    delegate->step1_controller->build(one);
    delegate->step2_controller->build(two);
    QObject::connect(save, &QPushButton::clicked, delegate, [delegate] { delegate->saveSheet(nullptr); });
    QObject::connect(cancel, &QPushButton::clicked, delegate, [delegate] { delegate->closeSheet(nullptr); });
    top_level_objects.append(sheet);
    return true;
}

// Opens the link sheet because a refresh needs the source settled first, and returns whether it is
// really on screen. The active table's document supplies the sheet; without either, the answer is
// false.
bool ds_show_link_sheet_for_refresh(DSStatDocument *document)
{
    auto *sheet = document && document->session().activeTable()
                      ? qobject_cast<DSLinkToDataSourceSheetDelegate *>(
                            document->sheetDelegate(QStringLiteral("link_to_data_source_sheet_delegate")))
                      : nullptr;
    if (!sheet)
        return false;
    // Set before the sheet is shown, so step 2 labels its button Refresh and saving reloads the
    // table.
    sheet->should_reload_immediately = true;
    sheet->showSheet(document->document_window());
    // A window that already shows a sheet refuses another.
    if (!sheet->sheet() || !sheet->sheet()->isVisible()) {
        // Taken back when the sheet did not open, or the next ordinary save of a link would reload
        // the table.
        sheet->should_reload_immediately = false;
        return false;
    }
    return true;
}
