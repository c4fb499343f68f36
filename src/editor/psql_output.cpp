/*
 * Lays query results out as psql prints them and keeps the print options that \pset changes.
 * Aligned and expanded layouts need every row in advance to measure widths, while CSV and plain
 * unaligned output can be written batch by batch. PsqlTableWriter covers both: add() either
 * returns finished text or gathers rows, and finish() then returns the rest. psqlTable() is the
 * one-shot entry and uses the writer for the streamed formats, while the writer comes back to
 * psqlTable() for the gathered ones. applyPset() edits the PsqlPrint that all these layouts read,
 * and psetInfo() and psetListing() put its state into words.
 */
#include "editor/psql_output.h"

#include "db/query.h"

#include <QRegularExpression>

namespace editor {

namespace {

// What a line takes on screen, in characters (not UTF-16 units).
qsizetype widthOf(const QString &s)
{
    // Skipping low surrogates counts a surrogate pair once, so an emoji stored as two units adds
    // 1. Double-width and combining characters also count as 1 each.
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s[i].isLowSurrogate())
            ++n;
    return n;
}

QString spaces(qsizetype n)
{
    // A negative count gives an empty string, so callers may pass a plain difference of widths.
    return QString(qMax<qsizetype>(n, 0), u' ');
}

QString dashes(qsizetype n)
{
    return QString(qMax<qsizetype>(n, 0), u'-');
}

QStringList linesOf(const QString &value)
{
    // Empty parts are kept, so an empty value still gives one empty line. Callers rely on the list
    // having at least one entry.
    return value.split(u'\n');
}

QString countLine(qsizetype n)
{
    return n == 1 ? QStringLiteral("(1 row)") : QStringLiteral("(%1 rows)").arg(n);
}

// The footers psql prints under a table: the given ones, else "(n rows)" when the footer is on.
QStringList footersOf(const PlainRows &in, const PsqlPrint &p)
{
    // Given footers win even when the list is empty or the footer option is off; that option
    // governs only the row count.
    if (in.footers)
        return *in.footers;
    return p.footer ? QStringList{countLine(in.rows.size())} : QStringList{};
}

// Works in two passes: the first splits each cell into lines and finds the column widths, the
// second prints title, heading, rows and footers with those widths. Nothing can be written before
// the last row has been measured.
QString alignedText(const PlainRows &in, const PsqlPrint &p)
{
    // \pset border stores whatever number it reads, so the range is enforced here: 5 is drawn as 2
    // and -1 as 0.
    const int border = qBound(0, p.border, 2);
    const qsizetype cols = in.columns.size();
    QList<qsizetype> width(cols);
    for (qsizetype c = 0; c < cols; ++c)
        width[c] = widthOf(in.columns[c]);
    QList<QList<QStringList>> cells;
    cells.reserve(in.rows.size());
    for (const QStringList &row : in.rows) {
        QList<QStringList> lines;
        for (qsizetype c = 0; c < cols; ++c) {
            // value(c) gives an empty string for a row with fewer cells than columns, so each row
            // ends up with exactly `cols` entries, which the unchecked row[c] below depends on.
            lines << linesOf(row.value(c));
            for (const QString &l : lines.last())
                width[c] = qMax(width[c], widthOf(l));
        }
        cells << lines;
    }
    // Draws a horizontal line under the heading and, with border 2, also above it and after the
    // rows. Widths 2 and 4 with border 1 give "----+------".
    auto rule = [&] {
        QString r = border == 2 ? QStringLiteral("+") : QString();
        for (qsizetype c = 0; c < cols; ++c) {
            if (c)
                r += border == 0 ? u' ' : u'+';
            // The two extra dashes cover the blanks on either side of the cell text; border 0 has
            // no such blanks inside the line.
            r += dashes(width[c] + (border == 0 ? 0 : 2));
        }
        return r + (border == 2 ? QStringLiteral("+\n") : QStringLiteral("\n"));
    };
    QString out;
    if (!p.tuplesOnly) {
        if (!in.title.isEmpty()) {
            qsizetype total = 0;
            for (qsizetype w : std::as_const(width))
                total += w;
            // Adds what the borders and blanks take up to the bare column widths. Two columns of
            // widths 2 and 4 make 6 + 5 = 11 with border 1 and 6 + 7 = 13 with border 2, just as
            // long as the line from rule().
            total += border == 0 ? cols : border == 1 ? 3 * cols - 1 : 3 * cols + 1;
            const qsizetype tw = widthOf(in.title);
            // The title is centred over the table; one wider than the table starts at the left
            // edge.
            out += (total >= tw ? spaces((total - tw) / 2) : QString()) + in.title + u'\n';
        }
        if (border == 2)
            out += rule();
        for (qsizetype c = 0; c < cols; ++c) {
            // Headings are centred whatever the alignment of the column's values. An odd blank
            // goes to the right: a pad of 3 becomes 1 before and 2 after.
            const qsizetype pad = width[c] - widthOf(in.columns[c]);
            if (border == 2)
                out += c ? QStringLiteral(" ") : QStringLiteral("| ");
            else if (border == 1)
                out += c ? QStringLiteral("| ") : QStringLiteral(" ");
            out += spaces(pad / 2) + in.columns[c] + spaces(pad - pad / 2) + u' ';
            if (border == 2)
                out += u'|';
        }
        out += u'\n';
        out += rule();
    }
    for (const QList<QStringList> &row : std::as_const(cells)) {
        // A row takes as many screen lines as its tallest cell has, and at least one even when
        // there are no columns.
        qsizetype height = 1;
        for (const QStringList &l : row)
            height = qMax(height, l.size());
        for (qsizetype k = 0; k < height; ++k) {
            if (border == 2)
                out += u'|';
            for (qsizetype c = 0; c < cols; ++c) {
                // Cells shorter than the row give an empty text here; the k >= size test below
                // tells that apart from a line that is really empty.
                const QString text = row[c].value(k);
                const bool more = k + 1 < row[c].size();
                const bool last = c + 1 == cols;
                const qsizetype pad = width[c] - widthOf(text);
                // With border 2 the bar was already written at the end of the previous cell, so
                // only the blank is needed. Border 0 puts nothing here, as the character after
                // each cell separates the columns.
                if (border > 0)
                    out += c && border == 1 ? QStringLiteral("| ") : QStringLiteral(" ");
                // The last column gets no trailing blanks unless a closing border follows. Its
                // padding stays when another line of the value follows, because the '+' must stand
                // at the column's edge.
                if (k >= row[c].size())
                    out += last && border < 2 ? QString() : spaces(width[c]); // past the value's lines
                else if (in.rightAligned.value(c))
                    out += spaces(pad) + text;
                else
                    out += text + (last && !more && border < 2 ? QString() : spaces(pad));
                // The '+' takes the place of the blank after the cell and says that the value goes
                // on below. "a\nbc" in a last column of width 2 with border 1 prints " a +" and
                // then " bc".
                if (more)
                    out += u'+';
                else if (!last || border == 2)
                    out += u' ';
                if (border == 2)
                    out += u'|';
            }
            out += u'\n';
        }
    }
    if (border == 2)
        out += rule();
    if (!p.tuplesOnly)
        for (const QString &f : footersOf(in, p))
            out += f + u'\n';
    // The table ends with an empty line, also with tuples only.
    return out + u'\n';
}

// The line over each record, and under the last with border 2.
QString recordLine(int border, qsizetype record, qsizetype hwidth, qsizetype dwidth)
{
    // `record` counts from 1, and 0 asks for a line without a label. The label may run over the
    // name column and the separator into the data column, so `reclen` tracks how much of each part
    // it has already covered.
    QString out;
    if (border == 2)
        out += QStringLiteral("+-");
    else if (border == 1)
        out += u'-';
    qsizetype reclen = 0;
    if (record) {
        const QString label = border == 0 ? QStringLiteral("* Record %1").arg(record)
                                          : QStringLiteral("[ RECORD %1 ]").arg(record);
        out += label;
        reclen = label.size();
    }
    // With border 1 the leading dash stands in the name column and so counts towards its width.
    // With border 2 the "+-" sits over the "| " in front of the names and does not.
    if (border != 2)
        ++reclen;
    const QChar fill = border > 0 ? u'-' : u' ';
    for (qsizetype i = reclen; i < hwidth; ++i)
        out += fill;
    // From here `reclen` is the overrun past the name column. With border 1, hwidth 4 and "[
    // RECORD 1 ]" it is 13 - 4 = 9.
    reclen -= hwidth;
    // Each test uses up one character of the overrun, and the matching piece of "-+-" is drawn
    // only where the label has not reached. In the example above all three are covered and 6
    // remain.
    if (border > 0) {
        if (reclen-- <= 0)
            out += u'-';
        if (reclen-- <= 0)
            out += u'+';
        if (reclen-- <= 0)
            out += u'-';
    } else if (reclen-- <= 0) {
        out += u' ';
    }
    // Fills what the label left of the data column: with dwidth 10 the example adds 4 dashes, 17
    // characters in all, the same as a row of 4 + 3 + 10. A label longer than everything is not
    // cut.
    for (qsizetype i = qMax<qsizetype>(reclen, 0); i < dwidth; ++i)
        out += fill;
    if (border == 2)
        out += QStringLiteral("-+");
    return out + u'\n';
}

// Prints each record as a block of "name | value" lines under a record line. The widths of names
// and values are measured over all records first, so the separators stay in one column throughout.
QString expandedText(const PlainRows &in, const PsqlPrint &p)
{
    const int border = qBound(0, p.border, 2);
    QString out;
    // Without records only the footers appear, the row count among them if it is on; the title is
    // left out.
    if (in.rows.isEmpty()) {
        if (!p.tuplesOnly)
            for (const QString &f : footersOf(in, p))
                out += f + u'\n';
        return out + u'\n';
    }
    if (!p.tuplesOnly && !in.title.isEmpty())
        out += in.title + u'\n';
    qsizetype hwidth = 0, dwidth = 0;
    for (const QString &c : in.columns)
        hwidth = qMax(hwidth, widthOf(c));
    for (const QStringList &row : in.rows)
        for (const QString &v : row)
            for (const QString &l : linesOf(v))
                dwidth = qMax(dwidth, widthOf(l));
    for (qsizetype r = 0; r < in.rows.size(); ++r) {
        // Tuples only drops the record numbers but keeps an unlabelled line between records, and
        // border 2 also needs one above the first to close the box.
        if (!p.tuplesOnly)
            out += recordLine(border, r + 1, hwidth, dwidth);
        else if (r > 0 || border == 2)
            out += recordLine(border, 0, hwidth, dwidth);
        for (qsizetype c = 0; c < in.columns.size(); ++c) {
            const QStringList lines = linesOf(in.rows[r].value(c));
            for (qsizetype k = 0; k < lines.size(); ++k) {
                // The name stands beside the first line of a value only; further lines get blanks
                // of the same width.
                const QString name = k ? QString() : in.columns[c];
                const bool more = k + 1 < lines.size();
                if (border == 2)
                    out += QStringLiteral("| ");
                out += name + spaces(hwidth - widthOf(name)) +
                       (border > 0 ? QStringLiteral(" | ") : QStringLiteral(" "));
                out += lines[k];
                // Values are padded only when something must line up after them: the '+' of a
                // continued value or the right border.
                if (more)
                    out += spaces(dwidth - widthOf(lines[k])) + u'+';
                else if (border == 2)
                    out += spaces(dwidth - widthOf(lines[k])) + u' ';
                if (border == 2)
                    out += u'|';
                out += u'\n';
            }
        }
    }
    if (border == 2)
        out += recordLine(border, 0, hwidth, dwidth);
    // Only given footers are printed after records, so the "(n rows)" line does not appear here.
    // Borders 0 and 1 have no closing line, hence the empty line in between.
    if (!p.tuplesOnly && in.footers && !in.footers->isEmpty()) {
        if (border < 2)
            out += u'\n';
        for (const QString &f : *in.footers)
            out += f + u'\n';
    }
    return out + u'\n';
}

QString csvField(const QString &s, const QString &sep)
{
    // Besides the separator, quotes and line breaks, a field that is just \. is quoted, since COPY
    // could read it as the end of the data.
    const bool quote =
        s.contains(sep) || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r') || s == u"\\.";
    if (!quote)
        return s;
    // The copy is needed because replace() changes its string in place. a"b comes out as "a""b".
    return u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Writes one "name, separator, value" entry per cell. `needSeparator` means that something has
// been written and not yet ended, so separators go in front of the next piece and never trail.
QString unalignedExpanded(const PlainRows &in, const PsqlPrint &p)
{
    QString out;
    bool needSeparator = false;
    if (!p.tuplesOnly && !in.title.isEmpty()) {
        out += in.title;
        needSeparator = true;
    }
    for (const QStringList &row : in.rows) {
        if (needSeparator)
            out += p.recordSep + p.recordSep; // two separators between records in this layout
        for (qsizetype c = 0; c < in.columns.size(); ++c) {
            out += in.columns[c] + p.fieldSep + row.value(c);
            if (c + 1 < in.columns.size())
                out += p.recordSep;
        }
        needSeparator = true;
    }
    // The extra separator leaves a gap before the footers: with newline as the separator they
    // follow an empty line.
    if (!p.tuplesOnly && in.footers && !in.footers->isEmpty()) {
        out += p.recordSep;
        for (const QString &f : *in.footers)
            out += p.recordSep + f;
        needSeparator = true;
    }
    // With no title, records or footers the result stays empty, without even a newline.
    if (needSeparator)
        out += u'\n';
    return out;
}

} // namespace

// Accepts any unambiguous beginning of the words, in any case, plus 1 and 0. `out` is left
// untouched when the text is not recognised.
bool psqlBool(const QString &value, bool &out)
{
    const QString v = value.toLower();
    const qsizetype n = v.size();
    // `least` is 2 for "on" and "off" because "o" alone could be either: "of" is off, "o" is
    // refused. An empty string is shorter than any minimum and is refused as well.
    auto prefixOf = [&](QLatin1StringView word, qsizetype least) {
        return n >= least && n <= word.size() && QLatin1StringView(word).startsWith(v);
    };
    if (prefixOf(QLatin1StringView("true"), 1) || prefixOf(QLatin1StringView("yes"), 1) ||
        prefixOf(QLatin1StringView("on"), 2) || v == u"1")
        out = true;
    else if (prefixOf(QLatin1StringView("false"), 1) || prefixOf(QLatin1StringView("no"), 1) ||
             prefixOf(QLatin1StringView("off"), 2) || v == u"0")
        out = false;
    else
        return false;
    return true;
}

namespace {

// Puts a value in single quotes on one line for the \pset listing, with newlines and apostrophes
// escaped.
QString quoted(const QString &s)
{
    QString out = QStringLiteral("'");
    for (const QChar c : s) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\'')
            out += QStringLiteral("\\'");
        else
            out += c;
    }
    return out + u'\'';
}

