/*
 * Copies a workbook package entry by entry and lays the rows of a RowSource over its first sheet
 * on the way. fillWorkbook streams that sheet through SheetFiller into a scratch file, merging old
 * rows with new ones, and creates the output after that, with ZipOut putting the scratch data in
 * the sheet's place. Two things move forward as shared state: the row source, whose current row
 * must be written before the next is pulled, and the input archive's current entry, which each
 * lookup changes. The parts that concern calculation are edited so that formulas are worked out
 * afresh on opening. Failures travel as db::Error.
 */
#include "transfer/xlsx_fill.h"

#include "transfer/row_source.h"
#include "transfer/xlsx_export.h"
#include "transfer/zip_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QDateTime>
#include <minizip/zip.h>

namespace transfer {

namespace {

// The namespace of the r:id attribute by which a <sheet> points to its relationship; the prefix
// may vary, so the attribute is looked up by this name.
constexpr const char *relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The whole sheet as a range. It is written before the rows, when the real extent is still
// unknown, and overwritten by fillWorkbook afterwards; no range on a sheet needs more characters,
// so the real one fits in its place.
constexpr const char *dimensionMark = "A1:XFD1048576";
// The most characters Excel keeps in a cell, counted in UTF-16 units as QString counts them.
constexpr int maxText = 32767;

[[noreturn]] void unreadable(const QString &path, const QString &why)
{
    // Both texts go in through one arg() call, so a path that itself holds "%2" is not taken for a
    // place to fill.
    throw db::Error(QStringLiteral("Cannot read %1: %2").arg(path, why));
}

// An open archive, closed when it goes.
struct Unzip {
    // Null until the archive is opened, which the destructor tests, so a failed open needs no
    // cleanup of its own.
    unzFile zip = nullptr;
    ~Unzip()
    {
        if (zip)
            unzClose(zip);
    }
};

// Reads a part whole into memory, which suits the small parts of a package. It moves the archive's
// current entry, so it must not be called while another entry of the same archive is being read.
QByteArray readEntry(unzFile zip, const QString &name, const QString &path)
{
    // The 2 makes minizip ignore case when it compares names.
    if (unzLocateFile(zip, name.toUtf8().constData(), 2) != UNZ_OK)
        unreadable(path, QStringLiteral("it has no %1").arg(name));
    ZipEntry f(zip);
    if (!f.openEntry())
        unreadable(path, QStringLiteral("%1 cannot be read").arg(name));
    QByteArray data = f.readAll();
    f.close();
    // minizip can report a wrong checksum only when an entry is closed, so failed() is asked after
    // close() and the data is returned after that.
    if (f.failed())
        unreadable(path, QStringLiteral("%1 is damaged").arg(name));
    return data;
}

// Collects the names before anything is copied: the walk depends on the archive's current entry,
// which readEntry moves, so copying during the walk would lose its place.
QStringList entryNames(unzFile zip)
{
    QStringList names;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
            names << QString::fromUtf8(name);
    }
    return names;
}

// An archive being written; a failure names the target.
class ZipOut
{
public:
    // A failed open throws from the constructor, so the destructor does not run then; there is no
    // handle to close either.
    explicit ZipOut(const QString &path) : m_path(path)
    {
        m_zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
        if (!m_zip)
            fail(QStringLiteral("cannot create it"));
    }
    // Reached with an open handle when an exception cut the writing short. The result of closing
    // is dropped, because a destructor must not throw; a successful run goes through finish()
    // instead.
    ~ZipOut()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    // Starts an entry, which takes data through write() until end() closes it. `large` has to be
    // settled here, since the entry's header is laid out for 32-bit or 64-bit sizes before its
    // length is known.
    void begin(const QString &name, bool large)
    {
        zip_fileinfo info{};
        const QDateTime now = QDateTime::currentDateTime();
        info.tmz_date.tm_year = uInt(now.date().year());
        // minizip counts months from 0 and QDate from 1, so March goes in as 2.
        info.tmz_date.tm_mon = uInt(now.date().month() - 1);
        info.tmz_date.tm_mday = uInt(now.date().day());
        info.tmz_date.tm_hour = uInt(now.time().hour());
        info.tmz_date.tm_min = uInt(now.time().minute());
        info.tmz_date.tm_sec = uInt(now.time().second());
        if (zipOpenNewFileInZip64(m_zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, large ? 1 : 0)
            != ZIP_OK)
            fail(QStringLiteral("cannot add %1").arg(name));
    }
    void write(QByteArrayView data)
    {
        // An empty part is left at its bare header. The length is passed as an unsigned int, so
        // big data has to come in pieces, as the sheet does.
        if (!data.isEmpty() && zipWriteInFileInZip(m_zip, data.data(), unsigned(data.size())) != ZIP_OK)
            fail(QStringLiteral("writing failed (disk full?)"));
    }
    void end()
    {
        if (zipCloseFileInZip(m_zip) != ZIP_OK)
            fail(QStringLiteral("writing failed (disk full?)"));
    }
    // Writes the archive's directory, without which the file cannot be opened as a zip; errors at
    // this last step therefore have to be reported and not left to the destructor.
    void finish()
    {
        const int rc = zipClose(m_zip, nullptr);
        // Cleared before the result is tested, because minizip has released the handle even on
        // failure and the destructor would otherwise close it twice.
        m_zip = nullptr;
        if (rc != ZIP_OK)
            fail(QStringLiteral("writing failed (disk full?)"));
    }

private:
    [[noreturn]] void fail(const QString &why) { throw db::Error(QStringLiteral("Cannot write %1: %2").arg(m_path, why)); }

