/*
 * Provides an SQL editor with coloured tokens, completion of reserved words and a menu of recent
 * queries kept per database in the user defaults. The nib function builds the widgets, and
 * didLoadNib then attaches the highlighter to the editor's document and forwards edits to the
 * delegate. Table and column names taken from the links feed the highlighter, which recolours the
 * text when they change. Recent queries are read from the defaults each time the menu is rebuilt,
 * so the stored list is the only copy.
 */
#include "DSDatabaseSQLQueryInput.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTextBlock>
#include <QVBoxLayout>

#include "DSColumnLink.h"
#include "DSDatabaseQuery.h"
#include "DSTableLink.h"
#include "DSUserDefaults.h"

namespace {

// Entries must be upper case: both the token lookup and the completion search convert their input
// to upper case first.
const char *const kReserved[] = {
    "ADD", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "ASENSITIVE", "BEFORE", "BETWEEN", "BIGINT", "BINARY",
    "BLOB", "BOTH", "BY", "CALL", "CASCADE", "CASE", "CHANGE", "CHAR", "CHARACTER", "CHECK", "COLLATE", "COLUMN",
    "CONDITION", "CONSTRAINT", "CONTINUE", "CONVERT", "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DATABASES", "DAY_HOUR", "DAY_MICROSECOND",
    "DAY_MINUTE", "DAY_SECOND", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELAYED", "DELETE", "DESC", "DESCRIBE",
    "DETERMINISTIC", "DISTINCT", "DISTINCTROW", "DIV", "DOUBLE", "DROP", "DUAL", "EACH", "ELSE", "ELSEIF",
    "ENCLOSED", "ESCAPED", "EXISTS", "EXIT", "EXPLAIN", "FALSE", "FETCH", "FLOAT", "FLOAT4", "FLOAT8", "FOR",
    "FORCE", "FOREIGN", "FROM", "FULLTEXT", "GRANT", "GROUP", "HAVING", "HIGH_PRIORITY", "HOUR_MICROSECOND",
    "HOUR_MINUTE", "HOUR_SECOND", "IF", "IGNORE", "IN", "INDEX", "INFILE", "INNER", "INOUT", "INSENSITIVE",
    "INSERT", "INT", "INT1", "INT2", "INT3", "INT4", "INT8", "INTEGER", "INTERVAL", "INTO", "IS", "ITERATE", "JOIN",
    "KEY", "KEYS", "KILL", "LEADING", "LEAVE", "LEFT", "LIKE", "LIMIT", "LINES", "LOAD", "LOCALTIME",
    "LOCALTIMESTAMP", "LOCK", "LONG", "LONGBLOB", "LONGTEXT", "LOOP", "LOW_PRIORITY", "MATCH", "MEDIUMBLOB",
    "MEDIUMINT", "MEDIUMTEXT", "MIDDLEINT", "MINUTE_MICROSECOND", "MINUTE_SECOND", "MOD", "MODIFIES", "NATURAL",
    "NOT", "NO_WRITE_TO_BINLOG", "NULL", "NUMERIC", "ON", "OPTIMIZE", "OPTION", "OPTIONALLY", "OR", "ORDER", "OUT",
    "OUTER", "OUTFILE", "PRECISION", "PRIMARY", "PROCEDURE", "PURGE", "READ", "READS", "REAL", "REFERENCES",
    "REGEXP", "RELEASE", "RENAME", "REPEAT", "REPLACE", "REQUIRE", "RESTRICT", "RETURN", "REVOKE", "RIGHT", "RLIKE",
    "SCHEMA", "SCHEMAS", "SECOND_MICROSECOND", "SELECT", "SENSITIVE", "SEPARATOR", "SET", "SHOW", "SMALLINT",
    "SONAME", "SPATIAL", "SPECIFIC", "SQL", "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "SQL_BIG_RESULT",
    "SQL_CALC_FOUND_ROWS", "SQL_SMALL_RESULT", "SSL", "STARTING", "STRAIGHT_JOIN", "TABLE", "TERMINATED", "THEN",
    "TINYBLOB", "TINYINT", "TINYTEXT", "TO", "TRAILING", "TRIGGER", "TRUE", "UNDO", "UNION", "UNIQUE", "UNLOCK",
    "UNSIGNED", "UPDATE", "USAGE", "USE", "USING", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP", "VALUES", "VARBINARY",
    "VARCHAR", "VARCHARACTER", "VARYING", "WHEN", "WHERE", "WHILE", "WITH", "WRITE", "XOR", "YEAR_MONTH",
    "ZEROFILL",
};

// Limit for each database, counting the query just added.
constexpr int kMaxRecentQueries = 16;

// The query text field: completes reserved words from a popup.
class SQLTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Set by the nib function after construction; until then, key presses are plain editing.
    QCompleter *completer = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // While the popup is open these keys belong to the completer, which accepts or dismisses
        // the entry. Handled here, Return would also break the line and Tab would insert a tab.
        if (completer && completer->popup()->isVisible()) {
            switch (event->key()) {
            case Qt::Key_Enter:
            case Qt::Key_Return:
            case Qt::Key_Escape:
            case Qt::Key_Tab:
                event->ignore();
                return;
            default:
                break;
            }
        }
        // The character goes in first, so that the word read below already contains it.
        QPlainTextEdit::keyPressEvent(event);
        if (!completer)
            return;
        QTextCursor cursor = textCursor();
        cursor.select(QTextCursor::WordUnderCursor);
        const QString partial = cursor.selectedText();
        const QStringList words = SQLSyntaxHighlighter::completionsForPartialWord(partial);
        // The popup needs at least two characters, a match and a key that carries text. Typing se
        // offers five words from SECOND_MICROSECOND to SET, while s alone or an arrow key hides
        // the popup.
        if (partial.size() < 2 || words.isEmpty() || event->text().isEmpty()) {
            completer->popup()->hide();
            return;
        }
        // The cast holds because the nib function gives the completer a QStringListModel; a
        // different model there would break this line.
        static_cast<QStringListModel *>(completer->model())->setStringList(words);
        completer->setCompletionPrefix(partial);
        QRect rect = cursorRect();
        // The cursor rectangle is very narrow and the popup takes its width from it, so it is
        // widened.
        rect.setWidth(160);
        completer->complete(rect);
    }
};

} // namespace

