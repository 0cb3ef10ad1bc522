/*
 * Asks for the password of a table link's server in a sheet, then stores it in the link and
 * reloads the table. The link and error texts are set first, and the embedded server chooser is
 * filled from them as the sheet is about to show. The chooser reports back through two delegate
 * calls: cancelling closes the sheet, and an accepted server updates the link, saves the sheet and
 * starts the reload. The link is forgotten on either path.
 */
#include "DSDatabasePasswordPromptSheet.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "DSServerURL.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"
#include "DSTableLink.h"

DSDatabasePasswordPromptSheetDelegate::DSDatabasePasswordPromptSheetDelegate(QObject *parent)
    : DSStatDocumentSheetDelegate(parent), chooser_(new DSDatabaseServerChooserViewController(this))
{
    // The chooser is a QObject child of this delegate, so it is deleted with it and needs no code
    // in the destructor.
    chooser_->setDelegate(this);
}

DSDatabasePasswordPromptSheetDelegate::~DSDatabasePasswordPromptSheetDelegate() = default;

// Keeps the bare link pointer without owning it. Call this before the sheet is shown, because
// willShowSheet reads all three values.
void DSDatabasePasswordPromptSheetDelegate::setLink(DSExternalTableLink *link, const QString &short_error,
                                                     const QString &long_error)
{
    link_ = link;
    short_error_ = short_error;
    long_error_ = long_error;
}

QString DSDatabasePasswordPromptSheetDelegate::explanation() const
{
    if (!link_)
        return QString();
    const std::string name = ds_database_servers::friendlyNameForURL(link_->source_url());
    return QStringLiteral("Enter the password of %1 to refresh this table.").arg(QString::fromStdString(name));
}

void DSDatabasePasswordPromptSheetDelegate::didLoadNib()
{
    DSStatDocumentSheetDelegate::didLoadNib();
    chooser_->setDocument(document());
    chooser_->awakeFromNib();
    // The chooser's view is read only after awakeFromNib, and moves into the empty box that the
    // nib function left for it.
    if (chooser_box && chooser_->main_view)
        chooser_box->addWidget(chooser_->main_view);
}

void DSDatabasePasswordPromptSheetDelegate::willShowSheet()
{
    if (explanation_text_field)
        explanation_text_field->setText(explanation());
    // The address without its password: the one known (if any) was refused.
    std::optional<std::string> url;
    // Without a link the address stays unset rather than becoming an empty string.
    if (link_)
        url = ds_url_deleting_password(link_->source_url());
    chooser_->willShowSheet(sheet(), url, short_error_, long_error_);
    chooser_->refreshView();
}

void DSDatabasePasswordPromptSheetDelegate::didEndSheet()
{
    chooser_->willCloseSheet();
    DSStatDocumentSheetDelegate::didEndSheet();
}

void DSDatabasePasswordPromptSheetDelegate::teardown()
{
    chooser_->teardown();
    link_ = nullptr;
    DSStatDocumentSheetDelegate::teardown();
}

QString DSDatabasePasswordPromptSheetDelegate::titleForButton(QAbstractButton *) { return QStringLiteral("Refresh"); }

void DSDatabasePasswordPromptSheetDelegate::didCancelDatabaseChoice()
{
    link_ = nullptr;
    closeSheet(nullptr);
}

void DSDatabasePasswordPromptSheetDelegate::didChooseDatabaseServer(const std::string &url)
{
    // A local copy is needed because the member is cleared before the sheet closes, yet the reload
    // below still uses the link.
    DSExternalTableLink *link = link_;
    link_ = nullptr;
    DSStatDocument *doc = document();
    if (link) {
        // The server accepted it: the link keeps its database. A user or
        // host changed here changes the link inside the sheet's undo group,
        // before the sheet saves it; the password is kept for the session
        // only (the chooser saved it in the keyring if the user asked).
        std::string chosen = url;
        std::optional<DSServerURL> old = DSServerURL::parse(link->source_url());
        // If the link uses database sales and the chosen address names another or none, sales is
        // put back. When either address fails to parse, the chosen one is used unchanged.
        if (std::optional<DSServerURL> parsed = DSServerURL::parse(url); parsed && old)
            chosen = parsed->withDatabase(old->database()).string();
        // The password is left out of the comparison. If the rest equals the link's address, only
        // the password is set, in unescaped form, or empty when there is none.
        if (ds_url_deleting_password(chosen) != link->source_url())
            link->setDatabaseURL(chosen, false);
        else
            link->setSource_password(ds_url_unescaped_password(chosen).value_or(std::string()), false);
    }
    saveSheet(nullptr);
    // Reloading waits until the sheet is saved, so it runs with the updated link.
    if (link && doc)
        ds_document_import::reloadDatabaseLink(doc, link);
}

bool DSDatabasePasswordPromptSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSDatabasePasswordPromptSheetDelegate *>(owner);
    if (!delegate)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("DatabasePasswordPromptSheet"));
    sheet->setWindowTitle(QStringLiteral("Refresh From Database Server"));
    auto *layout = new QVBoxLayout(sheet);
    auto *text = new QLabel(sheet);
    text->setObjectName(QStringLiteral("explanation_text_field"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *box = new QVBoxLayout;
    layout->addLayout(box, 1);
    delegate->explanation_text_field = text;
    delegate->chooser_box = box;
    delegate->setSheet(sheet);
    top_level_objects.append(sheet);
    return true;
}

// True means that the sheet was asked to show, not that a password was accepted; the reload
// happens later, in didChooseDatabaseServer.
bool ds_ask_database_password(DSStatDocument *document, DSExternalTableLink *link, const std::string &short_error,
                              const std::string &long_error)
{
    auto *sheet = document ? qobject_cast<DSDatabasePasswordPromptSheetDelegate *>(
                                 document->sheetDelegate(QStringLiteral("database_password_prompt_sheet_delegate")))
                           : nullptr;
    if (!sheet || !link)
        return false;
    sheet->setLink(link, QString::fromStdString(short_error), QString::fromStdString(long_error));
    sheet->showSheet(document->document_window());
    return true;
}
