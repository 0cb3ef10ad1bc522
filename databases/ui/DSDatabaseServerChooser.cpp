/*
 * Lets the user choose a MySQL or PostgreSQL server, connects to it on a worker thread to list its
 * databases, and keeps the server list and recent URLs in the user defaults. The nib function at
 * the end builds the widgets and routes user actions to the controller's setters, which change its
 * fields and then call refreshView to copy them back to the widgets. connection_state steers the
 * flow: 0 is idle, 1 connecting, 2 cancelling. A connection runs from connectToDatabase through
 * beginLoadingDatabasesFromURL to finishLoadingDatabases on the main queue, which returns the
 * state to 0 and tells the delegate. server_index is both a position in serverArray and a row of
 * host_button, so updateServerList has to follow a change to the stored list.
 */
#include "DSDatabaseServerChooser.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QVBoxLayout>
#include <thread>

#include "DSDataImporterSQL.h"
#include "DSDatabaseServerList.h"
#include "DSServerURL.h"
#include "DSUserDefaults.h"
#include "ds_main_queue.h"

namespace ds_database_servers {

namespace {
const char *const kLoopback = "localhost";
}

// Returns pairs of hostname and nicename in stored order. An entry without a hostname is skipped,
// so an index into this result need not match an index into the raw default; server_index refers
// to this result. A missing nicename comes back as an empty string.
std::vector<std::pair<std::string, std::string>> serverArray()
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto array = DSUserDefaults::standardUserDefaults().arrayForKey("database_servers");
    if (!array)
        return out;
    for (const DSPropertyList &entry : *array) {
        const DSPropertyList *host = entry.objectForKey("hostname");
        if (!host)
            continue;
        const DSPropertyList *nice = entry.objectForKey("nicename");
        out.emplace_back(host->stringValue(), nice ? nice->stringValue() : std::string());
    }
    return out;
}

// Replaces the whole stored list. An empty nicename is left out of the entry, which serverArray
// reads back as empty, so a pair survives the round trip unchanged.
void setServerArray(const std::vector<std::pair<std::string, std::string>> &servers)
{
    DSPropertyList::Array array;
    for (const auto &[host, nice] : servers) {
        DSPropertyList::Dictionary entry{{"hostname", host}};
        if (!nice.empty())
            entry["nicename"] = nice;
        array.emplace_back(entry);
    }
    (void)DSUserDefaults::standardUserDefaults().setObject(DSPropertyList(array), "database_servers");
}

// Adds to the end without looking for duplicates; loadURL searches the list itself before it calls
// this. The new entry's index is therefore the length that serverArray had before the call, which
// loadURL relies on.
void appendServer(const std::string &hostname)
{
    auto servers = serverArray();
    servers.emplace_back(hostname, std::string());
    setServerArray(servers);
}

// Entries that are not strings are dropped. The order matters to callers: willShowSheet takes the
// front entry as the server used last, and recentURLForHost returns the first match.
std::vector<std::string> recentURLs()
{
    std::vector<std::string> out;
    if (const auto array = DSUserDefaults::standardUserDefaults().arrayForKey("recent_database_urls"))
        for (const DSPropertyList &entry : *array)
            if (entry.string())
                out.push_back(*entry.string());
    return out;
}

void setRecentURLs(const std::vector<std::string> &urls)
{
    DSPropertyList::Array array(urls.begin(), urls.end());
    (void)DSUserDefaults::standardUserDefaults().setObject(DSPropertyList(array), "recent_database_urls");
}

// Returns the stored text rather than the parsed URL, so loadURL can take it as it is. Hosts are
// compared exactly, including case, and URLs that do not parse are passed over. An empty hostname
// gives no match, so a recent URL without a host is not picked up by accident.
std::optional<std::string> recentURLForHost(const std::string &hostname)
{
    if (hostname.empty())
        return std::nullopt;
    for (const std::string &text : recentURLs())
        if (std::optional<DSServerURL> url = DSServerURL::parse(text); url && url->host == hostname)
            return text;
    return std::nullopt;
}

// Builds a label that leaves out the password and shows the port only when it differs from the
// standard one. A pgsql URL with user ann, host db1 and port 5433 gives "ann@db1:5433
// (PostgreSQL)"; with port 5432 it gives "ann@db1 (PostgreSQL)". Text that does not parse is
// returned unchanged.
std::string friendlyNameForURL(const std::string &text)
{
    const std::optional<DSServerURL> url = DSServerURL::parse(text);
    if (!url)
        return text;
    std::string out;
    if (!url->user.empty())
        out += url->user + "@";
    // A URL without a host is labelled as localhost.
    out += url->host.empty() ? std::string(kLoopback) : url->host;
    const bool mysql = url->scheme == "mysql";
    const int standard = mysql ? 3306 : 5432;
    if (url->port != standard)
        out += ":" + std::to_string(url->port);
    out += mysql ? " (MySQL)" : " (PostgreSQL)";
    return out;
}

