// The first sheet of an .xlsx workbook, streamed: shared strings are held in memory, the sheet's
// XML is read row by row through minizip (the one libxlsxwriter links). Strings come shared, inline
// or as a formula's text; numbers as written; formulas by their cached value; booleans as
// True/False; dates (by the cell's number format, in the workbook's 1900 or 1904 system) as ISO
// text; error cells as empty texts, counted. The parts are found through the package's
// relationships, so neither a shared-strings part nor a styles part has to exist.

#include "transfer/import_source.h"
#include "transfer/zip_entry.h"

#include "db/error.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <minizip/unzip.h>

#include <cmath>
#include <memory>

namespace transfer {

namespace {

constexpr int maxColumns = 16384;   // XFD
constexpr qint64 maxRows = 1048576; // what a sheet can hold

// Bits that can be combined: a format with both date and time is 3. Zero means a plain number.
enum Kind : char { Date = 1, Time = 2, Elapsed = 4 };

// The column of a reference ("B7" gives 1), or -1 when it names none.
int columnOf(QStringView ref)
{
    // "AA7" goes 1, then 1 * 26 + 1 = 27, and gives 26. The result counts from 0, so "XFD" gives
    // 16383.
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size(); ++i) {
        const char16_t c = ref[i].unicode();
        int d;
        if (c >= u'A' && c <= u'Z')
            d = c - u'A' + 1;
        else if (c >= u'a' && c <= u'z')
            d = c - u'a' + 1;
        else
            break;
        col = col * 26 + d;
        // Tested inside the loop, so a long run of letters ends here before `col` can overflow.
        if (col > maxColumns)
            return -1;
    }
    return i == 0 ? -1 : col - 1;
}

// Characters a writer could not put into XML raw come as _xHHHH_ (ECMA-376 ST_Xstring); "_x005F_"
// is a literal underscore.
QString unescaped(const QString &s)
{
    // Most texts hold no escape and are returned without a copy being built.
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        // An escape is seven characters, so the last one, at i + 6, must still lie inside the
        // text. "_x000D_" becomes a carriage return.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const ushort code = QStringView(s).mid(i + 2, 4).toUShort(&ok, 16);
            // Half of a surrogate pair counts only with its other half next to it.
            if (ok && QChar::isSurrogate(code)) {
                bool low = false;
                const qsizetype j = i + 7;
                // Two escapes side by side form one character beyond the basic plane:
                // "_xD83D__xDE00_" gives both halves at once and moves on by 14.
                if (QChar::isHighSurrogate(code) && j + 6 < s.size() && s[j] == u'_' && s[j + 1] == u'x'
                    && s[j + 6] == u'_')
                    low = QChar::isLowSurrogate(QStringView(s).mid(j + 2, 4).toUShort(&ok, 16)) && ok;
                if (low) {
                    out += QChar(code);
                    out += QChar(QStringView(s).mid(j + 2, 4).toUShort(nullptr, 16));
                    i = j + 7;
                    continue;
                }
                // A lone half would not survive the conversion to UTF-8, so its escape stays in
                // the text as written.
                ok = false;
            }
            if (ok) {
                out += QChar(code);
                // Reading goes on after the escape and what it produced is not looked at again.
                // "_x005F_x000D_" therefore gives the literal text "_x000D_" and no carriage
                // return.
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Whether a number format (built-in id or custom code) shows a date, a time or elapsed time.
char formatKind(int id, const QString &code)
{
    // Built-in ids have no code in the file, so they are known by number; the ranges from 27 and
    // from 50 are date formats of East Asian editions.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return Date;
    if (id == 22)
        return Date | Time;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47)
        return Time;
    if (id == 46)
        return Elapsed;
    // An id with neither a known meaning nor a code shows a plain number.
    if (code.isEmpty())
        return 0;
    // Letters outside quotes, brackets ([Red], [$-409]) and escapes decide.
    char kind = 0;
    // An "m" may be a month or minutes, so it is only noted here and settled after the scan, when
    // it is known whether hours or seconds appear.
    bool m = false, quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // These take the next character as literal, as a fill or as a width, so it is skipped:
            // the "d" in "\d" is no day.
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i);
            if (close < 0)
                break;
            const QString inside = code.mid(i + 1, close - i - 1).toLower();
            // One letter repeated, as in [h] or [mm], means elapsed time. [Red] fails the test, as
            // "r" occurs once among three letters.
            if (!inside.isEmpty() && (inside.count(inside[0]) == inside.size())
                && (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's'))
                kind |= Elapsed;
            i = close;
        } else if (c == u'd' || c == u'y') {
            kind |= Date;
        } else if (c == u'h' || c == u's') {
            kind |= Time;
        } else if (c == u'm') {
            m = true;
        } else if (c == u'a' && code.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            kind |= Time;
            // With the loop's own step this passes all five characters, so the m of "am/pm" is not
            // noted as a month.
            i += 4;
        } else if (c == u';') {
            break; // the positive section decides
        }
    }
    // Elapsed time stands alone, even where the same format also shows minutes and seconds,
    // because the days are then counted into the hours.
    if (kind & Elapsed)
        return Elapsed;
    // "mmm" alone is a date, "mm:ss" a time, and "yyyy-mm-dd hh:mm" has both bits from its other
    // letters.
    if (m && !(kind & Time))
        kind |= Date;
    return kind;
}

