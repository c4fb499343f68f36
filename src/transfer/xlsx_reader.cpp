// The first sheet of an .xlsx workbook, streamed: shared strings are held in memory, the sheet's
// XML is read row by row through minizip (the one libxlsxwriter links). Numbers come as written, formulas by their cached value, dates (by the
// cell's number format) as ISO text, error cells as empty texts and counted.

#include "transfer/import_source.h"
#include "transfer/zip_entry.h"

#include "db/error.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <minizip/unzip.h>

#include <memory>

namespace transfer {

namespace {

int columnOf(QStringView ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (c >= u'A' && c <= u'Z')
            col = col * 26 + (c.unicode() - 'A' + 1);
        else if (c >= u'a' && c <= u'z')
            col = col * 26 + (c.unicode() - 'a' + 1);
        else
            break;
    }
    return col - 1;
}

class XlsxReader : public RecordReader
{
public:
    explicit XlsxReader(const QString &path) : m_path(path)
    {
        m_zip = unzOpen64(QFile::encodeName(path).constData());
        if (!m_zip)
            fail(QStringLiteral("not a readable workbook"));
        try {
            openSheet();
        } catch (...) {
            m_sheet.reset();
            unzClose(m_zip);
            throw;
        }
    }
    void openSheet()
    {
        const QString sheet = firstSheetPath();
        readStyles();
        readSharedStrings();
        if (unzLocateFile(m_zip, sheet.toUtf8().constData(), 2) != UNZ_OK)
            fail(QStringLiteral("the workbook has no sheet %1").arg(sheet));
        m_sheet = std::make_unique<ZipEntry>(m_zip);
        if (!m_sheet->openEntry())
            fail(QStringLiteral("cannot open %1").arg(sheet));
        m_xml.setDevice(m_sheet.get());
    }
    ~XlsxReader() override
    {
        m_sheet.reset();
        if (m_zip)
            unzClose(m_zip);
    }

    qint64 recordNumber() const override { return m_number; }
    qint64 errorCells() const override { return m_errors; }

    bool read(Record &rec) override
    {
        rec.clear();
        // A row left out of the sheet is an empty row.
        if (m_pendingRow && m_number + 1 < m_pendingNumber) {
            ++m_number;
            return true;
        }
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
                const qint64 n = r.isEmpty() ? m_number + 1 : r.toLongLong();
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
        if (m_xml.hasError() && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            fail(m_xml.errorString());
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || m_sheet->failed())
            fail(QStringLiteral("the sheet ends early"));
        return false;
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw db::Error(QString::fromLatin1(cannotReadText).arg(m_path, why));
    }