// The starting server list has one entry, localhost without a nicename, which updateServerList
// labels with the computer's own name.
void registerDefaults()
{
    DSUserDefaults::standardUserDefaults().registerDefaults({
        {"database_servers", DSPropertyList::Array{DSPropertyList(DSPropertyList::Dictionary{{"hostname", kLoopback}})}},
        {"recent_database_urls", DSPropertyList::Array{}},
        {"database_row_limit", 10000},
        {"database_apply_row_limit", true},
        {"database_recent_queries", DSPropertyList::Dictionary{}},
    });
}

} // namespace ds_database_servers

DSDatabaseServerChooserViewController::DSDatabaseServerChooserViewController(QObject *parent)
    : DSStatDocumentViewController(parent)
{
}

// A view that has been placed in a parent widget is deleted by that parent, as Qt does for
// children, so only a view without a parent is deleted here. Deleting it in both places would free
// it twice.
DSDatabaseServerChooserViewController::~DSDatabaseServerChooserViewController()
{
    if (main_view && !main_view->parent())
        delete main_view;
}

std::string DSDatabaseServerChooserViewController::username() const
{
    return username_text_field ? username_text_field->text().toStdString() : std::string();
}

// While a server is being added, the host is the trimmed text being typed; otherwise it is the
// data of the current row in host_button. It does not consult server_index, so the list has to be
// filled and its row set before anything that builds a URL, such as loadPassword.
std::string DSDatabaseServerChooserViewController::hostname() const
{
    if (adding_server)
        return host_text_field ? host_text_field->text().trimmed().toStdString() : std::string();
    if (!host_button || host_button->currentIndex() < 0)
        return std::string();
    // The row's data holds the bare host; its visible text may also carry a nicename or the
    // computer's name.
    return host_button->currentData().toString().toStdString();
}

// The typed port counts only while the checkbox for it is on. With PostgreSQL and "5433" typed,
// the result is 5433 with the box on and 5432 with it off. Empty text or a typed 0 converts to 0
// and also falls back to the standard port. A protocol tag other than 0 or 1 gives 0.
int DSDatabaseServerChooserViewController::port() const
{
    const int typed = port_text_field ? port_text_field->text().toInt() : 0;
    if (typed > 0 && server_has_nonstandard_port)
        return typed;
    return server_protocol == 0 ? 3306 : server_protocol == 1 ? 5432 : 0;
}

// Maps the ids of the two radio buttons, which are also the values of server_protocol, to URL
// schemes. Another tag gives nullptr, so callers must test the result before making a string of
// it, as baseURL does.
const char *DSDatabaseServerChooserViewController::protocolForTag(int tag)
{
    return tag == 0 ? "mysql" : tag == 1 ? "pgsql" : nullptr;
}

// Assembles the URL from the present state of the widgets and fields, password included. Call
// updatePassword first if the password field may hold something newer than server_password.
std::string DSDatabaseServerChooserViewController::baseURL() const
{
    DSServerURL url;
    url.scheme = protocolForTag(server_protocol) ? protocolForTag(server_protocol) : "";
    url.host = hostname();
    url.port = port();
    url.user = username();
    url.path = "/";
    url.password = password();
    return url.string();
}

// This form is the key under which the password is looked up in loadPassword and stored in
// finishLoadingDatabases. Both must use the same form, or a saved password would not be found
// again.
std::string DSDatabaseServerChooserViewController::baseURLWithoutPassword() const
{
    return ds_url_deleting_password(baseURL());
}

// Gives the URL to connect to when no database has been chosen yet. A PostgreSQL session always
// belongs to some database, so the usual maintenance database postgres is named; MySQL can list
// its databases without one, so its URL stays as it is. A URL that does not parse, or has another
// scheme, gives an empty string.
std::string DSDatabaseServerChooserViewController::defaultDatabaseURLForBaseURL(const std::string &text)
{
    std::optional<DSServerURL> url = DSServerURL::parse(text);
    if (!url)
        return std::string();
    if (url->scheme == "mysql")
        return text;
    if (url->scheme == "pgsql")
        return url->withDatabase("postgres").string();
    return std::string();
}

void DSDatabaseServerChooserViewController::didLoadNib()
{
    server_password = std::string();
    if (connection_error_view)
        connection_error_view->hide();
    DSStatDocumentViewController::didLoadNib();
}