    QString m_path;
    zipFile m_zip = nullptr;
};

// Letters are digits from 1 to 26 with no zero, hence the "- 1" before each division. For 28, 27 %
// 26 gives B and 27 / 26 leaves 1, which gives A: "AB". For 26 the result is "Z" with nothing left
// over.
QString columnName(int col) // 1-based
{
    QString s;
    while (col > 0) {
        const int m = (col - 1) % 26;
        s.prepend(QChar(u'A' + m));
        col = (col - 1) / 26;
    }
    return s;
}

// "B12" -> column 2, row 12; 0 where a part is missing.
void cellPosition(QStringView ref, int &col, qint64 &row)
{
    col = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        // The reverse of columnName: "AB3" goes 1, then 1 * 26 + 2 = 28, and the rest of the text
        // is row 3.
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    row = ref.mid(i).toLongLong();
}

// The sheet the workbook lists first, as a path inside the package.
QString firstSheetPath(unzFile zip, const QString &path)
{
    QString rid;
    {
        QXmlStreamReader r(readEntry(zip, QStringLiteral("xl/workbook.xml"), path));
        while (!r.atEnd() && rid.isEmpty()) {
            // The id is taken from the first <sheet> that has one; it is a key into the
            // relationships and not a file name.
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("sheet"))
                rid = r.attributes().value(QLatin1String(relNs), QLatin1String("id")).toString();
        }
        if (rid.isEmpty())
            unreadable(path, QStringLiteral("the workbook lists no sheet"));
    }
    QXmlStreamReader r(readEntry(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), path));
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("Relationship")
            && r.attributes().value(QLatin1String("Id")) == rid) {
            QString target = r.attributes().value(QLatin1String("Target")).toString();
            // A leading slash counts from the package root, and zip names carry no such slash.
            // Other targets are relative to the workbook's folder, so "worksheets/sheet1.xml"
            // becomes "xl/worksheets/sheet1.xml".
            if (target.startsWith(u'/'))
                return target.mid(1);
            return QDir::cleanPath(QStringLiteral("xl/") + target);
        }
    }
    unreadable(path, QStringLiteral("the first sheet is missing"));
}