SQLSyntaxHighlighter::SQLSyntaxHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

const QSet<QString> &SQLSyntaxHighlighter::reservedWords()
{
    // Built once, on first use, and shared by colouring and completion.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : kReserved)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// The order of the tests decides ties: a table called order is coloured as a reserved word, and a
// name that is both table and column counts as a table. Reserved words ignore case, but table and
// column names must match exactly.
SQLSyntaxHighlighter::TokenClass SQLSyntaxHighlighter::classifyToken(const QString &token) const
{
    if (reservedWords().contains(token.toUpper()))
        return Reserved;
    if (table_names_.contains(token))
        return Table;
    if (column_names_.contains(token))
        return Column;
    // Anchored at both ends, so the whole token must fit: 3.14 is a number, <= is an operator and
    // x1 is neither.
    static const QRegularExpression operators(QStringLiteral("^[<=>~]+$"));
    static const QRegularExpression numbers(QStringLiteral("^[0-9.]+$"));
    if (operators.match(token).hasMatch())
        return Operator;
    if (numbers.match(token).hasMatch())
        return Number;
    return Normal;
}

QColor SQLSyntaxHighlighter::colorForClass(TokenClass token_class)
{
    switch (token_class) {
    case Reserved: return QColor(128, 0, 128);
    case Table:
    case Column: return QColor(0, 0, 255);
    case Operator: return QColor(85, 85, 85);
    case Number: return QColor(255, 128, 0);
    case Normal: break;
    }
    return QColor(0, 0, 0);
}

// Gives every reserved word that starts with the typed text, in upper case, whatever case was
// typed. An empty text gives no words rather than all of them.
QStringList SQLSyntaxHighlighter::completionsForPartialWord(const QString &partial)
{
    QStringList out;
    if (partial.isEmpty())
        return out;
    const QString upper = partial.toUpper();
    for (const QString &word : reservedWords())
        if (word.startsWith(upper))
            out << word;
    // A QSet has no fixed order, so without sorting the popup could list the words differently
    // from run to run.
    out.sort();
    return out;
}

void SQLSyntaxHighlighter::highlightBlock(const QString &text)
{
    // Words (letters, digits, _ and .) and runs of operator characters; the
    // token that ends the whole text is the word being typed.
    static const QRegularExpression tokens(QStringLiteral("[A-Za-z0-9_.]+|[<=>~]+"));
    // Only the last block can hold the token that ends the whole text; a token ending an earlier
    // line is coloured at once.
    const bool last_block = !currentBlock().next().isValid();
    auto it = tokens.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // In "SELECT a FROM t" the final t stays plain until something such as a space follows it.
        // The dot is part of a word, so a name like s.t is looked up as one token.
        if (last_block && m.capturedEnd() == text.size())
            continue;
        setFormat(int(m.capturedStart()), int(m.capturedLength()), colorForClass(classifyToken(m.captured())));
    }
}