// Resets what the last showing left behind, then fills the sheet from the given URL or, without
// one, from the most recent URL. The error strings let the caller reopen the sheet with the reason
// an earlier attempt failed.
void DSDatabaseServerChooserViewController::willShowSheet(QDialog *sheet, const std::optional<std::string> &url,
                                                          const QString &short_error, const QString &long_error)
{
    awakeFromNib();
    connection_state = 0;
    adding_server = show_password = save_password = false;
    connection_error_short_string = short_error;
    connection_error_long_string = long_error;
    // loadPassword does nothing while a password is present, so one left from the previous showing
    // would block the lookup for the new server.
    server_password.reset();
    server_databases.reset();
    sheet_ = sheet;
    if (next_button && delegate_)
        next_button->setText(delegate_->titleForButton(next_button));
    // The order of these steps matters. loadURL may add the host to the stored list,
    // updateServerList then puts it in host_button and selects it, and only after that does
    // hostname, and with it the key used by loadPassword, refer to the right server.
    loadURL(url);
    updateServerList();
    if (!url) {
        // The server used last comes back with its kind, port and user, and
        // the password saved for it.
        server_password.reset();
        const std::vector<std::string> recent = ds_database_servers::recentURLs();
        if (!recent.empty()) {
            loadURL(recent.front());
            updateServerList();
            loadPassword();
        }
        refreshView();
        return;
    }
    loadPassword();
    QLineEdit *visible = show_password ? insecure_password_text_field : secure_password_text_field;
    if (visible)
        visible->setFocus();
}

// Sets the protocol, port, user and server from a URL. Without a usable mysql or pgsql URL it
// falls back to PostgreSQL, the first server, the standard port and no user. It changes
// server_index but not host_button, so updateServerList has to be called afterwards.
void DSDatabaseServerChooserViewController::loadURL(const std::optional<std::string> &text)
{
    std::optional<DSServerURL> url = text ? DSServerURL::parse(*text) : std::nullopt;
    if (url && (url->scheme == "mysql" || url->scheme == "pgsql")) {
        server_protocol = url->scheme == "mysql" ? 0 : 1;
        const int standard = server_protocol == 0 ? 3306 : 5432;
        server_has_nonstandard_port = url->port != standard;
        if (username_text_field)
            username_text_field->setText(QString::fromStdString(url->user));
        // A URL without a host leaves server_index as it was.
        if (!url->host.empty()) {
            const auto servers = ds_database_servers::serverArray();
            int found = -1;
            for (size_t i = 0; i < servers.size(); ++i)
                if (servers[i].first == url->host) {
                    found = int(i);
                    break;
                }
            // A host that is not in the list yet is added to it. The local copy was read before
            // the append, so its size is the new entry's index: with two servers stored, the new
            // one is at index 2.
            if (found < 0) {
                ds_database_servers::appendServer(url->host);
                found = int(servers.size());
            }
            server_index = found;
        }
        // An empty password in the URL is treated like none, so it does not replace the one held.
        if (url->password && !url->password->empty())
            server_password = url->password;
    } else {
        if (username_text_field)
            username_text_field->clear();
        server_has_nonstandard_port = false;
        server_index = 0;
        server_protocol = 1;
    }
    // The port field is filled only for a non-standard port and otherwise emptied, so an old
    // number cannot reappear when the checkbox is turned on.
    if (port_text_field)
        port_text_field->setText(server_has_nonstandard_port && url ? QString::number(url->port) : QString());
}

// Restores the protocol, port and user last used with the host now selected in host_button. A host
// without a recent URL leaves the fields alone.
void DSDatabaseServerChooserViewController::loadRememberedServer()
{
    const std::optional<std::string> recent = ds_database_servers::recentURLForHost(hostname());
    if (!recent)
        return;
    loadURL(recent);
    updateServerList();
    // Drops the password of the server selected before; otherwise loadPassword would see a
    // password and skip the lookup for this one.
    server_password.reset();
    loadPassword();
}

// Looks up the saved password only when none is held and no connection is running, so it neither
// overwrites what the user typed nor changes the password in the middle of an attempt.
void DSDatabaseServerChooserViewController::loadPassword()
{
    if (!password().empty() || connection_state != 0)
        return;
    if (std::optional<std::string> saved = ds_url_password_in_keychain(baseURLWithoutPassword()))
        server_password = *saved;
    refreshView();
}

// Takes the password from the field that is showing and copies it to the hidden one. Setters call
// this before refreshView, because refreshView writes the held password into both fields and would
// otherwise undo text not yet taken over.
void DSDatabaseServerChooserViewController::updatePassword()
{
    QLineEdit *visible = show_password ? insecure_password_text_field : secure_password_text_field;
    QLineEdit *hidden = show_password ? secure_password_text_field : insecure_password_text_field;
    if (!visible)
        return;
    server_password = visible->text().toStdString();
    if (hidden)
        hidden->setText(visible->text());
}

