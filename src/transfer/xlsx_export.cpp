/*
 * Streams the rows of a query into an .xlsx workbook through libxlsxwriter, in one forward pass.
 * writeXlsx owns the workbook and the loop, and Sheets turns each value into a boolean, number,
 * date or text cell, falling back to text when the typed form does not fit. A sheet must exist
 * before cells are written, and rows must go down in order, because constant-memory mode lets go
 * of a row once a later one begins. A failure tied to a source row is thrown as XlsxRowError with
 * its number, other failures as db::Error. The file is put together only when the workbook is
 * closed at the end.
 */
#include "transfer/xlsx_export.h"

#include "db/error.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <xlsxwriter.h>

namespace transfer {

namespace {

constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxText = 32767;
// 2 + 2 × 16382 = 32766 characters; one byte more would make 32768 and pass kMaxText.
constexpr qsizetype kMaxHexBytes = 16382; // "0x" and the digits stay within one cell

// Row 0 stands for work that belongs to no source row, such as the headings or closing the file,
// and gives a plain db::Error.
void check(lxw_error e, qint64 row, const QString &what = {})
{
    if (e == LXW_NO_ERROR)
        return;
    QString m = QString::fromUtf8(lxw_strerror(e));
    if (!what.isEmpty())
        m = what + ": " + m;
    if (row > 0)
        throw XlsxRowError(row, m);
    throw db::Error(m);
}

// Frees the workbook when an exception leaves writeXlsx early. After workbook_close the pointer
// must be cleared, or it would be freed twice.
struct Workbook {
    lxw_workbook *wb = nullptr;
    ~Workbook()
    {
        if (wb)
            lxw_workbook_free(wb);
    }
};

// The first `max` UTF-8 characters of `v`; true when something was cut.
bool cutUtf8(QByteArrayView v, qsizetype max, QByteArray &out)
{
    qsizetype chars = 0;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only first bytes are counted and the
        // cut falls between characters: with max 2, "aéb" is cut before the "b", after 3 bytes.
        // When nothing is cut, out is left as it was.
        if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80) {
            if (chars == max) {
                out = v.first(i).toByteArray();
                return true;
            }
            ++chars;
        }
    }
    return false;
}

// Readers take "_xHHHH_" in a cell's text for the character it names (Excel's escape of control
// characters): such a text keeps its underscore as "_x005F_" so it reads back as it was.
bool hasEscapeLike(QByteArrayView v)
{
    // A match takes seven bytes: "_x", four hex digits at i + 2 to i + 5, and the underscore at i
    // + 6, hence the bound. The search resumes one byte on, so overlapping candidates are seen
    // too.
    for (qsizetype i = v.indexOf("_x"); i >= 0 && i + 6 < v.size(); i = v.indexOf("_x", i + 1)) {
        bool hex = v[i + 6] == '_';
        for (qsizetype k = i + 2; hex && k < i + 6; ++k)
            hex = std::isxdigit(static_cast<unsigned char>(v[k])) != 0;
        if (hex)
            return true;
    }
    return false;
}

// Inserts "_x005F" in front of the original underscore, which then closes the escape: "_x0041_"
// becomes "_x005F_x0041_".
QByteArray escapeUnderscores(QByteArrayView v)
{
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype i = v.indexOf("_x"); i >= 0 && i + 6 < v.size(); i = v.indexOf("_x", i + 1)) {
        if (hasEscapeLike(v.sliced(i, 7))) {
            out += v.sliced(from, i - from);
            out += "_x005F";
            from = i;
        }
    }
    out += v.sliced(from);
    return out;
}

// Counts digits from the first non-zero one up to the exponent, skipping sign and point:
// "-0.00120" has 3. Trailing zeros count, so a 1 with fifteen zeros after it is over the limit.
bool significantDigitsOver15(QByteArrayView v)
{
    int n = 0;
    bool leading = true;
    for (char c : v) {
        if (c == 'e' || c == 'E')
            break;
        if (c < '0' || c > '9')
            continue;
        if (leading && c == '0')
            continue;
        leading = false;
        ++n;
    }
    return n > 15;
}