// The formats an abbreviation is looked up in; "latex-longtable" is matched whole only, since
// "latex" is a prefix of it.
const QStringList &formatNames()
{
    // The order decides which two names the ambiguity error quotes: "a" reports aligned and
    // asciidoc.
    static const QStringList names = {"aligned", "asciidoc", "csv",       "html",
                                      "latex",   "troff-ms", "unaligned", "wrapped"};
    return names;
}

// As atoi reads it: the leading digits, 0 when there are none.
int leadingInt(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[-+]?\\d+"));
    // "12abc" gives 12 and "abc" gives 0. Digits that overflow an int also give 0, as toInt() does
    // on failure.
    return re.match(s).captured(0).trimmed().toInt();
}

QString onOff(bool b)
{
    return b ? QStringLiteral("on") : QStringLiteral("off");
}

// Options without a field of their own live in `others` as text. A missing key means the option
// was not changed, so the caller passes the default to show.
QString other(const PsqlPrint &p, const char *name, const char *fallback)
{
    return p.others.value(QLatin1StringView(name), QLatin1StringView(fallback));
}

// psql's confirmation for an option, as it prints it after a change.
QString psetInfo(const PsqlPrint &p, const QString &name)
{
    // Shows the stored number, which may lie outside the 0 to 2 that the layouts draw.
    if (name == u"border")
        return QStringLiteral("Border style is %1.").arg(p.border);
    if (name == u"columns") {
        const QString v = other(p, "columns", "0");
        return v == u"0" ? QStringLiteral("Target width is unset.")
                         : QStringLiteral("Target width is %1.").arg(v);
    }
    if (name == u"csv_fieldsep")
        return QStringLiteral("Field separator for CSV is \"%1\".").arg(p.csvFieldSep);
    if (name == u"expanded")
        return p.expanded == PsqlPrint::Expanded::Auto
                   ? QStringLiteral("Expanded display is used automatically.")
                   : QStringLiteral("Expanded display is %1.")
                         .arg(onOff(p.expanded == PsqlPrint::Expanded::On));
    // Both names describe one state: the zero-byte switch hides the separator text until a new
    // fieldsep clears it.
    if (name == u"fieldsep" || name == u"fieldsep_zero")
        return other(p, "fieldsep_zero", "off") == u"on"
                   ? QStringLiteral("Field separator is zero byte.")
                   : QStringLiteral("Field separator is \"%1\".").arg(p.fieldSep);
    if (name == u"footer")
        return QStringLiteral("Default footer is %1.").arg(onOff(p.footer));
    if (name == u"format")
        return QStringLiteral("Output format is %1.").arg(p.formatName);
    if (name == u"linestyle")
        return QStringLiteral("Line style is %1.").arg(other(p, "linestyle", "ascii"));
    if (name == u"null")
        return QStringLiteral("Null display is \"%1\".").arg(p.nullText);
    if (name == u"numericlocale")
        return QStringLiteral("Locale-adjusted numeric output is %1.").arg(other(p, "numericlocale", "off"));
    if (name == u"pager") {
        // The pager is stored as "0", "1" or "2" for off, long output and always.
        const QString v = other(p, "pager", "1");
        return v == u"2"   ? QStringLiteral("Pager is always used.")
               : v == u"1" ? QStringLiteral("Pager is used for long output.")
                           : QStringLiteral("Pager usage is off.");
    }
    if (name == u"pager_min_lines") {
        const int n = other(p, "pager_min_lines", "0").toInt();
        return n == 1 ? QStringLiteral("Pager won't be used for less than 1 line.")
                      : QStringLiteral("Pager won't be used for less than %1 lines.").arg(n);
    }
    if (name == u"recordsep" || name == u"recordsep_zero") {
        if (other(p, "recordsep_zero", "off") == u"on")
            return QStringLiteral("Record separator is zero byte.");
        return p.recordSep == u"\n" ? QStringLiteral("Record separator is <newline>.")
                                    : QStringLiteral("Record separator is \"%1\".").arg(p.recordSep);
    }
    if (name == u"tableattr")
        return p.others.contains(QStringLiteral("tableattr"))
                   ? QStringLiteral("Table attributes are \"%1\".")
                         .arg(p.others.value(QStringLiteral("tableattr")))
                   : QStringLiteral("Table attributes unset.");
    if (name == u"title")
        return p.title ? QStringLiteral("Title is \"%1\".").arg(*p.title) : QStringLiteral("Title is unset.");
    if (name == u"tuples_only")
        return QStringLiteral("Tuples only is %1.").arg(onOff(p.tuplesOnly));
    if (name == u"unicode_border_linestyle")
        return QStringLiteral("Unicode border line style is \"%1\".")
            .arg(other(p, "unicode_border_linestyle", "single"));
    if (name == u"unicode_column_linestyle")
        return QStringLiteral("Unicode column line style is \"%1\".")
            .arg(other(p, "unicode_column_linestyle", "single"));
    if (name == u"unicode_header_linestyle")
        return QStringLiteral("Unicode header line style is \"%1\".")
            .arg(other(p, "unicode_header_linestyle", "single"));
    // applyPset() calls this only with full names it has accepted, and each of those has a branch
    // above.
    return {};
}

} // namespace