void DSDatabaseServerChooserViewController::willCloseSheet()
{
    sheet_ = nullptr;
    if (host_text_field)
        host_text_field->stopCheckingReachability();
}

// Cancel has two meanings. When idle it tells the delegate that the choice was cancelled; during a
// connection it only asks the importer to stop, and the sheet stays open. State 2 then lasts until
// the worker reports back and finishLoadingDatabases sets it to 0.
void DSDatabaseServerChooserViewController::closeSheet()
{
    if (connection_state == 0) {
        if (delegate_)
            delegate_->didCancelDatabaseChoice();
        return;
    }
    connection_state = 2;
    cancelLoadingOperation();
    refreshView();
}

void DSDatabaseServerChooserViewController::cancelLoadingOperation()
{
    if (importer)
        importer->cancelOperation(nullptr);
}

void DSDatabaseServerChooserViewController::resetErrorMessage()
{
    connection_error_short_string.clear();
    connection_error_long_string.clear();
}

// The standard port follows from the protocol: going from tag 1 to tag 0 changes the result of
// port from 5432 to 3306 unless a non-standard port is in use.
void DSDatabaseServerChooserViewController::setServerProtocol(int tag)
{
    updatePassword();
    server_protocol = tag;
    refreshView();
}

void DSDatabaseServerChooserViewController::setDatabaseServerIndex(int index)
{
    updatePassword();
    server_index = index;
    resetErrorMessage();
    // Runs after server_index is set, because loadRememberedServer may set it again through
    // loadURL, which picks the first entry with the same host.
    loadRememberedServer();
    refreshView();
}

// Swaps the server list for a text field. From here until adding_server is cleared, hostname reads
// that field instead of the list.
void DSDatabaseServerChooserViewController::addNewServer()
{
    adding_server = true;
    resetErrorMessage();
    refreshView();
    if (host_text_field) {
        host_text_field->clear();
        host_text_field->startCheckingReachability();
        host_text_field->setFocus();
    }
}

void DSDatabaseServerChooserViewController::cancelNewServer()
{
    if (host_text_field) {
        host_text_field->clear();
        host_text_field->stopCheckingReachability();
    }
    adding_server = false;
    refreshView();
}

// Adds the typed host and selects it. Empty or blank text adds nothing but still returns to the
// list.
void DSDatabaseServerChooserViewController::saveNewServer()
{
    const QString typed = host_text_field ? host_text_field->text().trimmed() : QString();
    if (!typed.isEmpty()) {
        ds_database_servers::appendServer(typed.toStdString());
        updateServerList();
        // The new server is the last entry: with three servers now stored, the index is 2.
        // updateServerList has just selected the old row, so the refreshView below is what moves
        // host_button to the new one.
        server_index = int(ds_database_servers::serverArray().size()) - 1;
    }
    if (host_text_field)
        host_text_field->stopCheckingReachability();
    adding_server = false;
    refreshView();
}

void DSDatabaseServerChooserViewController::manageServers()
{
    DSDatabaseServerListController *list = DSDatabaseServerListController::shared();
    list->showWindow();
    list->selectRow(server_index);
    refreshView();
}

void DSDatabaseServerChooserViewController::setHasNonstandardPort(bool flag)
{
    server_has_nonstandard_port = flag;
    resetErrorMessage();
    // refreshView enables the port field, and this has to happen before setFocus because a
    // disabled widget cannot take the focus.
    refreshView();
    if (flag && port_text_field)
        port_text_field->setFocus();
}

void DSDatabaseServerChooserViewController::setSavePassword(bool flag)
{
    updatePassword();
    save_password = flag;
    refreshView();
}

void DSDatabaseServerChooserViewController::setShowPassword(bool flag)
{
    // Must come before show_password changes, since that flag decides which field updatePassword
    // reads. The focus is also noted beforehand, so that a user who was typing the password
    // continues in the field that replaces the old one.
    updatePassword();
    QLineEdit *visible = show_password ? insecure_password_text_field : secure_password_text_field;
    const bool editing = visible && visible->hasFocus();
    show_password = flag;
    refreshView();
    QLineEdit *now = show_password ? insecure_password_text_field : secure_password_text_field;
    if (editing && now)
        now->setFocus();
}

// Receives the result of the reachability check from host_text_field, for which the nib function
// makes this controller the delegate.
void DSDatabaseServerChooserViewController::setHostnameState(int32_t state)
{
    reachability_state = state;
    refreshView();
}