// Characters XML cannot carry are written as Excel writes them: _xHHHH_.
QString xmlSafe(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the control characters XML 1.0 allows; the others
        // would make the sheet unreadable. The escape is made upper case for its hex digits and
        // its x then put back, so 0x1b becomes "_x001B_".
        if ((u < 0x20 && u != 0x09 && u != 0x0a && u != 0x0d) || u == 0xfffe || u == 0xffff)
            out += QStringLiteral("_x%1_").arg(u, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("_X"), QLatin1String("_x"));
        else
            out += c;
    }
    return out;
}

// Boolean is ruled out whatever isNumericType says of it, as a truth value has a cell type of its
// own in writeCell.
bool numberKind(db::FieldType t)
{
    return db::isNumericType(t) && t != db::FieldType::Boolean;
}

// Tests whether a number cell can hold the text. Something like "nan" or "inf" fails, and
// writeCell then stores it as text, since a sheet has no such numbers.
bool plainNumber(QByteArrayView s)
{
    bool ok = false;
    const double d = s.toByteArray().toDouble(&ok);
    return ok && std::isfinite(d);
}

// One token of an existing row, replayed as it was read.
struct Token {
    QXmlStreamReader::TokenType type;
    QString name; // qualified
    QXmlStreamAttributes attributes;
    QXmlStreamNamespaceDeclarations namespaces;
    QString text;
};

// A cell kept until it is known whether a new value covers it: if so its style alone is used, if
// not its tokens are replayed.
struct OldCell {
    int col = 0;
    QString style; // its s attribute
    QList<Token> tokens; // the whole <c> element
};

// One row is held at a time, so memory grows with the widest row and not with the length of the
// sheet.
struct OldRow {
    qint64 number = 0;
    QXmlStreamAttributes attributes;
    QList<OldCell> cells;
};

void replay(QXmlStreamWriter &w, const QList<Token> &tokens)
{
    for (const Token &t : tokens) {
        switch (t.type) {
        case QXmlStreamReader::StartElement:
            w.writeStartElement(t.name);
            // The reader reports namespace declarations apart from the attributes, so they are
            // written back here as plain attributes; without them the prefixes used below this
            // element would be undeclared.
            for (const auto &n : t.namespaces)
                w.writeAttribute(n.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + n.prefix().toString(),
                                 n.namespaceUri().toString());
            for (const auto &a : t.attributes)
                w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            w.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            // The reader has already resolved entities such as &amp; and the writer escapes them
            // again, so the text keeps its meaning.
            w.writeCharacters(t.text);
            break;
        default:
            break;
        }
    }
}

// Takes a copy of what the reader stands on, because the reader's own views are valid only until
// it moves on.
Token tokenOf(const QXmlStreamReader &r)
{
    Token t{r.tokenType(), r.qualifiedName().toString(), {}, {}, {}};
    if (r.isStartElement()) {
        t.attributes = r.attributes();
        t.namespaces = r.namespaceDeclarations();
    } else if (r.isCharacters()) {
        t.text = r.text().toString();
    }
    return t;
}

// The token the reader stands on, written with the very names and prefixes it was read with (the
// writer's own namespace handling would invent prefixes the rows written by name do not share).
void copyToken(const QXmlStreamReader &r, QXmlStreamWriter &w)
{
    switch (r.tokenType()) {
    case QXmlStreamReader::StartDocument:
        w.writeStartDocument(r.documentVersion().isEmpty() ? QStringLiteral("1.0") : r.documentVersion().toString(),
                             r.isStandaloneDocument());
        break;
    case QXmlStreamReader::EndDocument:
        w.writeEndDocument();
        break;
    case QXmlStreamReader::StartElement:
    case QXmlStreamReader::EndElement:
    case QXmlStreamReader::Characters:
        replay(w, {tokenOf(r)});
        break;
    case QXmlStreamReader::Comment:
        w.writeComment(r.text().toString());
        break;
    case QXmlStreamReader::ProcessingInstruction:
        w.writeProcessingInstruction(r.processingInstructionTarget().toString(),
                                     r.processingInstructionData().toString());
        break;
    default:
        break;
    }
}