QString psqlNotBoolean(const QString &value, const QString &name)
{
    // The two-argument arg() fills both places in one pass, so a "%2" typed by the user inside
    // `value` is not replaced.
    return QStringLiteral("unrecognized value \"%1\" for \"%2\": Boolean expected").arg(value, name);
}

bool psqlRightAligned(unsigned oid)
{
    // Built-in types have fixed oids, so no catalogue lookup is needed. Array types have oids of
    // their own and therefore stay on the left.
    switch (oid) {
    case 20:   // int8
    case 21:   // int2
    case 23:   // int4
    case 26:   // oid
    case 28:   // xid
    case 29:   // cid
    case 700:  // float4
    case 701:  // float8
    case 790:  // money
    case 1700: // numeric
    case 5069: // xid8
        return true;
    default:
        return false;
    }
}

QByteArray psqlTable(const PlainRows &rows, const PsqlPrint &print)
{
    // Auto is not On, so it is laid out as an ordinary table.
    const bool expanded = print.expanded == PsqlPrint::Expanded::On;
    switch (print.format) {
    case PsqlPrint::Format::Aligned:
        return (expanded ? expandedText(rows, print) : alignedText(rows, print)).toUtf8();
    case PsqlPrint::Format::Unaligned:
    case PsqlPrint::Format::Csv:
        // Together with the Aligned case this must catch everything for which
        // PsqlTableWriter::streams() is false. finish() calls psqlTable() for those, so letting
        // one through to the writer below would make the two call each other without end.
        if (expanded && print.format == PsqlPrint::Format::Unaligned)
            return unalignedExpanded(rows, print).toUtf8();
        break;
    }
    PsqlTableWriter w(print, rows);
    QList<QVariantList> values;
    values.reserve(rows.rows.size());
    // The writer takes variants, so the cells are wrapped again; its constructor drops the rows it
    // gets in `rows`, which keeps them from being printed twice.
    for (const QStringList &r : rows.rows) {
        QVariantList v;
        for (const QString &s : r)
            v << s;
        values << v;
    }
    return w.add(values) + w.finish();
}