// Deletes the view only if no parent widget has taken it over; the pointer is null if the view is
// already gone.
DSDatabaseSQLQueryInputViewController::~DSDatabaseSQLQueryInputViewController()
{
    if (main_view && !main_view->parent())
        delete main_view;
}

QString DSDatabaseSQLQueryInputViewController::query_string() const
{
    return custom_sql_text_view ? custom_sql_text_view->toPlainText() : QString();
}

void DSDatabaseSQLQueryInputViewController::didLoadNib()
{
    DSStatDocumentViewController::didLoadNib();
    if (!custom_sql_text_view)
        return;
    // The document becomes the highlighter's parent and deletes it. The editor must exist by now,
    // so the nib function has to run before this.
    sql_syntax_highlighter = new SQLSyntaxHighlighter(custom_sql_text_view->document());
    // Text set by code, as in loadQuery, raises this signal as well as typing does. The delegate
    // is tested on each signal because teardown clears it.
    connect(custom_sql_text_view->document(), &QTextDocument::contentsChange, this, [this] {
        if (delegate_)
            delegate_->willProcessEditing();
    });
}

// Collects the names to colour from the links, and also switches on each link's query when it is a
// DSDatabaseQuery; other kinds are left alone. The new sets replace the earlier names, so pass all
// the links in one call.
void DSDatabaseSQLQueryInputViewController::loadTables(const std::vector<DSExternalTableLink *> &links)
{
    QSet<QString> tables, columns;
    for (DSExternalTableLink *link : links) {
        if (auto *query = dynamic_cast<DSDatabaseQuery *>(link->database_query()))
            query->setIsEnabled(true);
        tables.insert(QString::fromStdString(link->path_within_source()));
        for (DSExternalColumnLink *column : link->sortedColumnLinks())
            columns.insert(QString::fromStdString(column->source_column_name()));
    }
    if (sql_syntax_highlighter) {
        sql_syntax_highlighter->setTableNames(tables);
        sql_syntax_highlighter->setColumnNames(columns);
        // Text already in the editor keeps its old colours until it is highlighted again.
        sql_syntax_highlighter->rehighlight();
    }
}

void DSDatabaseSQLQueryInputViewController::unloadTables()
{
    if (sql_syntax_highlighter) {
        sql_syntax_highlighter->setTableNames({});
        sql_syntax_highlighter->rehighlight();
    }
}

void DSDatabaseSQLQueryInputViewController::loadQuery(const QString &text)
{
    if (!custom_sql_text_view)
        return;
    // The added space keeps the last word from ending the text, so highlightBlock colours it too.
    // A null string empties the editor, without the space.
    custom_sql_text_view->setPlainText(text.isNull() ? QString() : text + QLatin1Char(' '));
    if (sql_syntax_highlighter)
        sql_syntax_highlighter->rehighlight();
    custom_sql_text_view->setFocus();
    custom_sql_text_view->moveCursor(QTextCursor::End);
}

// The defaults hold a dictionary from server and database name to an array of queries, newest
// first. A missing entry or one of the wrong kind gives an empty list, and array items that are
// not strings are skipped.
std::vector<std::string> DSDatabaseSQLQueryInputViewController::recentQueries() const
{
    std::vector<std::string> out;
    const auto all = DSUserDefaults::standardUserDefaults().dictionaryForKey("database_recent_queries");
    if (!all)
        return out;
    auto found = all->find(server_database_name());
    if (found == all->end() || !found->second.array())
        return out;
    for (const DSPropertyList &q : *found->second.array())
        if (q.string())
            out.push_back(*q.string());
    return out;
}

void DSDatabaseSQLQueryInputViewController::loadRecentQuery(int index)
{
    if (!recent_queries_button || refreshing_)
        return;
    // The text is copied before refreshView empties the menu. The blank first item loads nothing.
    const QString title = recent_queries_button->itemText(index);
    if (title.compare(QStringLiteral("Clear Menu"), Qt::CaseInsensitive) == 0) {
        auto all = DSUserDefaults::standardUserDefaults().dictionaryForKey("database_recent_queries")
                       .value_or(DSPropertyList::Dictionary{});
        // The dictionary is changed as a copy and written back whole, so the queries of other
        // databases are kept.
        all.erase(server_database_name());
        (void)DSUserDefaults::standardUserDefaults().setObject(DSPropertyList(all), "database_recent_queries");
    } else if (!title.isEmpty()) {
        loadQuery(title);
    }
    // Rebuilds the menu after clearing, and puts the selection back on the blank item after a
    // query was loaded.
    refreshView();
}