// Rebuilds host_button from the stored list. The visible text can be decorated, "Lab (db1)" for
// the nicename Lab, but each row's data is the bare host that hostname returns.
void DSDatabaseServerChooserViewController::updateServerList()
{
    if (!host_button)
        return;
    // While refreshing_ is true refreshView returns at once, so it cannot run against a
    // half-filled list. The earlier value is put back rather than false, so a refresh already
    // under way stays guarded.
    const bool was = refreshing_;
    refreshing_ = true;
    host_button->clear();
    const auto servers = ds_database_servers::serverArray();
    const QString computer = QSysInfo::machineHostName();
    // An empty list still offers this computer, so there is a row to select.
    if (servers.empty())
        host_button->addItem(computer, QStringLiteral("localhost"));
    for (const auto &[host, nice] : servers) {
        const QString h = QString::fromStdString(host);
        if (!nice.empty())
            host_button->addItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(nice), h), h);
        else if (host == "localhost")
            host_button->addItem(QStringLiteral("%1 (%2)").arg(computer, h), h);
        else
            host_button->addItem(h, h);
    }
    // The stored list may have become shorter. With two rows left, an index of 3 goes back to 0.
    if (server_index >= host_button->count() || server_index < 0)
        server_index = 0;
    host_button->setCurrentIndex(server_index);
    refreshing_ = was;
}

// Takes over the typed password before building the URL and turns off main_box, so the settings
// cannot be edited during the attempt. The Cancel button lies outside main_box and stays usable.
void DSDatabaseServerChooserViewController::connectToDatabase()
{
    updatePassword();
    connection_state = 1;
    if (main_box)
        main_box->setEnabled(false);
    resetErrorMessage();
    refreshView();
    beginLoadingDatabasesFromURL(baseURL());
}

// Lists the server's databases on a detached thread, so a slow server does not block the window.
// If a completion is given, it is called at the end in place of the delegate.
void DSDatabaseServerChooserViewController::beginLoadingDatabasesFromURL(const std::string &server_url,
                                                                         std::function<void()> completion)
{
    connection_state = 1;
    server_databases.reset();
    resetErrorMessage();
    const std::string url = defaultDatabaseURLForBaseURL(server_url);
    std::shared_ptr<DSDataImporterSQL> made = DSDataImporterSQL::importerForURL(url);
    // Keeping the importer in the member lets cancelLoadingOperation reach it and marks this
    // request as the current one. The thread holds its own shared pointer, so the importer lives
    // until the work is done even if a later request replaces the member.
    importer = made;
    // The controller may be deleted while the thread runs. The guarded pointer then becomes null,
    // and it is tested on the main queue, where the controller's methods are also called.
    QPointer<DSDatabaseServerChooserViewController> self(this);
    std::thread([self, url, made, completion] {
        std::optional<std::vector<std::string>> names;
        QString short_error, long_error;
        if (!made) {
            short_error = QStringLiteral("Unknown server kind");
        } else {
            DSError error;
            names = made->databaseArrayAtURL(url, &error);
            if (!names) {
                short_error = QString::fromStdString(DSDataImporterSQL::shortStringForErrorCode(error.code));
                long_error = QString::fromStdString(error.message);
            }
        }
        // Widgets may be touched only on the main thread, so the worker passes its results over by
        // value and leaves the rest to finishLoadingDatabases.
        ds_main_queue_async([self, names, short_error, long_error, made, completion] {
            if (self)
                self->finishLoadingDatabases(names, short_error, long_error, made, completion);
        });
    }).detach();
}

// Ends a connection attempt, whether it succeeded, failed or was cancelled. A completion is called
// in each of these cases, so it must look at the controller's state itself; the delegate hears
// only of success.
void DSDatabaseServerChooserViewController::finishLoadingDatabases(std::optional<std::vector<std::string>> names,
                                                                   const QString &short_error,
                                                                   const QString &long_error,
                                                                   const std::shared_ptr<DSDataImporterSQL> &listed_by,
                                                                   const std::function<void()> &completion)
{
    // A result from a request that has since been replaced is ignored, and its completion is not
    // called. When no importer could be made, both pointers are null and compare equal, so the
    // unknown server kind is still reported.
    if (listed_by != importer)
        return;
    bool go_on = false;
    // After a cancel the result is discarded even if the names arrived in time, and no error is
    // shown, since the user asked for the stop.
    if (connection_state == 2) {
        resetErrorMessage();
    } else if (short_error.isEmpty()) {
        server_databases = std::move(names);
        // Saved only with the user's consent, and only once the server has
        // accepted the password.
        if (save_password && !password().empty())
            ds_url_save_password_in_keychain(baseURLWithoutPassword(), password());
        go_on = true;
    } else {
        connection_error_short_string = short_error;
        connection_error_long_string = long_error;
    }
    if (main_box)
        main_box->setEnabled(true);
    // Has to precede refreshView: the error is shown and the Next button enabled only in state 0.
    connection_state = 0;
    refreshView();
    if (completion)
        completion();
    else if (go_on && delegate_)
        delegate_->didChooseDatabaseServer(baseURL());
}