QByteArray psqlAligned(const PlainRows &rows)
{
    return psqlTable(rows, PsqlPrint{});
}

QByteArray psqlExpanded(const PlainRows &rows)
{
    PsqlPrint p;
    p.expanded = PsqlPrint::Expanded::On;
    return psqlTable(rows, p);
}

PsqlTableWriter::PsqlTableWriter(const PsqlPrint &print, PlainRows head)
    : m_print(print), m_rows(std::move(head))
{
    // Only the title, columns, alignment and footers of `head` are kept; rows come in through
    // add().
    m_rows.rows.clear();
}

// True when a row can be written without knowing the later ones. add() then returns text at once
// and keeps no rows; otherwise it gathers them in m_rows for finish().
bool PsqlTableWriter::streams() const
{
    // Expanded unaligned records are laid out whole, like the aligned ones.
    return m_print.format != PsqlPrint::Format::Aligned &&
           !(m_print.format == PsqlPrint::Format::Unaligned && m_print.expanded == PsqlPrint::Expanded::On);
}

QByteArray PsqlTableWriter::head()
{
    // Set even when nothing is printed, because add() and finish() use it to decide whether the
    // heading is still due.
    m_headDone = true;
    if (!streams() || m_print.tuplesOnly)
        return {};
    if (m_print.format == PsqlPrint::Format::Csv) {
        // Expanded CSV repeats the column name on each line, so a heading line would be wrong.
        if (m_print.expanded == PsqlPrint::Expanded::On)
            return {};
        QStringList names;
        for (const QString &c : std::as_const(m_rows.columns))
            names << csvField(c, m_print.csvFieldSep);
        return (names.join(m_print.csvFieldSep) + u'\n').toUtf8();
    }
    QString out;
    if (!m_rows.title.isEmpty())
        out += m_rows.title + m_print.recordSep;
    out += m_rows.columns.join(m_print.fieldSep);
    // The heading is left without a separator; the next row or footer puts one in front of itself.
    m_needSeparator = true;
    return out.toUtf8();
}