void DSDatabaseSQLQueryInputViewController::addQueryStringToRecents()
{
    // Trimming drops the space that loadQuery adds, so running a recalled query again is
    // recognised as the same query.
    const std::string query = query_string().trimmed().toStdString();
    if (query.empty())
        return;
    // The new query goes first and the old ones follow without it. With 16 stored, an unseen query
    // pushes out the oldest; repeating the third one moves it to the front and all 16 stay. The
    // menu shows the change only after the next refreshView.
    DSPropertyList::Array list{DSPropertyList(query)};
    for (const std::string &old : recentQueries()) {
        if (int(list.size()) >= kMaxRecentQueries)
            break;
        if (old != query)
            list.emplace_back(old);
    }
    auto all = DSUserDefaults::standardUserDefaults().dictionaryForKey("database_recent_queries")
                   .value_or(DSPropertyList::Dictionary{});
    all[server_database_name()] = DSPropertyList(list);
    (void)DSUserDefaults::standardUserDefaults().setObject(DSPropertyList(all), "database_recent_queries");
}

void DSDatabaseSQLQueryInputViewController::refreshView(QObject *)
{
    if (!recent_queries_button || refreshing_)
        return;
    refreshing_ = true;
    recent_queries_button->clear();
    // With two queries the indexes are 0 for the blank item, 1 and 2 for the queries, 3 for the
    // separator and 4 for Clear Menu. Without queries only the blank item remains.
    recent_queries_button->addItem(QString());
    const std::vector<std::string> recent = recentQueries();
    for (const std::string &q : recent)
        recent_queries_button->addItem(QString::fromStdString(q));
    if (!recent.empty()) {
        recent_queries_button->insertSeparator(recent_queries_button->count());
        recent_queries_button->addItem(QStringLiteral("Clear Menu"));
    }
    // The box works as a menu, so it rests on the blank item instead of showing a query as chosen.
    recent_queries_button->setCurrentIndex(0);
    refreshing_ = false;
}

void DSDatabaseSQLQueryInputViewController::teardown()
{
    // Cleared before the tables are unloaded, so that no edit signal from here on reaches the
    // delegate.
    delegate_ = nullptr;
    unloadTables();
    DSStatDocumentViewController::teardown();
}

bool DSDatabaseSQLQueryInput_nib(QObject *owner, QObjectList &)
{
    auto *c = qobject_cast<DSDatabaseSQLQueryInputViewController *>(owner);
    if (!c)
        return false;
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *recent = new QComboBox(view);
    recent->setObjectName(QStringLiteral("recent_queries_button"));
    recent->setToolTip(QStringLiteral("Recent queries of this database"));
    layout->addWidget(recent);
    auto *text = new SQLTextEdit(view);
    text->setObjectName(QStringLiteral("custom_sql_text_view"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(true);
    font.setPointSize(11);
    text->setFont(font);
    text->setPlaceholderText(QStringLiteral("SELECT ..."));
    text->setMinimumHeight(120);
    // The editor is the parent of both the model and the completer, so they are deleted together
    // with it.
    auto *completer = new QCompleter(new QStringListModel(text), text);
    // QPlainTextEdit has no completer support of its own; this ties the popup to the editor, and
    // SQLTextEdit decides when to open it.
    completer->setWidget(text);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    QObject::connect(completer, qOverload<const QString &>(&QCompleter::activated), text, [text](const QString &word) {
        QTextCursor cursor = text->textCursor();
        // Selecting the partial word first makes the insertion replace it: sel becomes SELECT, not
        // selSELECT.
        cursor.select(QTextCursor::WordUnderCursor);
        cursor.insertText(word);
        text->setTextCursor(cursor);
    });
    text->completer = completer;
    layout->addWidget(text, 1);
    // The activated signal comes only from the user's choice, so resetting the index in
    // refreshView does not load a query.
    QObject::connect(recent, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->loadRecentQuery(i); });
    c->main_view = view;
    c->custom_sql_text_view = text;
    c->recent_queries_button = recent;
    c->completer = completer;
    return true;
}