    QByteArray entry(const QString &name, bool required)
    {
        if (unzLocateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK) {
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

    QString firstSheetPath()
    {
        QXmlStreamReader wb(entry("xl/workbook.xml", true));
        QString rid;
        while (!wb.atEnd()) {
            wb.readNext();
            if (!wb.isStartElement())
                continue;
            if (wb.name() == u"workbookPr")
                m_date1904 = wb.attributes().value(QLatin1String("date1904")) == u"1"
                          || wb.attributes().value(QLatin1String("date1904")) == u"true";
            if (wb.name() == u"sheet" && rid.isEmpty()) {
                for (const QXmlStreamAttribute &a : wb.attributes())
                    if (a.name() == u"id")
                        rid = a.value().toString();
            }
        }
        QString target = QStringLiteral("worksheets/sheet1.xml");
        QXmlStreamReader rels(entry("xl/_rels/workbook.xml.rels", false));
        while (!rid.isEmpty() && !rels.atEnd()) {
            rels.readNext();
            if (rels.isStartElement() && rels.name() == u"Relationship" && rels.attributes().value(QLatin1String("Id")) == rid)
                target = rels.attributes().value(QLatin1String("Target")).toString();
        }
        if (target.startsWith(u'/'))
            return target.mid(1);
        return "xl/" + target;
    }

    void readStyles()
    {
        QXmlStreamReader x(entry("xl/styles.xml", false));
        QHash<int, QString> codes;
        bool inXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == u"numFmt")
                    codes.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                 x.attributes().value(QLatin1String("formatCode")).toString());
                else if (x.name() == u"cellXfs")
                    inXfs = true;
                else if (inXfs && x.name() == u"xf") {
                    const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                    bool d = false, t = false;
                    excelFormatKind(id, codes.value(id), d, t);
                    m_xfKinds.push_back(char((d ? 1 : 0) | (t ? 2 : 0)));
                }
            } else if (x.isEndElement() && x.name() == u"cellXfs") {
                inXfs = false;
            }
        }
    }

    void readSharedStrings()
    {
        const QByteArray data = entry("xl/sharedStrings.xml", false);
        QXmlStreamReader x(data);
        QString current;
        int phonetic = 0;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == u"si")
                    current.clear();
                else if (x.name() == u"rPh")
                    ++phonetic;
                else if (x.name() == u"t" && !phonetic)
                    current += x.readElementText();
            } else if (x.isEndElement()) {
                if (x.name() == u"si")
                    m_shared.push_back(current.toUtf8());
                else if (x.name() == u"rPh")
                    --phonetic;
            }
        }
        if (x.hasError())
            fail(QStringLiteral("xl/sharedStrings.xml: %1").arg(x.errorString()));
    }

    void put(Record &rec, int col, const QByteArray &value)
    {
        while (rec.count() < col)
            rec.add("", 0);
        if (col >= rec.count())
            rec.add(value.constData(), value.size());
    }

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
            next = col + 1;
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            QString v, inlineText;
            while (m_xml.readNextStartElement()) {
                if (m_xml.name() == u"v") {
                    v = m_xml.readElementText();
                } else if (m_xml.name() == u"is") {
                    while (m_xml.readNextStartElement()) {
                        if (m_xml.name() == u"t") {
                            inlineText += m_xml.readElementText();
                        } else if (m_xml.name() == u"r") {
                            while (m_xml.readNextStartElement())
                                if (m_xml.name() == u"t")
                                    inlineText += m_xml.readElementText();
                                else
                                    m_xml.skipCurrentElement();
                        } else {
                            m_xml.skipCurrentElement();
                        }
                    }
                } else {
                    m_xml.skipCurrentElement(); // <f>: the cached <v> is the value
                }
            }
            QByteArray value;
            if (type == u"s") {
                const qsizetype i = v.toLongLong();
                if (i >= 0 && i < qsizetype(m_shared.size()))
                    value = m_shared[size_t(i)];
            } else if (type == u"inlineStr") {
                value = inlineText.toUtf8();
            } else if (type == u"e") {
                ++m_errors;
            } else if (type == u"b") {
                value = v.isEmpty() ? QByteArray() : QByteArray(v == u"1" ? "True" : "False");
            } else if (type == u"str" || type == u"d") {
                value = v.toUtf8();
            } else {
                value = v.toUtf8();
                const char kind = style >= 0 && style < int(m_xfKinds.size()) ? m_xfKinds[size_t(style)] : 0;
                bool ok = false;
                const double serial = v.toDouble(&ok);
                if (kind && ok)
                    value = excelSerialText(serial, m_date1904, kind & 1, kind & 2);
            }
            put(rec, col, value);
        }
        if (m_xml.hasError())
            fail(m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError ? QStringLiteral("the sheet ends early")
                                                                                : m_xml.errorString());
    }

    QString m_path;
    unzFile m_zip = nullptr;
    std::unique_ptr<ZipEntry> m_sheet;
    QXmlStreamReader m_xml;
    std::vector<QByteArray> m_shared;
    std::vector<char> m_xfKinds; // per cell style: 1 date, 2 time
    bool m_date1904 = false;
    qint64 m_number = 0;
    qint64 m_errors = 0;
    bool m_pendingRow = false;
    qint64 m_pendingNumber = 0;
};

} // namespace

std::unique_ptr<RecordReader> openXlsxReader(const QString &path)
{
    return std::make_unique<XlsxReader>(path);
}

} // namespace transfer
