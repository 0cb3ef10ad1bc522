#pragma once

#include <QPointer>
#include <QString>
#include <string>

#include "DSDatabaseServerChooser.h"
#include "DSStatDocumentSheetDelegate.h"

class DSExternalTableLink;
class QLabel;
class QVBoxLayout;

// Asked before a database link is refreshed when its password is not known
// (a new session, nothing in the keyring) or when the server refused it:
// the server chooser filled from the link, its button "Refresh". The
// password is kept for the session, and in the keyring only when the user
// ticks the box that asks for it; the refresh runs once the server has
// accepted it.
class DSDatabasePasswordPromptSheetDelegate : public DSStatDocumentSheetDelegate,
                                              public DSDatabaseServerChooserDelegate {
    Q_OBJECT
public:
    explicit DSDatabasePasswordPromptSheetDelegate(QObject *parent = nullptr);
    ~DSDatabasePasswordPromptSheetDelegate() override;

    bool isMakingChanges() const override { return false; }
    // The link to refresh and why its password is asked for (empty when it
    // is not known).
    void setLink(DSExternalTableLink *link, const QString &short_error, const QString &long_error);
    DSExternalTableLink *link() const { return link_; }
    DSDatabaseServerChooserViewController *server_chooser() const { return chooser_; }
    // "Enter the password of ann@db.example.org:5433 (PostgreSQL) to refresh this table."
    QString explanation() const;

    void didLoadNib() override;
    void willShowSheet() override;
    void didEndSheet() override;
    void teardown() override;

    QString titleForButton(QAbstractButton *button) override;
    void didCancelDatabaseChoice() override;
    void didChooseDatabaseServer(const std::string &url) override;

    QPointer<QLabel> explanation_text_field;
    QPointer<QVBoxLayout> chooser_box;

private:
    DSDatabaseServerChooserViewController *chooser_;
    DSExternalTableLink *link_ = nullptr;
    QString short_error_, long_error_;
};

bool DSDatabasePasswordPromptSheet_nib(QObject *owner, QObjectList &top_level_objects);

// Shows the prompt for the active table's link; false when the document has
// no such sheet.
bool ds_ask_database_password(DSStatDocument *document, DSExternalTableLink *link, const std::string &short_error,
                              const std::string &long_error);