// CSV rows end their own line, while unaligned rows put the record separator in front, so the last
// one is not followed by a stray separator.
QByteArray PsqlTableWriter::streamRow(const QStringList &cells)
{
    QString out;
    if (m_print.format == PsqlPrint::Format::Csv) {
        const bool expanded = m_print.expanded == PsqlPrint::Expanded::On;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (expanded) {
                // Expanded CSV writes one line per cell: columns id and name with the row 1, a
                // give "id,1" and "name,a".
                out += csvField(m_rows.columns.value(c), m_print.csvFieldSep) + m_print.csvFieldSep +
                       csvField(cells[c], m_print.csvFieldSep) + u'\n';
                continue;
            }
            if (c)
                out += m_print.csvFieldSep;
            out += csvField(cells[c], m_print.csvFieldSep);
        }
        if (!expanded)
            out += u'\n';
        return out.toUtf8();
    }
    if (m_needSeparator)
        out += m_print.recordSep;
    out += cells.join(m_print.fieldSep);
    m_needSeparator = true;
    return out.toUtf8();
}

QByteArray PsqlTableWriter::add(const QList<QVariantList> &rows)
{
    // The heading comes with the first call, even when that batch holds no rows.
    QByteArray out = m_headDone ? QByteArray() : head();
    for (const QVariantList &row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QVariant &v : row)
            cells << (v.isNull() ? m_print.nullText : db::Query::plainText(v));
        // Streamed rows are not kept, so finish() needs this count for the "(n rows)" line.
        ++m_count;
        if (streams())
            out += streamRow(cells);
        else
            m_rows.rows << cells;
    }
    return out;
}