// Takes "2024-03-05" alone, or followed by a space or "T", a time with seconds and an optional
// fraction. On false, dt may already hold the date part, so the caller must not use it.
bool parseDateTime(QByteArrayView v, lxw_datetime &dt, bool &hasTime)
{
    auto num = [&](qsizetype from, qsizetype n, int &out) {
        if (from + n > v.size())
            return false;
        out = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            if (v[i] < '0' || v[i] > '9')
                return false;
            out = out * 10 + (v[i] - '0');
        }
        return true;
    };
    int y, mo, d;
    // The length test has to stand before the direct indexing of v; num checks its own bounds.
    if (!num(0, 4, y) || v.size() < 10 || v[4] != '-' || !num(5, 2, mo) || v[7] != '-' || !num(8, 2, d))
        return false;
    dt = {y, mo, d, 0, 0, 0};
    hasTime = false;
    if (v.size() == 10)
        return true;
    int h, mi, s;
    if (v.size() < 19 || (v[10] != ' ' && v[10] != 'T') || !num(11, 2, h) || v[13] != ':' || !num(14, 2, mi)
        || v[16] != ':' || !num(17, 2, s))
        return false;
    double sec = s;
    qsizetype i = 19;
    if (i < v.size() && v[i] == '.') {
        double scale = 0.1;
        // Each further digit weighs a tenth of the one before: "45.25" gives 45 + 0.2 + 0.05.
        for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, scale /= 10)
            sec += (v[i] - '0') * scale;
    }
    if (i != v.size())
        return false; // a zone: kept as the text the server gave
    dt.hour = uint8_t(h);
    dt.min = uint8_t(mi);
    dt.sec = sec;
    hasTime = true;
    return true;
}

// Holds the workbook without owning it and the column list by reference, so both must outlive this
// object. newSheet() has to be called before the first cell().
class Sheets
{
public:
    Sheets(lxw_workbook *wb, const QList<Column> &columns) : m_wb(wb), m_columns(columns)
    {
        m_date = workbook_add_format(wb);
        format_set_num_format(m_date, "yyyy-mm-dd");
        m_dateTime = workbook_add_format(wb);
        format_set_num_format(m_dateTime, "yyyy-mm-dd hh:mm:ss");
    }

    void newSheet()
    {
        ++m_count;
        const QByteArray name = "Sheet" + QByteArray::number(m_count);
        m_sheet = workbook_add_worksheet(m_wb, name.constData());
        if (!m_sheet)
            throw db::Error(QStringLiteral("Cannot add the sheet %1").arg(QString::fromLatin1(name)));
        // The headings take row 0 of each sheet, so data starts at row 1.
        for (int c = 0; c < m_columns.size(); ++c)
            writeText(0, lxw_col_t(c), m_columns[c].name.toUtf8(), 0);
    }

    // The order of the tests matters: null leaves the cell blank, binary is settled before the
    // type is looked at, and a value that its typed form refuses drops through to the text at the
    // end.
    void cell(lxw_row_t r, lxw_col_t c, const Cell &cell, db::FieldType t, qint64 sourceRow)
    {
        if (cell.null)
            return;
        const QByteArrayView v = cell.view();
        if (cell.binary) {
            // Larger values are replaced by a note of their size, such as "(20000 bytes)", and are
            // not counted in textsCut.
            if (cell.size <= kMaxHexBytes)
                writeText(r, c, "0x" + v.toByteArray().toHex(), sourceRow);
            else
                writeText(r, c, "(" + QByteArray::number(cell.size) + " bytes)", sourceRow);
            return;
        }
        if (t == db::FieldType::Boolean && (v == QByteArrayView("True") || v == QByteArrayView("False"))) {
            check(worksheet_write_boolean(m_sheet, r, c, v == QByteArrayView("True"), nullptr), sourceRow);
            return;
        }
        if (db::isNumericType(t) && number(r, c, v, t, sourceRow))
            return;
        if (t == db::FieldType::Date || t == db::FieldType::DateTime || t == db::FieldType::TimeStamp) {
            lxw_datetime dt;
            bool hasTime = false;
            // Excel's calendar starts in 1900, so earlier dates are written as text.
            if (parseDateTime(v, dt, hasTime) && dt.year >= 1900) {
                check(worksheet_write_datetime(m_sheet, r, c, &dt, hasTime ? m_dateTime : m_date), sourceRow);
                return;
            }
        }
        writeText(r, c, v, sourceRow);
    }