// Reads the rest of a <row> the reader stands on.
OldRow readRow(QXmlStreamReader &r, qint64 previous)
{
    OldRow row;
    row.attributes = r.attributes();
    const QStringView n = r.attributes().value(QLatin1String("r"));
    // The row number may be left out, and then it is one more than that of the row before;
    // `previous` is 0 at the start, so the first such row is 1.
    row.number = n.isEmpty() ? previous + 1 : n.toLongLong();
    int lastCol = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && r.name() == QLatin1String("row"))
            break;
        if (r.isStartElement() && r.name() == QLatin1String("c")) {
            OldCell cell;
            qint64 ignored = 0;
            const QStringView ref = r.attributes().value(QLatin1String("r"));
            // A cell without a reference stands right after the one before it.
            if (ref.isEmpty())
                cell.col = lastCol + 1;
            else
                cellPosition(ref, cell.col, ignored);
            lastCol = cell.col;
            cell.style = r.attributes().value(QLatin1String("s")).toString();
            // Collects tokens until the depth is back at 0. For <c><v>5</v></c> it goes 1, 2, 2,
            // 1, 0. The loop stops on the closing </c> without reading further, as the outer loop
            // does the next read and would otherwise skip a neighbouring cell.
            int depth = 0;
            do {
                if (r.isStartElement())
                    ++depth;
                else if (r.isEndElement())
                    --depth;
                if (r.isStartElement() || r.isEndElement() || r.isCharacters())
                    cell.tokens << tokenOf(r);
                if (depth == 0)
                    break;
                r.readNext();
            } while (!r.atEnd());
            row.cells << cell;
        }
    }
    return row;
}

// Merges the old sheet and the new rows in one forward pass, both being in row order. run() is
// called once; dimension(), hadDimension() and rowsWritten() have their final answers after it.
class SheetFiller
{
public:
    SheetFiller(RowSource &rows, ExportProgress *progress, qint64 limit)
        : m_rows(rows), m_progress(progress), m_limit(limit)
    {
    }

    // Copies the sheet from `r` to `w`, the rows written over it.
    void run(QXmlStreamReader &r, QXmlStreamWriter &w)
    {
        int depth = 0;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                ++depth;
                // Depth 1 is the worksheet element, so depth 2 limits the match to its direct
                // children; an element of the same name deeper down is copied as it is.
                if (depth == 2 && r.name() == QLatin1String("dimension")) {
                    r.skipCurrentElement();
                    // skipCurrentElement consumes the end tag too, so the depth is lowered by
                    // hand; otherwise later siblings would count as depth 3. The same holds after
                    // sheetData().
                    --depth;
                    w.writeEmptyElement(QStringLiteral("dimension"));
                    w.writeAttribute(QStringLiteral("ref"), QLatin1String(dimensionMark));
                    m_hadDimension = true;
                    continue;
                }
                if (depth == 2 && r.name() == QLatin1String("sheetData")) {
                    w.writeStartElement(QStringLiteral("sheetData"));
                    sheetData(r, w);
                    w.writeEndElement();
                    --depth;
                    continue;
                }
            } else if (r.isEndElement()) {
                --depth;
            }
            copyToken(r, w);
        }
        // The loop also ends on malformed XML, so the error is looked for here. fillWorkbook
        // recognises the opening words of this message and adds the file name; change both
        // together.
        if (r.hasError())
            throw db::Error(QStringLiteral("the first sheet is damaged: %1").arg(r.errorString()));
    }

    bool hadDimension() const { return m_hadDimension; }
    // With at least one row and column, so the range is valid for an empty result. Three columns
    // down to row 11 give "A1:C11".
    QString dimension() const
    {
        return QStringLiteral("A1:%1%2").arg(columnName(std::max(1, m_maxCol))).arg(std::max<qint64>(1, m_maxRow));
    }
    qint64 rowsWritten() const { return m_written; }