// Shows the short text with the long one as tooltip, but only when idle. During state 1 the area
// is hidden; during state 2 it is left as it is until the attempt ends.
void DSDatabaseServerChooserViewController::refreshErrorMessages()
{
    if (!connection_error_view)
        return;
    if (!connection_error_short_string.isEmpty() && connection_state == 0) {
        connection_error_text_field->setText(connection_error_short_string);
        connection_error_view->setToolTip(connection_error_long_string);
        connection_error_text_field->setToolTip(connection_error_long_string);
        connection_error_view->show();
    } else if (connection_state != 2) {
        connection_error_view->hide();
    }
}

// Copies the controller's fields to the widgets and does nothing before the nib function has set
// main_view. The flag stops a nested call that a widget change might set off.
void DSDatabaseServerChooserViewController::refreshView(QObject *)
{
    if (refreshing_ || !main_view)
        return;
    refreshing_ = true;
    if (host_unreachable_view)
        host_unreachable_view->setVisible(reachability_state == DSHostnameTextField::Unreachable);
    if (next_button)
        next_button->setEnabled(connection_state == 0);
    if (mysql_button && pgsql_button) {
        mysql_button->setChecked(server_protocol == 0);
        pgsql_button->setChecked(server_protocol == 1);
    }
    if (host_button && server_index < host_button->count())
        host_button->setCurrentIndex(server_index);
    if (nonstandard_port_checkbox)
        nonstandard_port_checkbox->setChecked(server_has_nonstandard_port);
    if (port_text_field)
        port_text_field->setEnabled(server_has_nonstandard_port);
    if (connection_progress_view) {
        connection_progress_view->setVisible(connection_state != 0);
        connection_progress_text_field->setText(connection_state == 2 ? QStringLiteral("Cancelling...")
                                                                      : QStringLiteral("Connecting..."));
    }
    if (server_field_view)
        server_field_view->setVisible(adding_server);
    if (server_list_view)
        server_list_view->setVisible(!adding_server);
    const QString pw = QString::fromStdString(password());
    // The text is set only when it differs, because setText moves the cursor to the end and clears
    // the selection and undo history, which would disturb someone typing.
    for (QLineEdit *field : {secure_password_text_field.data(), insecure_password_text_field.data()})
        if (field && field->text() != pw)
            field->setText(pw);
    if (secure_password_text_field)
        secure_password_text_field->setVisible(!show_password);
    if (insecure_password_text_field)
        insecure_password_text_field->setVisible(show_password);
    if (show_password_checkbox)
        show_password_checkbox->setChecked(show_password);
    if (save_password_checkbox)
        save_password_checkbox->setChecked(save_password);
    refreshErrorMessages();
    refreshing_ = false;
}

// Clearing the delegate means that a connection finishing later no longer reports a chosen server
// to it.
void DSDatabaseServerChooserViewController::teardown()
{
    if (host_text_field)
        host_text_field->stopCheckingReachability();
    delegate_ = nullptr;
    DSStatDocumentViewController::teardown();
}