    lxw_worksheet *sheet() const { return m_sheet; }
    int count() const { return m_count; }
    qint64 textsCut = 0;

private:
    // False means nothing was written and the caller should store the text. The copy into buf
    // gives strtod the terminator it needs; 63 characters is the longest that fits.
    bool number(lxw_row_t r, lxw_col_t c, QByteArrayView v, db::FieldType t, qint64 sourceRow)
    {
        char buf[64];
        if (v.size() >= qsizetype(sizeof buf))
            return false;
        std::memcpy(buf, v.data(), size_t(v.size()));
        buf[v.size()] = 0;
        char *end = nullptr;
        const double d = std::strtod(buf, &end);
        if (end != buf + v.size() || !std::isfinite(d))
            return false; // NaN, infinities and odd texts stay text
        // Above 2^53 a double cannot hold every whole number: 9007199254740995 would turn into
        // 9007199254740996.
        if (std::fabs(d) > 9007199254740992.0 && (t == db::FieldType::LargeInt || t == db::FieldType::Integer))
            return false;
        // Excel keeps 15 significant digits, so a longer exact value, such as 1234567890123456,
        // stays text. Floating-point types are not held to this.
        if ((t == db::FieldType::BCD || t == db::FieldType::FmtBCD || t == db::FieldType::LargeInt)
            && significantDigitsOver15(v))
            return false;
        check(worksheet_write_number(m_sheet, r, c, d, nullptr), sourceRow);
        return true;
    }

    void writeText(lxw_row_t r, lxw_col_t c, QByteArrayView v, qint64 sourceRow)
    {
        if (hasEscapeLike(v)) {
            const QByteArray escaped = escapeUnderscores(v);
            writePlain(r, c, escaped, sourceRow);
            return;
        }
        writePlain(r, c, v, sourceRow);
    }

    void writePlain(lxw_row_t r, lxw_col_t c, QByteArrayView v, qint64 sourceRow)
    {
        QByteArray cut;
        // The limit counts characters but size() counts bytes. A text with no more bytes than the
        // limit cannot exceed it, so only longer ones are scanned, and those of multi-byte
        // characters may still fit whole.
        if (v.size() > kMaxText && cutUtf8(v, kMaxText, cut)) {
            ++textsCut;
            check(worksheet_write_string(m_sheet, r, c, cut.constData(), nullptr), sourceRow);
            return;
        }
        // libxlsxwriter wants a terminated string; the drivers' texts mostly are (every cell's
        // buffer holds the byte after its end).
        if (v.data()[v.size()] == '\0') {
            check(worksheet_write_string(m_sheet, r, c, v.data(), nullptr), sourceRow);
            return;
        }
        const QByteArray text = v.toByteArray();
        check(worksheet_write_string(m_sheet, r, c, text.constData(), nullptr), sourceRow);
    }

    lxw_workbook *m_wb;
    const QList<Column> &m_columns;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    int m_count = 0;
};

} // namespace

// rowsPerSheet counts data rows without the heading: at 2 per sheet, 5 rows fill three sheets. A
// query without rows still gives one sheet with its headings.
XlsxStats writeXlsx(RowSource &rows, const QString &path, const QString &tmpDir, ExportProgress *progress,
                    qint64 rowsPerSheet)
{
    const QList<Column> &columns = rows.columns();
    if (columns.size() > kMaxColumns)
        throw db::Error(QString::fromLatin1(tooManyColumnsText));
    const QByteArray file = path.toUtf8();
    QByteArray tmp = tmpDir.toUtf8();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmp.data(); // beside the target: the system's temporary folder is often in memory
    options.use_zip64 = LXW_TRUE; // the row count is not known before the end
    Workbook book;
    book.wb = workbook_new_opt(file.constData(), &options);
    if (!book.wb)
        throw db::Error(QStringLiteral("Cannot create the workbook %1").arg(path));
    Sheets sheets(book.wb, columns);
    sheets.newSheet();
    XlsxStats stats;
    qint64 onSheet = 0;
    for (;;) {
        try {
            if (!rows.next())
                break;
        } catch (const db::Error &e) {
            // The failed fetch did not yield a row, so the number is one past the last row read.
            throw XlsxRowError(rows.rowNumber() + 1, e.message());
        }
        if (progress && progress->cancelled.load(std::memory_order_relaxed))
            throw db::Error(QString::fromLatin1(cancelledText));
        // Tested only once another row has arrived, so a count that exactly fills a sheet leaves
        // no empty one behind it.
        if (onSheet == rowsPerSheet) {
            sheets.newSheet();
            onSheet = 0;
        }
        ++onSheet;
        const qint64 row = rows.rowNumber();
        for (int c = 0; c < columns.size(); ++c)
            sheets.cell(lxw_row_t(onSheet), lxw_col_t(c), rows.cell(c), columns[c].kind.type, row);
        if (progress)
            progress->rows.store(row, std::memory_order_relaxed);
        stats.rows = row;
    }
    const lxw_error e = workbook_close(book.wb);
    book.wb = nullptr; // closing frees it, also after a failure
    // Runs after the pointer is cleared, since it may throw. A full disk, for instance, can show
    // up only at closing, hence the path in the message.
    check(e, 0, path);
    stats.textsCut = sheets.textsCut;
    stats.sheets = sheets.count();
    return stats;
}

} // namespace transfer
