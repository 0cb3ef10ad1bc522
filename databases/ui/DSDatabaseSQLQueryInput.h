#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <string>
#include <vector>

#include "DSStatDocumentViewController.h"

class DSExternalTableLink;
class QComboBox;
class QCompleter;
class QPlainTextEdit;
class QWidget;

// Colours the words of SQL as it is typed: reserved words purple, the
// database's table and column names blue, operators dark grey, numbers
// orange; the word being typed at the end keeps its colour until the next
// character. Completes reserved words.
class SQLSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum TokenClass { Normal = 0, Operator = 1, Reserved = 2, Number = 3, Table = 4, Column = 5 };
    explicit SQLSyntaxHighlighter(QTextDocument *document);

    TokenClass classifyToken(const QString &token) const;
    static const QSet<QString> &reservedWords();
    static QColor colorForClass(TokenClass token_class);
    // Reserved words that begin with the partial word, case ignored.
    static QStringList completionsForPartialWord(const QString &partial);

    void setTableNames(const QSet<QString> &names) { table_names_ = names; }
    void setColumnNames(const QSet<QString> &names) { column_names_ = names; }
    const QSet<QString> &tableNames() const { return table_names_; }
    const QSet<QString> &columnNames() const { return column_names_; }

protected:
    void highlightBlock(const QString &text) override;

private:
    QSet<QString> table_names_;
    QSet<QString> column_names_;
};

class DSDatabaseSQLQueryInputDelegate {
public:
    virtual ~DSDatabaseSQLQueryInputDelegate() = default;
    virtual void willProcessEditing() = 0;
    virtual std::string nameOfActiveDatabase() = 0;
};

// The text of a custom query, with the queries recently used on the same
// database (user default database_recent_queries, 16 per database).
class DSDatabaseSQLQueryInputViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    using DSStatDocumentViewController::DSStatDocumentViewController;
    ~DSDatabaseSQLQueryInputViewController() override;
    QString nibName() const override { return QStringLiteral("DatabaseSQLQueryInput"); }

    void setDelegate(DSDatabaseSQLQueryInputDelegate *delegate) { delegate_ = delegate; }
    QString query_string() const;
    std::string server_database_name() const { return delegate_ ? delegate_->nameOfActiveDatabase() : std::string(); }

    void loadTables(const std::vector<DSExternalTableLink *> &links);
    void unloadTables();
    void loadQuery(const QString &text);
    void loadRecentQuery(int index);
    void addQueryStringToRecents();
    std::vector<std::string> recentQueries() const;
    void refreshView(QObject *sender = nullptr) override;
    void didLoadNib() override;
    void teardown() override;

    QPointer<QWidget> main_view;
    QPointer<QPlainTextEdit> custom_sql_text_view;
    QPointer<QComboBox> recent_queries_button;
    SQLSyntaxHighlighter *sql_syntax_highlighter = nullptr;
    QPointer<QCompleter> completer;

private:
    DSDatabaseSQLQueryInputDelegate *delegate_ = nullptr;
    bool refreshing_ = false;
};

bool DSDatabaseSQLQueryInput_nib(QObject *owner, QObjectList &top_level_objects);