// Builds the view in code, connects it and stores the widgets in the controller. It returns false
// and builds nothing if the owner is of another class.
bool DSDatabaseServerChooser_nib(QObject *owner, QObjectList &)
{
    auto *c = qobject_cast<DSDatabaseServerChooserViewController *>(owner);
    if (!c)
        return false;
    // Created without a parent, so the controller's destructor deletes it unless it is placed in
    // another widget first.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("database_server_chooser"));
    auto *outer = new QVBoxLayout(view);
    // Holds the settings that connectToDatabase turns off as a group; the status row with Cancel
    // and Next is added to the outer view instead.
    auto *box = new QWidget(view);
    auto *form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);

    auto *kinds = new QWidget(box);
    auto *kinds_layout = new QHBoxLayout(kinds);
    kinds_layout->setContentsMargins(0, 0, 0, 0);
    auto *mysql = new QRadioButton(QStringLiteral("MySQL"), kinds);
    mysql->setObjectName(QStringLiteral("mysql_button"));
    auto *pgsql = new QRadioButton(QStringLiteral("PostgreSQL"), kinds);
    pgsql->setObjectName(QStringLiteral("pgsql_button"));
    auto *group = new QButtonGroup(kinds);
    // These ids become server_protocol through idClicked, so they must agree with protocolForTag:
    // 0 for MySQL, 1 for PostgreSQL.
    group->addButton(mysql, 0);
    group->addButton(pgsql, 1);
    kinds_layout->addWidget(mysql);
    kinds_layout->addWidget(pgsql);
    kinds_layout->addStretch(1);
    form->addRow(QStringLiteral("Server kind:"), kinds);

    auto *list_row = new QWidget(box);
    auto *list_layout = new QHBoxLayout(list_row);
    list_layout->setContentsMargins(0, 0, 0, 0);
    auto *hosts = new QComboBox(list_row);
    hosts->setObjectName(QStringLiteral("host_button"));
    hosts->setMinimumWidth(220);
    auto *add = new QPushButton(QStringLiteral("Add Server..."), list_row);
    add->setObjectName(QStringLiteral("add_server_button"));
    auto *manage = new QPushButton(QStringLiteral("Edit Server List..."), list_row);
    manage->setObjectName(QStringLiteral("manage_servers_button"));
    list_layout->addWidget(hosts, 1);
    list_layout->addWidget(add);
    list_layout->addWidget(manage);

    // Shares the place of list_row in the form; refreshView shows one of the two depending on
    // adding_server.
    auto *field_row = new QWidget(box);
    auto *field_layout = new QHBoxLayout(field_row);
    field_layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new DSHostnameTextField(field_row);
    host->setObjectName(QStringLiteral("host_text_field"));
    host->setPlaceholderText(QStringLiteral("db.example.org"));
    host->setReachabilityDelegate(c);
    auto *save_host = new QPushButton(QStringLiteral("Add"), field_row);
    save_host->setObjectName(QStringLiteral("save_new_server_button"));
    auto *cancel_host = new QPushButton(QStringLiteral("Cancel"), field_row);
    cancel_host->setObjectName(QStringLiteral("cancel_new_server_button"));
    field_layout->addWidget(host, 1);
    field_layout->addWidget(save_host);
    field_layout->addWidget(cancel_host);
    field_row->hide();

    auto *server = new QWidget(box);
    auto *server_layout = new QVBoxLayout(server);
    server_layout->setContentsMargins(0, 0, 0, 0);
    server_layout->addWidget(list_row);
    server_layout->addWidget(field_row);
    auto *unreachable = new QLabel(QStringLiteral("The host cannot be reached."), server);
    unreachable->setObjectName(QStringLiteral("host_unreachable_view"));
    unreachable->setStyleSheet(QStringLiteral("color: #b00020;"));
    unreachable->hide();
    server_layout->addWidget(unreachable);
    form->addRow(QStringLiteral("Server:"), server);

    auto *port_row = new QWidget(box);
    auto *port_layout = new QHBoxLayout(port_row);
    port_layout->setContentsMargins(0, 0, 0, 0);
    auto *nonstandard = new QCheckBox(QStringLiteral("Non-standard port:"), port_row);
    nonstandard->setObjectName(QStringLiteral("nonstandard_port_checkbox"));
    auto *port = new QLineEdit(port_row);
    port->setObjectName(QStringLiteral("port_text_field"));
    // A validator still lets unfinished input such as an empty field stand, so port checks the
    // number again.
    port->setValidator(new QIntValidator(1, 65535, port));
    port->setMaximumWidth(80);
    port_layout->addWidget(nonstandard);
    port_layout->addWidget(port);
    port_layout->addStretch(1);
    form->addRow(QString(), port_row);

    auto *user = new QLineEdit(box);
    user->setObjectName(QStringLiteral("username_text_field"));
    form->addRow(QStringLiteral("User name:"), user);
    auto *passwords = new QWidget(box);
    auto *pw_layout = new QHBoxLayout(passwords);
    pw_layout->setContentsMargins(0, 0, 0, 0);
    auto *secure = new QLineEdit(passwords);
    secure->setObjectName(QStringLiteral("secure_password_text_field"));
    secure->setEchoMode(QLineEdit::Password);
    // Two fields share the password row, one masked and one plain, and show_password decides which
    // is visible.
    auto *insecure = new QLineEdit(passwords);
    insecure->setObjectName(QStringLiteral("insecure_password_text_field"));
    insecure->hide();
    pw_layout->addWidget(secure);
    pw_layout->addWidget(insecure);
    form->addRow(QStringLiteral("Password:"), passwords);
    auto *show = new QCheckBox(QStringLiteral("Show password"), box);
    show->setObjectName(QStringLiteral("show_password_checkbox"));
    form->addRow(QString(), show);
    auto *save = new QCheckBox(QStringLiteral("Save password in the keyring"), box);
    save->setObjectName(QStringLiteral("save_password_checkbox"));
    save->setToolTip(QStringLiteral("Keep the password in your desktop's keyring so that Korvid does not ask again"));
    form->addRow(QString(), save);
    outer->addWidget(box);

    auto *status = new QWidget(view);
    auto *status_layout = new QHBoxLayout(status);
    status_layout->setContentsMargins(0, 0, 0, 0);
    auto *progress = new QWidget(status);
    progress->setObjectName(QStringLiteral("connection_progress_view"));
    auto *progress_layout = new QHBoxLayout(progress);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    auto *progress_text = new QLabel(QStringLiteral("Connecting..."), progress);
    progress_text->setObjectName(QStringLiteral("connection_progress_text_field"));
    progress_layout->addWidget(progress_text);
    progress->hide();
    auto *error = new QWidget(status);
    error->setObjectName(QStringLiteral("connection_error_view"));
    auto *error_layout = new QHBoxLayout(error);
    error_layout->setContentsMargins(0, 0, 0, 0);
    auto *error_text = new QLabel(error);
    error_text->setObjectName(QStringLiteral("connection_error_text_field"));
    error_text->setStyleSheet(QStringLiteral("color: #b00020;"));
    error_layout->addWidget(error_text);
    status_layout->addWidget(progress);
    status_layout->addWidget(error);
    status_layout->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), status);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    auto *next = new QPushButton(QStringLiteral("Next"), status);
    next->setObjectName(QStringLiteral("next_button"));
    next->setDefault(true);
    status_layout->addWidget(cancel);
    status_layout->addWidget(next);
    outer->addWidget(status);

    // The signals used here, such as clicked, activated and textEdited, come from user actions and
    // not from setChecked, setCurrentIndex or setText. refreshView can therefore update the
    // widgets without calling the setters again; toggled or textChanged would lose that property.
    QObject::connect(group, &QButtonGroup::idClicked, c, [c](int id) { c->setServerProtocol(id); });
    QObject::connect(hosts, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->setDatabaseServerIndex(i); });
    QObject::connect(add, &QPushButton::clicked, c, [c] { c->addNewServer(); });
    QObject::connect(manage, &QPushButton::clicked, c, [c] { c->manageServers(); });
    QObject::connect(save_host, &QPushButton::clicked, c, [c] { c->saveNewServer(); });
    QObject::connect(host, &QLineEdit::returnPressed, c, [c] { c->saveNewServer(); });
    QObject::connect(cancel_host, &QPushButton::clicked, c, [c] { c->cancelNewServer(); });
    QObject::connect(nonstandard, &QCheckBox::clicked, c, [c](bool on) { c->setHasNonstandardPort(on); });
    QObject::connect(show, &QCheckBox::clicked, c, [c](bool on) { c->setShowPassword(on); });
    QObject::connect(save, &QCheckBox::clicked, c, [c](bool on) { c->setSavePassword(on); });
    QObject::connect(next, &QPushButton::clicked, c, [c] { c->connectToDatabase(); });
    QObject::connect(cancel, &QPushButton::clicked, c, [c] { c->closeSheet(); });
    for (QLineEdit *field : {user, secure, insecure, port}) {
        QObject::connect(field, &QLineEdit::textEdited, c, [c, field, secure, insecure] {
            // Typing clears the error; a password typed is the password.
            c->resetErrorMessage();
            if (field == secure || field == insecure)
                c->server_password = field->text().toStdString();
            // Only the error area is refreshed on each keystroke. The other password field catches
            // up at the next refreshView or updatePassword.
            c->refreshErrorMessages();
        });
    }

    c->main_view = view;
    c->main_box = box;
    c->server_list_view = list_row;
    c->server_field_view = field_row;
    c->mysql_button = mysql;
    c->pgsql_button = pgsql;
    c->host_button = hosts;
    c->add_server_button = add;
    c->manage_servers_button = manage;
    c->host_text_field = host;
    c->save_new_server_button = save_host;
    c->cancel_new_server_button = cancel_host;
    c->host_unreachable_view = unreachable;
    c->nonstandard_port_checkbox = nonstandard;
    c->port_text_field = port;
    c->username_text_field = user;
    c->secure_password_text_field = secure;
    c->insecure_password_text_field = insecure;
    c->show_password_checkbox = show;
    c->save_password_checkbox = save;
    c->next_button = next;
    c->cancel_button = cancel;
    c->connection_progress_view = progress;
    c->connection_progress_text_field = progress_text;
    c->connection_error_view = error;
    c->connection_error_text_field = error_text;
    return true;
}
