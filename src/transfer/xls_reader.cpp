// The first sheet of a BIFF (.xls) workbook through libfreexl, which gives texts as UTF-8 and
// dates, times and date-times already as ISO text.

#include "transfer/import_source.h"
#include "transfer/xls_check.h"

#include "db/error.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <cstdio>
#include <freexl.h>

namespace transfer {

namespace {

// Gives the reason that follows the path in cannotReadText. A code without wording of its own
// keeps its number in the text, so the user can still report it.
QString freexlText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("the file does not exist or cannot be opened");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("not enough memory");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return QStringLiteral("it holds no workbook");
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return QStringLiteral("it holds no sheet");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("its code page cannot be read");
    case FREEXL_CRAFTED_FILE: return QStringLiteral("the file is damaged");
    default: return QStringLiteral("not a readable Excel 97-2003 workbook (error %1)").arg(code);
    }
}

// Opening fixes the row and column counts, and read() then moves m_row through the rows one way.
class XlsReader : public RecordReader
{
public:
    explicit XlsReader(const QString &path) : m_path(path)
    {
        // A destructor does not run for an object whose constructor threw, so a handle taken
        // before the failure has to be closed here.
        try {
            open();
        } catch (...) {
            if (m_handle)
                freexl_close(m_handle);
            throw;
        }
    }
    void open()
    {
        if (const QString why = xlsDefect(m_path); !why.isEmpty())
            throw db::Error(QString::fromLatin1(cannotReadText).arg(m_path, why));
        const QByteArray native = QFile::encodeName(m_path);
        int rc = freexl_open(native.constData(), &m_handle);
        if (rc != FREEXL_OK)
            fail(rc);
        unsigned int protectedFlag = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &protectedFlag) == FREEXL_OK
            && protectedFlag == FREEXL_BIFF_OBFUSCATED)
            throw db::Error(QString::fromLatin1(cannotReadText).arg(m_path, QStringLiteral("the workbook is protected")));
        // Dimensions and cell values are asked of the active sheet, so this selection has to come
        // before both.
        if ((rc = freexl_select_active_worksheet(m_handle, 0)) != FREEXL_OK)
            fail(rc);
        if ((rc = freexl_worksheet_dimensions(m_handle, &m_rows, &m_cols)) != FREEXL_OK)
            fail(rc);
    }
    ~XlsReader() override
    {
        if (m_handle)
            freexl_close(m_handle);
    }

    // read() raises m_row before it touches the cells, so this is the 1-based number of the
    // current row, also while a cell's failure is being reported; it is 0 before the first read.
    qint64 recordNumber() const override { return m_row; }

    // Empty cells at the end of a row are dropped, while those between filled ones stay: "a",
    // empty, "b", empty gives three fields. A wholly empty row gives a record without fields and
    // still returns true; false means the rows have run out.
    bool read(Record &rec) override
    {
        rec.clear();
        if (m_row >= qint64(m_rows))
            return false;
        const unsigned int r = unsigned(m_row);
        ++m_row;
        int last = -1;
        std::vector<QByteArray> cells(m_cols);
        for (unsigned short c = 0; c < m_cols; ++c) {
            FreeXL_CellValue v;
            const int rc = freexl_get_cell_value(m_handle, r, c, &v);
            if (rc != FREEXL_OK)
                fail(rc);
            QByteArray &out = cells[c];
            switch (v.type) {
            case FREEXL_CELL_INT: out = QByteArray::number(v.value.int_value); break;
            case FREEXL_CELL_DOUBLE:
                // Whole numbers below 1e15 convert to qint64 exactly and come out as plain digits:
                // 1e14 becomes 100000000000000, with no exponent. Others get the shortest text
                // that reads back as the same double.
                if (std::floor(v.value.double_value) == v.value.double_value && std::fabs(v.value.double_value) < 1e15)
                    out = QByteArray::number(qint64(v.value.double_value));
                else
                    out = QByteArray::number(v.value.double_value, 'g', QLocale::FloatingPointShortest);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: out = QByteArray(v.value.text_value); break;
            default: break;
            }
            if (!out.isEmpty())
                last = c;
        }
        for (int c = 0; c <= last; ++c)
            rec.add(cells[size_t(c)].constData(), cells[size_t(c)].size());
        return true;
    }

private:
    [[noreturn]] void fail(int code) const
    {
        throw db::Error(QString::fromLatin1(cannotReadText).arg(m_path, freexlText(code)));
    }

    QString m_path;
    // Stays null until freexl_open sets it, which is why both places that close it test it first.
    const void *m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned short m_cols = 0;
    qint64 m_row = 0;
};

} // namespace

// The file is opened in the constructor, so an unreadable workbook throws here, before any record
// is asked for.
std::unique_ptr<RecordReader> openXlsReader(const QString &path)
{
    return std::make_unique<XlsReader>(path);
}

} // namespace transfer