// Must come after the last add(). It returns the whole table for gathered layouts, and only
// footers and the final newline for streamed ones.
QByteArray PsqlTableWriter::finish()
{
    if (!streams())
        return psqlTable(m_rows, m_print);
    // A result for which add() was never called still gets its heading.
    QByteArray out = m_headDone ? QByteArray() : head();
    if (m_print.format == PsqlPrint::Format::Csv)
        return out;
    if (!m_print.tuplesOnly) {
        PlainRows counted;
        counted.footers = m_rows.footers;
        // Stands in for the rows already written: footersOf() looks only at how many there are, so
        // m_count empty ones are enough to get "(3 rows)" after three.
        counted.rows = QList<QStringList>(m_count);
        for (const QString &f : footersOf(counted, m_print)) {
            if (m_needSeparator)
                out += m_print.recordSep.toUtf8();
            out += f.toUtf8();
            m_needSeparator = true;
        }
    }
    // Ends the last piece, which was left open. Nothing is added when nothing was printed, as with
    // tuples only and no rows.
    if (m_needSeparator)
        out += '\n';
    return out;
}

// Changes one option and returns either the confirmation or an error. For most options a missing
// value only reports the current state, but switches toggle, title and tableattr are unset, and
// the two _zero options are turned on.
PsetOutcome applyPset(PsqlPrint &p, const QString &param, const std::optional<QString> &value)
{
    PsetOutcome o;
    QString name = param;
    if (name == u"x")
        name = QStringLiteral("expanded");
    else if (name == u"t")
        name = QStringLiteral("tuples_only");
    else if (name == u"C")
        name = QStringLiteral("title");
    else if (name == u"T")
        name = QStringLiteral("tableattr");
    // A failed command must leave the options as they were, so fail() puts this copy back.
    const PsqlPrint before = p;
    auto fail = [&](const QString &error) {
        p = before;
        o.error = error;
        o.message.clear();
        return o;
    };
    bool quietBool = false; // psql says nothing when some switches are given a value
    if (name == u"format") {
        if (value) {
            QString match;
            for (const QString &f : formatNames()) {
                // Any beginning of a name will do as long as it fits one format: "u" is unaligned.
                // An empty value fits all of them and ends in the ambiguity error.
                if (!f.startsWith(value->toLower()))
                    continue;
                if (!match.isEmpty())
                    return fail(
                        QStringLiteral("\\pset: ambiguous abbreviation \"%1\" matches both \"%2\" and \"%3\"")
                            .arg(*value, match, f));
                match = f;
            }
            if (match.isEmpty() && value->compare(u"latex-longtable", Qt::CaseInsensitive) == 0)
                match = QStringLiteral("latex-longtable");
            if (match.isEmpty())
                return fail(QStringLiteral("\\pset: allowed formats are aligned, asciidoc, csv, html, latex, "
                                           "latex-longtable, troff-ms, unaligned, wrapped"));
            // The chosen name is kept for display even when the layout differs: html is reported
            // as html but drawn as aligned, with `honoured` false.
            p.formatName = match;
            if (match == u"unaligned")
                p.format = PsqlPrint::Format::Unaligned;
            else if (match == u"csv")
                p.format = PsqlPrint::Format::Csv;
            else
                p.format = PsqlPrint::Format::Aligned;
            o.honoured =
                match == u"aligned" || match == u"unaligned" || match == u"csv" || match == u"wrapped";
        }
    } else if (name == u"border") {
        if (value)
            p.border = leadingInt(*value);
    } else if (name == u"expanded") {
        bool b = false;
        if (value && value->compare(u"auto", Qt::CaseInsensitive) == 0)
            p.expanded = PsqlPrint::Expanded::Auto;
        else if (value && !psqlBool(*value, b))
            return fail(psqlNotBoolean(*value, name));
        else if (value)
            p.expanded = b ? PsqlPrint::Expanded::On : PsqlPrint::Expanded::Off;
        else
            p.expanded =
                p.expanded == PsqlPrint::Expanded::Off ? PsqlPrint::Expanded::On : PsqlPrint::Expanded::Off;
    } else if (name == u"csv_fieldsep") {
        if (value) {
            // The size is taken in UTF-8, so "é" with its two bytes is refused, as is an empty
            // value. Quotes and line breaks are refused because csvField() needs them for quoting.
            if (value->toUtf8().size() != 1 || *value == u"\"" || *value == u"\n" || *value == u"\r")
                return fail(QStringLiteral("\\pset: csv_fieldsep must be a single one-byte character"));
            p.csvFieldSep = *value;
        }
    } else if (name == u"fieldsep") {
        if (value) {
            p.fieldSep = *value;
            // A new separator text ends the zero-byte state, which would otherwise still be
            // reported.
            p.others.remove(QStringLiteral("fieldsep_zero"));
        }
    } else if (name == u"fieldsep_zero") {
        // Any value is ignored. The state is only recorded for the messages: output goes on using
        // fieldSep, hence `honoured` is false.
        p.others[QStringLiteral("fieldsep_zero")] = QStringLiteral("on");
        o.honoured = false;
    } else if (name == u"recordsep") {
        if (value) {
            p.recordSep = *value;
            p.others.remove(QStringLiteral("recordsep_zero"));
        }
    } else if (name == u"recordsep_zero") {
        p.others[QStringLiteral("recordsep_zero")] = QStringLiteral("on");
        o.honoured = false;
    } else if (name == u"tuples_only" || name == u"footer" || name == u"numericlocale") {
        bool b = false;
        // For numericlocale the reference points at the footer but is neither read nor written;
        // that option lives in `others`.
        bool &target = name == u"tuples_only" ? p.tuplesOnly : p.footer;
        const bool current = name == u"numericlocale" ? other(p, "numericlocale", "off") == u"on" : target;
        if (value && !psqlBool(*value, b))
            return fail(psqlNotBoolean(*value, name));
        // Without a value the switch flips. Only then is the new state announced, as `quietBool`
        // stays false.
        b = value ? b : !current;
        quietBool = value.has_value();
        if (name == u"numericlocale") {
            p.others[QStringLiteral("numericlocale")] = onOff(b);
            o.honoured = !b;
        } else {
            target = b;
        }
    } else if (name == u"title") {
        // A missing value unsets the title.
        p.title = value;
    } else if (name == u"tableattr") {
        if (value)
            p.others[QStringLiteral("tableattr")] = *value;
        else
            p.others.remove(QStringLiteral("tableattr"));
    } else if (name == u"pager") {
        bool b = false;
        QString v;
        if (value && value->compare(u"always", Qt::CaseInsensitive) == 0)
            v = QStringLiteral("2");
        else if (value && !psqlBool(*value, b))
            return fail(psqlNotBoolean(*value, name));
        else if (value)
            v = b ? QStringLiteral("1") : QStringLiteral("0");
        else
            v = other(p, "pager", "1") == u"1" ? QStringLiteral("0") : QStringLiteral("1");
        p.others[QStringLiteral("pager")] = v;
    } else if (name == u"pager_min_lines" || name == u"columns") {
        if (value)
            p.others[name] = QString::number(leadingInt(*value));
        // A width wraps the wrapped format and decides \x auto, which are laid out here as if unset.
        o.honoured = name != u"columns" || other(p, "columns", "0") == u"0";
    } else if (name == u"null") {
        if (value)
            p.nullText = *value;
    } else if (name == u"linestyle") {
        if (value) {
            const QStringList styles = {"ascii", "old-ascii", "unicode"};
            QString match;
            for (const QString &s : styles)
                if (!value->isEmpty() && s.startsWith(value->toLower()) && match.isEmpty())
                    match = s;
            if (match.isEmpty())
                return fail(QStringLiteral("\\pset: allowed line styles are ascii, old-ascii, unicode"));
            p.others[QStringLiteral("linestyle")] = match;
            o.honoured = match == u"ascii";
        }
    } else if (name == u"unicode_border_linestyle" || name == u"unicode_column_linestyle" ||
               name == u"unicode_header_linestyle") {
        if (value) {
            const QString v = value->toLower();
            // Unlike formats and line styles, these must be written out in full, though in any
            // case.
            if (v != u"single" && v != u"double") {
                const QString what = name == u"unicode_border_linestyle"   ? QStringLiteral("border")
                                     : name == u"unicode_column_linestyle" ? QStringLiteral("column")
                                                                           : QStringLiteral("header");
                return fail(
                    QStringLiteral("\\pset: allowed Unicode %1 line styles are single, double").arg(what));
            }
            p.others[name] = v;
        }
    } else {
        return fail(QStringLiteral("\\pset: unknown option: %1").arg(param));
    }
    // Reached on success only, and also when the command merely asked for the current state.
    p.chosen = true;
    if (!quietBool)
        o.message = psetInfo(p, name);
    return o;
}