private:
    // Whether the new row `k` (1 the header) exists; pulls the source as needed.
    bool newRow(qint64 k)
    {
        // The header exists even when the source gives no rows, so row 1 is written without a
        // pull.
        if (k == 1)
            return true;
        // Asking again for the same `k` answers from m_have and pulls nothing, which sheetData
        // relies on. `k` must rise by one at a time, since a call pulls one row at most, and the
        // answer describes the row the source now stands on.
        if (m_pulled < k) {
            m_pulled = k;
            // Checked once for each row pulled. The flag is a mere signal that guards no other
            // data, so relaxed order is enough.
            if (m_progress && m_progress->cancelled.load(std::memory_order_relaxed))
                throw db::Error(QString::fromLatin1(cancelledText));
            // Once the source has ended, m_done keeps next() from being called again.
            m_have = !m_done && m_rows.next();
            if (!m_have)
                m_done = true;
            else if (k - 1 > m_limit) {
                // The rest is counted so that the message can name the full size of the result.
                // With the limit of 1,048,575, the first row refused is k = 1,048,577, data row
                // 1,048,576.
                qint64 total = k - 1;
                while (m_rows.next())
                    ++total;
                throw db::Error(QString::fromLatin1(sheetRowsText).arg(total));
            }
        }
        return m_have;
    }

    // With old rows 1 and 5 and two data rows, old row 1 is overwritten by the header, rows 2 and
    // 3 are put in before old row 5, newRow(4) says no, and row 5 is copied. `next` is the first
    // new row not yet written.
    void sheetData(QXmlStreamReader &r, QXmlStreamWriter &w)
    {
        qint64 next = 1;
        qint64 previous = 0;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isEndElement() && r.name() == QLatin1String("sheetData"))
                break;
            if (!r.isStartElement() || r.name() != QLatin1String("row"))
                continue;
            const OldRow old = readRow(r, previous);
            previous = old.number;
            while (next < old.number && newRow(next))
                writeRow(w, next++, nullptr);
            if (next == old.number && newRow(next)) {
                writeRow(w, next++, &old);
            } else {
                copyRow(w, old);
            }
        }
        // New rows below the last old one; a sheet with no rows at all gets everything here.
        while (newRow(next))
            writeRow(w, next++, nullptr);
    }

    // A row the new data does not reach: its cells are replayed with values, formulas and styles,
    // and it still counts towards the used range.
    void copyRow(QXmlStreamWriter &w, const OldRow &old)
    {
        w.writeStartElement(QStringLiteral("row"));
        if (!old.attributes.hasAttribute(QLatin1String("r"))) // rows written before it may move the count
            w.writeAttribute(QStringLiteral("r"), QString::number(old.number));
        for (const auto &a : old.attributes)
            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        for (const OldCell &c : old.cells) {
            replay(w, c.tokens);
            m_maxCol = std::max(m_maxCol, c.col);
        }
        w.writeEndElement();
        m_maxRow = std::max(m_maxRow, old.number);
    }

    // Writes new row `k`, over `old` if that is given. newRow(k) must have just returned true,
    // since the values come from the source's current row.
    void writeRow(QXmlStreamWriter &w, qint64 k, const OldRow *old)
    {
        const int fields = int(m_rows.columns().size());
        w.writeStartElement(QStringLiteral("row"));
        if (old) {
            if (!old->attributes.hasAttribute(QLatin1String("r")))
                w.writeAttribute(QStringLiteral("r"), QString::number(k));
            // The spans attribute is an optional hint about the columns used and would be wrong
            // once the block is wider; height, style and other attributes stay.
            for (const auto &a : old->attributes)
                if (a.qualifiedName() != QLatin1String("spans")) // the columns change
                    w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        } else {
            w.writeAttribute(QStringLiteral("r"), QString::number(k));
        }
        qsizetype o = 0;
        const auto oldCells = old ? old->cells : QList<OldCell>();
        for (int col = 1; col <= fields; ++col) {
            while (o < oldCells.size() && oldCells[o].col < col) // cells of the row left of the block
                replay(w, oldCells[o++].tokens);
            QString style;
            // The old cell gives its style and is passed over, so its value or formula does not
            // reach the output.
            if (o < oldCells.size() && oldCells[o].col == col)
                style = oldCells[o++].style;
            writeCell(w, k, col, style);
        }
        // Cells right of the block survive. With three fields and old cells in A, B and E, A and B
        // lend their styles, C has none, and E is replayed.
        for (; o < oldCells.size(); ++o) {
            replay(w, oldCells[o].tokens);
            m_maxCol = std::max(m_maxCol, oldCells[o].col);
        }
        w.writeEndElement();
        m_maxRow = std::max(m_maxRow, k);
        m_maxCol = std::max(m_maxCol, fields);
        // The header is not a data row, so k = 2 reports one row.
        if (k > 1) {
            m_written = k - 1;
            if (m_progress)
                m_progress->rows.store(m_written, std::memory_order_relaxed);
        }
    }

    // Chooses the cell form by what the value is, in this order: header, null, binary, truth
    // value, number, text. The order matters, as a null has no value to test and binary data must
    // not be read as text.
    void writeCell(QXmlStreamWriter &w, qint64 k, int col, const QString &style)
    {
        const QString ref = columnName(col) + QString::number(k);
        // Opens the <c> element and leaves it open; whoever calls it adds the value and closes it.
        auto start = [&](const char *type) {
            w.writeStartElement(QStringLiteral("c"));
            w.writeAttribute(QStringLiteral("r"), ref);
            if (!style.isEmpty())
                w.writeAttribute(QStringLiteral("s"), style);
            if (type)
                w.writeAttribute(QStringLiteral("t"), QLatin1String(type));
        };
        // Text is stored in the cell itself, so the workbook's shared strings and the indexes
        // other cells hold into them stay untouched.
        auto inlineText = [&](const QString &text) {
            start("inlineStr");
            w.writeStartElement(QStringLiteral("is"));
            w.writeStartElement(QStringLiteral("t"));
            // Without this, spaces at either end of the text may be dropped on loading.
            w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            // The text is cut before it is escaped, so an escaped character counts as one and no
            // escape is split.
            w.writeCharacters(xmlSafe(QStringView(text).left(maxText)));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
        };
        if (k == 1) {
            inlineText(m_rows.columns()[col - 1].name);
            return;
        }
        const Cell &c = m_rows.cell(col - 1);
        const db::FieldType type = m_rows.columns()[col - 1].kind.type;
        // Without a style a null leaves no cell at all, which keeps the file small.
        if (c.null) {
            if (!style.isEmpty()) { // the cell keeps its format, without a value
                start(nullptr);
                w.writeEndElement();
            }
            return;
        }
        if (c.binary) {
            inlineText(QStringLiteral("0x") + QString::fromLatin1(c.view().toByteArray().toHex()));
            return;
        }
        if (type == db::FieldType::Boolean) {
            start("b");
            w.writeTextElement(QStringLiteral("v"), c.view() == "True" ? QStringLiteral("1") : QStringLiteral("0"));
            w.writeEndElement();
            return;
        }
        if (numberKind(type) && plainNumber(c.view())) {
            start(nullptr);
            // The digits go in as the source gave them; the conversion to double in plainNumber is
            // a test and its result is not written.
            w.writeTextElement(QStringLiteral("v"), QString::fromLatin1(c.view()));
            w.writeEndElement();
            return;
        }
        inlineText(QString::fromUtf8(c.view()));
    }

    RowSource &m_rows;
    ExportProgress *m_progress;
    qint64 m_limit;
    // Starts at 1 because the header row needs no pull; the first pull is for row 2.
    qint64 m_pulled = 1;
    bool m_have = false;
    bool m_done = false;
    bool m_hadDimension = false;
    qint64 m_maxRow = 0;
    int m_maxCol = 0;
    qint64 m_written = 0;
};