// A serial day number as ISO text: "yyyy-MM-dd", "hh:mm:ss", both, or elapsed "h:mm:ss"; a part of
// a second is kept to the millisecond, as far as Excel keeps one (a serial's 15 digits hold no
// more). Empty when the number is no date Excel would show.
QByteArray serialText(double serial, bool date1904, char kind)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0) // up to 9999-12-31
        return {};
    double days = std::floor(serial);
    // The fraction of the day is rounded to whole milliseconds, which hides the tiny errors of
    // binary fractions: 0.5 gives 43,200,000, shown as 12:00:00.
    qint64 millis = std::llround((serial - days) * 86400e3);
    // Rounding can reach a full day, as with 0.999999999999; it is carried over, so "24:00:00"
    // does not appear.
    if (millis >= 86400000) {
        days += 1;
        millis -= 86400000;
    }
    const qint64 seconds = millis / 1000;
    QByteArray fraction;
    if (const qint64 part = millis % 1000)
        fraction = '.' + QByteArray::number(part).rightJustified(3, '0'); // as the drivers give "zzz"
    auto two = [](qint64 n) { return QByteArray::number(n).rightJustified(2, '0'); };
    // Whole days become hours: 1.5 gives 24 + 12, so "36:00:00". Padding sets a least width and
    // does not cut longer numbers.
    if (kind & Elapsed)
        return two(qint64(days) * 24 + seconds / 3600) + ':' + two(seconds / 60 % 60) + ':'
             + two(seconds % 60) + fraction;
    const QByteArray time =
        two(seconds / 3600) + ':' + two(seconds / 60 % 60) + ':' + two(seconds % 60) + fraction;
    // What the format hides is still the value: a time format's whole days, a date format's time.
    if (!(kind & Date) && days == 0)
        return time;
    QDate base;
    if (date1904)
        base = QDate(1904, 1, 1);
    else if (days < 60)
        base = QDate(1899, 12, 31); // before Excel's phantom 29 February 1900
    else
        base = QDate(1899, 12, 30);
    const QByteArray date = base.addDays(qint64(days)).toString(Qt::ISODate).toLatin1();
    // 45000 in a date format gives "2023-03-15", and 45000.5 in the same format gives "2023-03-15
    // 12:00:00".
    return (kind & Time) || millis != 0 || !(kind & Date) ? date + ' ' + time : date;
}