QStringList psetListing(const PsqlPrint &p)
{
    // Indexed by the number of the enum value, so the order must match PsqlPrint::Expanded.
    const char *expanded[] = {"off", "on", "auto"};
    // Free text is quoted so that blanks and newlines show. An unset title or tableattr stays
    // empty, which sets it apart from one set to an empty string, shown as ''.
    const QList<std::pair<QString, QString>> items = {
        {"border", QString::number(p.border)},
        {"columns", other(p, "columns", "0")},
        {"csv_fieldsep", quoted(p.csvFieldSep)},
        {"expanded", QLatin1StringView(expanded[int(p.expanded)])},
        {"fieldsep", quoted(p.fieldSep)},
        {"fieldsep_zero", other(p, "fieldsep_zero", "off")},
        {"footer", onOff(p.footer)},
        {"format", p.formatName},
        {"linestyle", other(p, "linestyle", "ascii")},
        {"null", quoted(p.nullText)},
        {"numericlocale", other(p, "numericlocale", "off")},
        {"pager", other(p, "pager", "1")},
        {"pager_min_lines", other(p, "pager_min_lines", "0")},
        {"recordsep", quoted(p.recordSep)},
        {"recordsep_zero", other(p, "recordsep_zero", "off")},
        {"tableattr", p.others.contains("tableattr") ? quoted(p.others.value("tableattr")) : QString()},
        {"title", p.title ? quoted(*p.title) : QString()},
        {"tuples_only", onOff(p.tuplesOnly)},
        {"unicode_border_linestyle", other(p, "unicode_border_linestyle", "single")},
        {"unicode_column_linestyle", other(p, "unicode_column_linestyle", "single")},
        {"unicode_header_linestyle", other(p, "unicode_header_linestyle", "single")},
    };
    QStringList out;
    // The longest names, such as unicode_border_linestyle, have exactly 24 characters, so the
    // values line up. A longer name would not be cut but would push its value to the right.
    for (const auto &[name, value] : items)
        out << name.leftJustified(24) + u' ' + value;
    return out;
}

} // namespace editor
