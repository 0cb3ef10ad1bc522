#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSHostnameTextField.h"
#include "DSStatDocumentViewController.h"

class DSDataImporterSQL;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The owner of a server chooser gets the server URL (with its password,
// path "/") once the server's databases are listed.
class DSDatabaseServerChooserDelegate {
public:
    virtual ~DSDatabaseServerChooserDelegate() = default;
    virtual QString titleForButton(QAbstractButton *button) = 0;
    virtual void didCancelDatabaseChoice() = 0;
    virtual void didChooseDatabaseServer(const std::string &url) = 0;
};

// The first step of every sheet that reaches a database server: kind,
// saved server or new host, port, user and password; Next lists the
// server's databases on a thread of its own. The password is saved in the
// secret store only when the user ticks the box that asks for it.
class DSDatabaseServerChooserViewController : public DSStatDocumentViewController, public DSReachabilityDelegate {
    Q_OBJECT
public:
    explicit DSDatabaseServerChooserViewController(QObject *parent = nullptr);
    ~DSDatabaseServerChooserViewController() override;
    QString nibName() const override { return QStringLiteral("DatabaseServerChooser"); }

    void setDelegate(DSDatabaseServerChooserDelegate *delegate) { delegate_ = delegate; }

    // Derived values.
    std::string username() const;
    std::string hostname() const;
    std::string password() const { return server_password.value_or(std::string()); }
    int port() const;
    static const char *protocolForTag(int tag);
    std::string baseURL() const;
    std::string baseURLWithoutPassword() const;
    static std::string defaultDatabaseURLForBaseURL(const std::string &url);

    // Sent by the owner.
    void willShowSheet(QDialog *sheet, const std::optional<std::string> &url, const QString &short_error,
                       const QString &long_error);
    void willCloseSheet();
    void closeSheet();
    void cancelLoadingOperation();
    void refreshView(QObject *sender = nullptr) override;
    void refreshErrorMessages();
    void resetErrorMessage();

    // Actions of the controls.
    void setServerProtocol(int tag);
    void setDatabaseServerIndex(int index);
    void addNewServer();
    void cancelNewServer();
    void saveNewServer();
    void manageServers();
    void setHasNonstandardPort(bool flag);
    void setSavePassword(bool flag);
    void setShowPassword(bool flag);
    void connectToDatabase();
    // Lists the databases of the server at a URL that carries its password,
    // on a thread of its own. With a completion, that is sent on the main
    // thread when the listing ends (the owner reads server_databases and the
    // error texts); without one, a success goes to didChooseDatabaseServer.
    void beginLoadingDatabasesFromURL(const std::string &url, std::function<void()> completion = nullptr);
    void setHostnameState(int32_t state) override;
    // Rebuilds the server pop-up from the saved servers.
    void updateServerList();

    void didLoadNib() override;
    void teardown() override;

    // State.
    bool adding_server = false;
    bool show_password = false;
    bool save_password = false;
    bool server_has_nonstandard_port = false;
    int connection_state = 0; // 0 idle, 1 connecting, 2 cancelling
    int32_t reachability_state = 0;
    int server_index = 0;
    int server_protocol = 1; // 0 MySQL, 1 PostgreSQL
    std::optional<std::string> server_password;
    std::optional<std::vector<std::string>> server_databases;
    QString connection_error_short_string;
    QString connection_error_long_string;
    std::shared_ptr<DSDataImporterSQL> importer;

    // Controls.
    QPointer<QWidget> main_view;
    QPointer<QWidget> main_box;
    QPointer<QWidget> server_list_view;
    QPointer<QWidget> server_field_view;
    QPointer<QRadioButton> mysql_button;
    QPointer<QRadioButton> pgsql_button;
    QPointer<QComboBox> host_button;
    QPointer<QPushButton> add_server_button;
    QPointer<QPushButton> manage_servers_button;
    QPointer<DSHostnameTextField> host_text_field;
    QPointer<QPushButton> save_new_server_button;
    QPointer<QPushButton> cancel_new_server_button;
    QPointer<QWidget> host_unreachable_view;
    QPointer<QCheckBox> nonstandard_port_checkbox;
    QPointer<QLineEdit> port_text_field;
    QPointer<QLineEdit> username_text_field;
    QPointer<QLineEdit> secure_password_text_field;
    QPointer<QLineEdit> insecure_password_text_field;
    QPointer<QCheckBox> show_password_checkbox;
    QPointer<QCheckBox> save_password_checkbox;
    QPointer<QPushButton> next_button;
    QPointer<QPushButton> cancel_button;
    QPointer<QWidget> connection_progress_view;
    QPointer<QLabel> connection_progress_text_field;
    QPointer<QWidget> connection_error_view;
    QPointer<QLabel> connection_error_text_field;

private:
    void loadURL(const std::optional<std::string> &url);
    // The chosen server as last used (recent_database_urls): its kind, port
    // and user, and its saved password. Nothing when it was never used.
    void loadRememberedServer();
    void loadPassword();
    void updatePassword();
    void finishLoadingDatabases(std::optional<std::vector<std::string>> names, const QString &short_error,
                                const QString &long_error, const std::shared_ptr<DSDataImporterSQL> &listed_by,
                                const std::function<void()> &completion);

    DSDatabaseServerChooserDelegate *delegate_ = nullptr;
    QPointer<QDialog> sheet_;
    bool refreshing_ = false;
};

bool DSDatabaseServerChooser_nib(QObject *owner, QObjectList &top_level_objects);

// The saved servers (user default database_servers) and the recent server
// addresses (recent_database_urls).
namespace ds_database_servers {
std::vector<std::pair<std::string, std::string>> serverArray(); // host name, display name ("" for none)
void setServerArray(const std::vector<std::pair<std::string, std::string>> &servers);
void appendServer(const std::string &hostname);
std::vector<std::string> recentURLs();
void setRecentURLs(const std::vector<std::string> &urls);
// "ann@db.example.org:5433 (PostgreSQL)"
std::string friendlyNameForURL(const std::string &url);
// The newest recent server address on that host, if any.
std::optional<std::string> recentURLForHost(const std::string &hostname);
// Registers the defaults of the database sheets.
void registerDefaults();
} // namespace ds_database_servers
