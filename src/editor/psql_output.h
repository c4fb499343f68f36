#pragma once
// Rows laid out as psql prints them: its aligned table (borders 0, 1 and 2), its expanded records,
// its unaligned and CSV formats, and the \pset settings that choose among them. \g files and
// dabrion-cli's rows come out as the client writes them.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace editor {

struct PlainRows {
    QStringList columns;
    QList<bool> rightAligned; // per column: numbers stand to the right
    QList<QStringList> rows;  // a null is already the null display text
    QString title;            // above the table ("List of relations"); empty for none
    // Lines under the rows (\d NAME's indexes and constraints); when set they stand in place of the
    // "(n rows)" line, also when empty.
    std::optional<QStringList> footers;
};

// What \pset, \a, \t, \x, \f and \C set. The defaults are psql's.
struct PsqlPrint {
    enum class Format { Aligned, Unaligned, Csv };
    enum class Expanded { Off, On, Auto };
    // The script set something: psql's layouts apply from then on (dabrion-cli keeps its own
    // tab-separated rows until then).
    bool chosen = false;
    Format format = Format::Aligned;
    QString formatName = QStringLiteral("aligned"); // as \pset shows it ("wrapped" lays out as aligned)
    int border = 1;
    Expanded expanded = Expanded::Off;
    bool tuplesOnly = false;
    bool footer = true;
    QString nullText;
    QString fieldSep = QStringLiteral("|");
    QString recordSep = QStringLiteral("\n");
    QString csvFieldSep = QStringLiteral(",");
    std::optional<QString> title;
    // The options kept only to be shown by \pset (pager, linestyle ...), by name.
    QMap<QString, QString> others;
};

// psql's reading of a Boolean: true, false, yes, no, on, off, 1, 0 in any case, and the unambiguous
// beginnings of the words ("t", "of"); false when the text is none of them.
bool psqlBool(const QString &value, bool &result);
// psql's words for a value that is not a Boolean.
QString psqlNotBoolean(const QString &value, const QString &name);

// The table laid out whole.
QByteArray psqlTable(const PlainRows &rows, const PsqlPrint &print);

// psql's aligned format with its defaults: centred header, "-+-" rule, "+" where a value goes on
// to the next line, "(n rows)" and an empty line.
QByteArray psqlAligned(const PlainRows &rows);
// psql's expanded format (\gx): one "-[ RECORD n ]" block per row.
QByteArray psqlExpanded(const PlainRows &rows);

// The types psql aligns to the right, by type oid.
bool psqlRightAligned(unsigned typeOid);

// Writes one result as its rows come: the unaligned and CSV formats line by line, the aligned ones
// (which need every width first) at the end.
class PsqlTableWriter
{
public:
    // `rows` holds the columns, their alignment, the title and the footers; its rows are ignored.
    PsqlTableWriter(const PsqlPrint &print, PlainRows head);
    // The text for these rows (nulls as the null display); empty while an aligned table waits.
    QByteArray add(const QList<QVariantList> &rows);
    QByteArray finish();

private:
    bool streams() const;
    QByteArray head();
    QByteArray streamRow(const QStringList &cells);

    PsqlPrint m_print;
    PlainRows m_rows;
    qint64 m_count = 0;
    bool m_headDone = false;
    bool m_needSeparator = false; // unaligned: a record went out and wants its separator
};

// What \pset NAME [VALUE] did.
struct PsetOutcome {
    QString message;      // psql's confirmation ("Output format is csv."); empty when it says none
    QString error;        // the command failed, in psql's words; nothing was changed
    bool honoured = true; // false: kept and shown, but no layout here follows it
};
// \pset NAME [VALUE]: names may be shortened where psql allows it (formats), and a name given
// without a value toggles or shows it as psql does.
PsetOutcome applyPset(PsqlPrint &print, const QString &name, const std::optional<QString> &value);
// \pset alone: every option and its value, one per line.
QStringList psetListing(const PsqlPrint &print);

} // namespace editor