// Streams one sheet as numbered records. The constructor loads styles and shared strings and
// leaves the sheet's entry open; each read() then moves the XML forward to one row's end, or
// counts off a row that the sheet leaves out.
class XlsxReader : public RecordReader
{
public:
    explicit XlsxReader(const QString &path) : m_path(path)
    {
        m_zip = unzOpen64(QFile::encodeName(path).constData());
        if (!m_zip)
            fail(QStringLiteral("not a readable workbook"));
        // A constructor that throws gets no destructor call, so the archive is closed here. The
        // sheet's entry goes first, because it reads from that archive.
        try {
            openSheet();
        } catch (...) {
            m_sheet.reset();
            unzClose(m_zip);
            throw;
        }
    }
    ~XlsxReader() override
    {
        // Same order as in the constructor's cleanup: the entry has to be gone before its archive
        // is closed.
        m_sheet.reset();
        if (m_zip)
            unzClose(m_zip);
    }

    qint64 recordNumber() const override { return m_number; }
    qint64 errorCells() const override { return m_errors; }

    // Returns one record per row number, with no gaps. With rows 1 and 4 in the file, meeting row
    // 4 returns an empty row 2, the next call an empty row 3, and the call after that the cells of
    // row 4.
    bool read(Record &rec) override
    {
        rec.clear();
        // A row left out of the sheet is an empty row.
        if (m_pendingRow && m_number + 1 < m_pendingNumber) {
            ++m_number;
            return true;
        }
        // The XML still stands on the start of the row found earlier, so its cells can be read
        // now; nothing may move the XML while a row is pending.
        if (m_pendingRow) {
            m_pendingRow = false;
            ++m_number;
            readRow(rec);
            return true;
        }
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement() && m_xml.name() == u"row") {
                const QStringView r = m_xml.attributes().value(QLatin1String("r"));
                // A row without a number follows directly on the one before.
                qint64 n = m_number + 1;
                if (!r.isEmpty()) {
                    bool ok = false;
                    n = r.toLongLong(&ok);
                    // The bound also limits how many empty records a single large row number can
                    // cause.
                    if (!ok || n < 1 || n > maxRows)
                        fail(QStringLiteral("row number \"%1\" is out of range").arg(r));
                    // Numbers must rise, since records already returned cannot be taken back and
                    // recordNumber() would repeat.
                    if (n <= m_number)
                        fail(QStringLiteral("row %1 comes after row %2").arg(n).arg(m_number));
                }
                if (n > m_number + 1) {
                    m_pendingRow = true;
                    m_pendingNumber = n;
                    ++m_number;
                    return true;
                }
                m_number = n;
                readRow(rec);
                return true;
            }
        }
        // Malformed XML and a sheet that simply stops get different messages. A failed entry also
        // counts as ending early, so a read error is not taken for the end of the data.
        if (m_xml.hasError() && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            fail(QStringLiteral("%1: %2").arg(m_sheetName, m_xml.errorString()));
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || m_sheet->failed())
            fail(QStringLiteral("the sheet ends early"));
        return false;
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw db::Error(QString::fromLatin1(cannotReadText).arg(m_path, why));
    }

    // A part of the package, whole; empty when it is missing and not required.
    QByteArray entry(const QString &name, bool required)
    {
        // Looks names up without regard to case. An empty name counts as missing.
        if (name.isEmpty() || unzLocateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK) {
            if (required)
                fail(QStringLiteral("%1 is missing").arg(name));
            return {};
        }
        ZipEntry f(m_zip);
        if (!f.openEntry())
            fail(QStringLiteral("cannot open %1").arg(name));
        QByteArray data = f.readAll();
        f.close();
        if (f.failed())
            fail(QStringLiteral("%1 is damaged").arg(name));
        return data;
    }

    // Reads a whole XML part with `step` called at each start element; a part that is not
    // well-formed is an error naming it.
    template <typename Step>
    void parse(const QString &name, const QByteArray &data, Step step)
    {
        // Empty data stands for an optional part that is absent, so `step` is not called and no
        // error is raised.
        if (data.isEmpty())
            return;
        QXmlStreamReader x(data);
        while (!x.atEnd()) {
            x.readNext();
            // `step` is called at end elements as well, so it has to test which kind it was given.
            if (x.isStartElement() || x.isEndElement())
                step(x);
        }
        if (x.hasError())
            fail(QStringLiteral("%1: %2").arg(name, x.errorString()));
    }

    // The id is what other parts refer to, the type is a URI that tells what the target is for,
    // and the target is a path in the archive.
    struct Relation {
        QString id, type, target;
    };

    // The relationships of a part, their targets as paths inside the package.
    QList<Relation> relations(const QString &part)
    {
        // For "xl/workbook.xml" the file is "xl/_rels/workbook.xml.rels". An empty part stands for
        // the package itself: lastIndexOf gives -1, the folder is empty, and the file is
        // "_rels/.rels".
        const qsizetype slash = part.lastIndexOf(u'/');
        const QString folder = part.left(slash + 1);
        const QString file = folder + "_rels/" + part.mid(slash + 1) + ".rels";
        QList<Relation> out;
        parse(file, entry(file, false), [&](QXmlStreamReader &x) {
            if (!x.isStartElement() || x.name() != u"Relationship")
                return;
            const QXmlStreamAttributes a = x.attributes();
            // An external target is an address outside the package, which cannot be looked up as
            // an entry.
            if (a.value(QLatin1String("TargetMode")) == u"External")
                return;
            QString target = a.value(QLatin1String("Target")).toString();
            target = target.startsWith(u'/') ? target.mid(1) : QDir::cleanPath(folder + target);
            out.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                        target});
        });
        return out;
    }

    // Types are compared by their ending, because the strict and the transitional form of the
    // format put different namespaces before the same last word.
    static QString targetOf(const QList<Relation> &rels, QStringView typeEnd, const QString &fallback)
    {
        for (const Relation &r : rels)
            if (r.type.endsWith(typeEnd))
                return r.target;
        return fallback;
    }

    // Styles and shared strings are read first, because the cells refer to them and because
    // minizip reads one entry at a time per archive handle, which the sheet then keeps occupied.
    void openSheet()
    {
        const QString workbook =
            targetOf(relations(QString()), u"/officeDocument", QStringLiteral("xl/workbook.xml"));
        QString rid, sheetName;
        parse(workbook, entry(workbook, true), [&](QXmlStreamReader &x) {
            if (!x.isStartElement())
                return;
            if (x.name() == u"workbookPr") {
                const QStringView v = x.attributes().value(QLatin1String("date1904"));
                m_date1904 = v == u"1" || v == u"true";
            } else if (x.name() == u"sheet" && rid.isEmpty()) {
                // Compared by local name, so the prefix and the namespace do not matter; sheetId
                // is a different name and does not match.
                for (const QXmlStreamAttribute &a : x.attributes())
                    if (a.name() == u"id")
                        rid = a.value().toString();
                sheetName = x.attributes().value(QLatin1String("name")).toString();
            }
        });
        const qsizetype slash = workbook.lastIndexOf(u'/');
        const QString folder = workbook.left(slash + 1);
        const QList<Relation> rels = relations(workbook);
        // Used when the sheet's id is missing or matches no relationship.
        QString sheet = folder + "worksheets/sheet1.xml";
        for (const Relation &r : rels)
            if (!rid.isEmpty() && r.id == rid)
                sheet = r.target;
        readStyles(targetOf(rels, u"/styles", folder + "styles.xml"));
        readSharedStrings(targetOf(rels, u"/sharedStrings", folder + "sharedStrings.xml"));
        // Makes the sheet the archive's current entry, which openEntry() then opens. It has to
        // come after the other parts are read, as each of those lookups moves the current entry.
        if (unzLocateFile(m_zip, sheet.toUtf8().constData(), 2) != UNZ_OK)
            fail(QStringLiteral("the workbook has no sheet %1")
                     .arg(sheetName.isEmpty() ? sheet : sheetName));
        m_sheetName = sheet;
        m_sheet = std::make_unique<ZipEntry>(m_zip);
        if (!m_sheet->openEntry())
            fail(QStringLiteral("cannot open %1").arg(sheet));
        m_xml.setDevice(m_sheet.get());
    }

    // Builds the table that turns a cell's s attribute into a format kind. The number formats come
    // before the cell styles in this part, so `codes` is filled by the time the first xf asks for
    // one.
    void readStyles(const QString &name)
    {
        QHash<int, QString> codes;
        // cellStyleXfs holds xf elements too; counting those would shift the positions that cells
        // refer to.
        bool inXfs = false;
        parse(name, entry(name, false), [&](QXmlStreamReader &x) {
            if (x.isEndElement()) {
                if (x.name() == u"cellXfs")
                    inXfs = false;
                return;
            }
            const QXmlStreamAttributes a = x.attributes();
            if (x.name() == u"numFmt")
                codes.insert(a.value(QLatin1String("numFmtId")).toInt(),
                             a.value(QLatin1String("formatCode")).toString());
            else if (x.name() == u"cellXfs")
                inXfs = true;
            else if (inXfs && x.name() == u"xf") {
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                m_xfKinds.push_back(formatKind(id, codes.value(id)));
            }
        });
    }

    void readSharedStrings(const QString &name)
    {
        QString current;
        // Phonetic guides (rPh) hold t elements of their own, which give the reading of the text
        // and are no part of it.
        int phonetic = 0;
        bool inText = false;
        const QByteArray data = entry(name, false);
        if (data.isEmpty())
            return;
        QXmlStreamReader x(data);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == u"si")
                    current.clear();
                else if (x.name() == u"rPh")
                    ++phonetic;
                else if (x.name() == u"t" && !phonetic)
                    inText = true;
            } else if (x.isCharacters() && inText) {
                // Adds up over the runs of a formatted string: runs "Ab" and "c" in one si give
                // "Abc".
                current += x.text();
            } else if (x.isEndElement()) {
                if (x.name() == u"si")
                    m_shared.push_back(unescaped(current).toUtf8());
                else if (x.name() == u"rPh")
                    --phonetic;
                else if (x.name() == u"t")
                    inText = false;
            }
        }
        if (x.hasError())
            fail(QStringLiteral("%1: %2").arg(name, x.errorString()));
    }

    // The text of the current element and all it holds, phonetic runs left out.
    QString runsText()
    {
        QString text;
        // Returns false at the end of the element it was called on, so the call for an inner run
        // hands back to the outer one at the right place.
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"t")
                text += m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (m_xml.name() == u"r")
                text += runsText();
            else
                m_xml.skipCurrentElement();
        }
        return text;
    }

    // Expects the XML on the row's start element and leaves it at the row's end. m_number must
    // already be this row's number, because the messages use it.
    void readRow(Record &rec)
    {
        int next = 0;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"c") {
                m_xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = m_xml.attributes();
            const QStringView ref = a.value(QLatin1String("r"));
            const int col = ref.isEmpty() ? next : columnOf(ref);
            if (col < 0 || col >= maxColumns)
                fail(QStringLiteral("row %1: the cell reference \"%2\" is out of range")
                         .arg(m_number)
                         .arg(ref));
            // The record's count is one past the last column filled, so a smaller column is out of
            // order or given twice: after C the count is 3, and B, column 1, is refused.
            if (col < rec.count())
                fail(QStringLiteral("row %1: the cell %2 comes after a cell to its right")
                         .arg(m_number)
                         .arg(ref));
            next = col + 1;
            const QStringView type = a.value(QLatin1String("t"));
            const int style = a.value(QLatin1String("s")).toInt();
            QString v, inlineText;
            bool hasValue = false, formula = false;
            while (m_xml.readNextStartElement()) {
                if (m_xml.name() == u"v") {
                    v = m_xml.readElementText();
                    hasValue = true;
                } else if (m_xml.name() == u"is") {
                    inlineText = runsText();
                    hasValue = true;
                } else {
                    formula = formula || m_xml.name() == u"f";
                    m_xml.skipCurrentElement();
                }
            }
            // Leaves with the cell half read; the check after the loop reports the error.
            if (m_xml.hasError())
                break;
            // A formula saved without its result (openpyxl writes them so) has no value to give.
            if (formula && (!hasValue || (v.isEmpty() && type != u"str" && type != u"inlineStr")))
                fail(QStringLiteral("the formula in %1 has no saved value (open and save the workbook in a "
                                    "spreadsheet program first)")
                         .arg(cellName(col)));
            QByteArray value;
            if (!hasValue) {
                // a cell with a style and nothing in it
            } else if (type == u"s") {
                bool ok = false;
                // Parsed as a 64-bit number and checked against both ends before it is used as an
                // index.
                const qint64 i = v.toLongLong(&ok);
                if (!ok || i < 0 || i >= qint64(m_shared.size()))
                    fail(QStringLiteral("%1 names the shared string \"%2\", and there are %3")
                             .arg(cellName(col), v)
                             .arg(m_shared.size()));
                value = m_shared[size_t(i)];
            } else if (type == u"inlineStr") {
                // The null string tells that no text came from an is element, and then the v
                // element is used.
                value = unescaped(inlineText.isNull() ? v : inlineText).toUtf8();
            } else if (type == u"e") {
                // The value stays empty, so the column is still filled and the cells after it keep
                // their places.
                ++m_errors;
            } else if (type == u"b") {
                value = v == u"1" || v == u"true"    ? QByteArray("True")
                      : v == u"0" || v == u"false" ? QByteArray("False")
                                                   : v.toUtf8();
            } else if (type == u"str") {
                value = unescaped(v).toUtf8();
            } else if (type == u"d") {
                value = v.toUtf8();
            } else {
                // The text is kept as written, so a plain number does not change its digits by a
                // trip through double; the conversion below serves dates.
                value = v.toUtf8();
                // A style number outside the table counts as a plain number.
                const char kind = style >= 0 && style < int(m_xfKinds.size()) ? m_xfKinds[size_t(style)] : 0;
                bool ok = false;
                const double serial = v.toDouble(&ok);
                if (kind && ok) {
                    const QByteArray date = serialText(serial, m_date1904, kind);
                    // A serial that serialText refuses, such as a negative one, stays the number
                    // it was.
                    if (!date.isEmpty())
                        value = date;
                }
            }
            // Cells the sheet leaves out become empty fields. With B and D present, A and C are
            // added, so a field's position is its column.
            while (rec.count() < col)
                rec.add("", 0);
            rec.add(value.constData(), value.size());
        }
        // Also catches errors met between cells, where readNextStartElement merely returns false
        // as it does at the row's end.
        if (m_xml.hasError())
            fail(m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                     ? QStringLiteral("the sheet ends early")
                     : QStringLiteral("%1: %2").arg(m_sheetName, m_xml.errorString()));
    }

    QString cellName(int col) const
    {
        QString letters;
        // `col` counts from 0 and letters from 1, hence the + 1: column 27 in row 5 is "AB5".
        for (int c = col + 1; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(m_number);
    }

    QString m_path;
    unzFile m_zip = nullptr;
    // The sheet's path inside the package, used in XML error messages, and not the name shown on
    // its tab.
    QString m_sheetName;
    std::unique_ptr<ZipEntry> m_sheet;
    QXmlStreamReader m_xml;
    // Already unescaped and in UTF-8; the position is the index that cells give.
    std::vector<QByteArray> m_shared;
    std::vector<char> m_xfKinds; // per cell style: Kind bits
    bool m_date1904 = false;
    // The number of the record returned last, 0 before the first.
    qint64 m_number = 0;
    qint64 m_errors = 0;
    bool m_pendingRow = false;
    // Has a meaning only while m_pendingRow is set.
    qint64 m_pendingNumber = 0;
};

} // namespace

// Opening does the work on the workbook, its styles and its strings, so a file that is no workbook
// throws db::Error here; faults in the rows show up later in read().
std::unique_ptr<RecordReader> openXlsxReader(const QString &path)
{
    return std::make_unique<XlsxReader>(path);
}

} // namespace transfer