// Drops the self-closing elements that mention calcChain. The part itself is left out of the copy,
// and a content type or relationship that still named it would point to nothing.
QByteArray withoutCalcChain(QByteArray xml, const char *element)
{
    const QRegularExpression re(QStringLiteral("<%1\\b[^>]*calcChain[^>]*/>").arg(QLatin1String(element)));
    return QString::fromUtf8(xml).remove(re).toUtf8();
}

// The workbook recalculates on opening: its formulas may read the cells written.
QByteArray calculateOnLoad(const QByteArray &xml)
{
    QString s = QString::fromUtf8(xml);
    static const QRegularExpression calcPr(QStringLiteral("<calcPr\\b([^>]*?)(/?)>"));
    const auto m = calcPr.match(s);
    if (m.hasMatch()) {
        QString attrs = m.captured(1);
        static const QRegularExpression full(QStringLiteral("\\sfullCalcOnLoad=\"[^\"]*\""));
        // An old setting is removed first, since an attribute given twice is not well-formed XML.
        // <calcPr calcId="5"/> becomes <calcPr calcId="5" fullCalcOnLoad="1"/>, the second group
        // keeping the slash.
        attrs.remove(full);
        s.replace(m.capturedStart(), m.capturedLength(),
                  QStringLiteral("<calcPr%1 fullCalcOnLoad=\"1\"%2>").arg(attrs, m.captured(2)));
        return s.toUtf8();
    }
    // Without a calcPr one is put in after the defined names, or after the sheets when there are
    // none; the order of elements in a workbook is fixed, so the later place is tried first.
    for (const char *after : {"</definedNames>", "</sheets>"}) {
        const qsizetype at = s.indexOf(QLatin1String(after));
        if (at >= 0) {
            s.insert(at + qstrlen(after), QStringLiteral("<calcPr fullCalcOnLoad=\"1\"/>"));
            break;
        }
    }
    return s.toUtf8();
}

} // namespace

QString filledCopyName(const QString &templatePath)
{
    const QFileInfo fi(templatePath);
    // The ending follows the template because the macro parts are copied along, and Excel refuses
    // a macro workbook named .xlsx. "report.v2.xlsm" gives "report.v2 (filled).xlsm".
    const QString ext = fi.suffix().compare(QLatin1String("xlsm"), Qt::CaseInsensitive) == 0 ? QStringLiteral("xlsm")
                                                                                             : QStringLiteral("xlsx");
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(" (filled).") + ext);
}

void checkTemplate(const QString &templatePath)
{
    if (!QFileInfo(templatePath).isFile())
        throw db::Error(QString::fromLatin1(templateMissingText));
    const QString ext = QFileInfo(templatePath).suffix().toLower();
    if (ext != QLatin1String("xlsx") && ext != QLatin1String("xlsm"))
        throw db::Error(QString::fromLatin1(templateKindText));
}

qint64 fillWorkbook(const QString &templatePath, const QString &outPath, RowSource &rows, ExportProgress *progress,
                    qint64 rowLimit)
{
    checkTemplate(templatePath);
    Unzip in;
    in.zip = unzOpen64(QFile::encodeName(templatePath).constData());
    if (!in.zip)
        unreadable(templatePath, QStringLiteral("it is not an Excel workbook"));
    const QString sheet = firstSheetPath(in.zip, templatePath);

    // The sheet goes through a scratch file beside the target: its size has no bound.
    QTemporaryFile scratch(QFileInfo(outPath).absolutePath() + QStringLiteral("/.sheet-XXXXXX"));
    if (!scratch.open())
        throw db::Error(QStringLiteral("Cannot write %1: %2").arg(outPath, scratch.errorString()));
    SheetFiller filler(rows, progress, rowLimit);
    {
        if (unzLocateFile(in.zip, sheet.toUtf8().constData(), 2) != UNZ_OK)
            unreadable(templatePath, QStringLiteral("it has no %1").arg(sheet));
        ZipEntry f(in.zip);
        if (!f.openEntry())
            unreadable(templatePath, QStringLiteral("%1 cannot be read").arg(sheet));
        // The reader pulls straight from the zip entry and the writer goes to disk, so the sheet
        // is not held in memory whole.
        QXmlStreamReader r(&f);
        QXmlStreamWriter w(&scratch);
        try {
            filler.run(r, w);
        } catch (const db::Error &e) {
            // A cancelled run and errors from the row source pass through as they are; the
            // filler's own complaint about bad XML gets the template's path.
            if (progress && progress->cancelled)
                throw;
            if (e.message().startsWith(QLatin1String("the first sheet")))
                unreadable(templatePath, e.message());
            throw;
        }
        f.close();
        if (f.failed())
            unreadable(templatePath, QStringLiteral("%1 is damaged").arg(sheet));
        // The XML writer does not throw when its device fails, so a full disk is looked for here,
        // before the scratch data is used.
        if (scratch.error() != QFileDevice::NoError)
            throw db::Error(QStringLiteral("Cannot write %1: %2").arg(outPath, scratch.errorString()));
    }

    // Created after the sheet has been filled, so a damaged sheet, a cancelled run or too many
    // rows leave no output file behind.
    ZipOut out(outPath);
    for (const QString &name : entryNames(in.zip)) {
        // The calculation chain lists the cells with formulas, some of which may now be
        // overwritten. Excel builds it anew when it is absent.
        if (name == QLatin1String("xl/calcChain.xml"))
            continue;
        if (name == sheet) {
            // The threshold lies a little under 4 GiB, the most a 32-bit size can state. The
            // uncompressed size is known here thanks to the scratch file.
            out.begin(name, scratch.size() > 0xffff0000LL);
            scratch.seek(0);
            const QByteArray mark = QByteArrayLiteral("ref=\"") + dimensionMark + '"';
            const QByteArray real = QByteArrayLiteral("ref=\"") + filler.dimension().toLatin1() + '"';
            bool marked = !filler.hadDimension();
            while (!scratch.atEnd()) {
                QByteArray chunk = scratch.read(1 << 20);
                if (!marked) {
                    // the mark stands near the start; the real range is never longer
                    const qsizetype at = chunk.indexOf(mark);
                    if (at >= 0) {
                        // The spaces fall after the closing quote, inside the tag, where XML
                        // allows them. "A1:C11" is seven characters shorter than the mark, so
                        // seven spaces follow it. Once replaced, later chunks are not searched, so
                        // cell text that looks like the mark stays.
                        chunk.replace(at, mark.size(), real + QByteArray(mark.size() - real.size(), ' '));
                        marked = true;
                    }
                }
                out.write(chunk);
            }
            out.end();
            continue;
        }
        QByteArray data = readEntry(in.zip, name, templatePath);
        if (name == QLatin1String("[Content_Types].xml"))
            data = withoutCalcChain(data, "Override");
        else if (name == QLatin1String("xl/_rels/workbook.xml.rels"))
            data = withoutCalcChain(data, "Relationship");
        else if (name == QLatin1String("xl/workbook.xml"))
            data = calculateOnLoad(data);
        out.begin(name, false);
        out.write(data);
        out.end();
    }
    // Called before the count is returned, so a caller that gets a number has a complete archive.
    out.finish();
    return filler.rowsWritten();
}

} // namespace transfer
