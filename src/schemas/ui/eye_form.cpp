/*
 * Reads the tables of a chosen database on a worker and shows them as boxes in a scrolling view,
 * from which they can be saved or printed. connectToDatabase() makes a job held by both the window
 * and the worker, and a timer copies the job's counters to the progress dialog. The worker returns
 * a closure that touches the widgets only while its job is still m_job, so cancelling means
 * letting go of that job. paintEye() draws for the screen, for image files and for paged output,
 * pairing tables and layout boxes by index.
 */
#include "schemas/ui/eye_form.h"
#include "platform/save_file.h"

#include "app/detached.h"
#include "app/ui/color_selector.h"
#include "app/ui/main_window.h"
#include "connections/placeholders.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "schemas/object_kinds.h"
#include "schemas/own_connection_job.h"
#include "schemas/tree_schema.h"
#include "schemas/ui/object_tree.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScrollBar>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace schemas {

namespace {

// 1 << 28 is 268,435,456 pixels; at the four bytes per pixel of Format_RGB32 that is an image of 1
// GiB. One limit holds for all windows.
qint64 g_bitmapPixelLimit = qint64(1) << 28;

// Collects what the reading needs from the profile: the first kind of its tree schema supplies a
// second query for listing tables. Without a readable schema the fallback fields stay as they were
// constructed, and the system-table choice is still passed on.
EyeSource sourceOf(const QString &profile, bool systemTables)
{
    EyeSource source;
    source.systemTables = systemTables;
    try {
        TreeSchema schema;
        const QString file = connections::ReadProfileByName(profile).schema;
        if (!file.isEmpty() && readSchema(file, schema)) {
            const KindSettings &tables = schema.kinds[0];
            source.fallbackSql = connections::PrepareScript(tables.sql);
            source.fallbackName = tables.name;
            source.fallbackOwner = tables.owner;
        }
    } catch (const std::exception &) {
        // Without a schema there is no second way to list tables.
    }
    return source;
}

void writeFile(const QString &fileName, const QByteArray &bytes)
{
    platform::SaveFile file(fileName);
    // A short write counts as a failure, and commit() is reached only after the whole content was
    // accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            QObject::tr("Cannot write %1: %2").arg(fileName, file.errorString()).toStdString());
}

// Rows of the layout, each [first box, last box], for breaking pages between rows.
QList<QPair<int, int>> rowsOf(const EyeLayout &layout)
{
    // A box opens a new row when its top differs from that of the current row's first box: tops 8,
    // 8, 8, 200 give [0, 2] and [3, 3].
    QList<QPair<int, int>> rows;
    for (int i = 0; i < layout.boxes.size(); ++i) {
        if (rows.isEmpty() || layout.boxes[i].top() != layout.boxes[rows.last().first].top())
            rows.append({i, i});
        else
            rows.last().second = i;
    }
    return rows;
}

// Lays the picture out for a page width and draws it page by page, breaking between rows.
void paintPaged(QPainter &painter, QPagedPaintDevice &device, const QList<DrawTable> &tables)
{
    const int dpi = device.logicalDpiX();
    const QRectF page = device.pageLayout().paintRectPixels(dpi);
    // At 1200 dpi the scale is 12.5, so a page 9600 device pixels wide is laid out 768 units wide.
    // The page height and pageTop are in these units too.
    const double scale = dpi / 96.0; // boxes keep their screen size
    const int width = int(page.width() / scale);
    const int pageHeight = int(page.height() / scale);
    const EyeLayout layout = layoutEye(tables, width);
    painter.scale(scale, scale);
    int pageTop = 0;
    for (const auto &[first, last] : rowsOf(layout)) {
        // Boxes of a row may differ in height, so the row ends at its lowest box. QRect::bottom()
        // is the last pixel inside, hence the + 1.
        int bottom = 0;
        for (int i = first; i <= last; ++i)
            bottom = std::max(bottom, layout.boxes[i].bottom() + 1);
        const int rowTop = layout.boxes[first].top();
        // With a page height of 1000 and pageTop 0, a row from 900 to 1100 moves to a new page.
        // The second test keeps a row that already stands at the top of its page from asking for
        // another, which would give it no more room.
        if (bottom - pageTop > pageHeight && rowTop > pageTop + kEyeMargin) {
            device.newPage();
            pageTop = rowTop - kEyeMargin;
        }
        // The shift is undone after each row; otherwise the translations would add up.
        painter.save();
        painter.translate(0, -pageTop);
        for (int i = first; i <= last; ++i) {
            // Each box gets a layout of its own, so index 0 stands for its table and the limits 0
            // to INT_MAX cover it whole. Page breaks are decided in this loop alone.
            EyeLayout one;
            one.boxes = {layout.boxes[i]};
            one.tallest = layout.boxes[i].height();
            paintEye(painter, {tables[i]}, one, 0, INT_MAX);
        }
        painter.restore();
    }
}

} // namespace

// Starts at the box firstVisibleBox() names and stops at the first one that begins at or below
// `bottom`, which relies on boxes being ordered by their top. The caller's font serves as the
// plain face, and the painter's state is restored at the end.
void paintEye(QPainter &p, const QList<DrawTable> &tables, const EyeLayout &layout, int top, int bottom)
{
    static const QColor fill = app::TColorSelector::toQColor(int(kEyeColour));
    const QPixmap key = TObjectTree::icon(kKeyColumnIcon).pixmap(16, 16);
    QFont plain = p.font();
    QFont bold = plain;
    bold.setBold(true);
    p.save();
    p.translate(0, -top);
    for (int i = firstVisibleBox(layout, top); i < layout.boxes.size() && i < tables.size(); ++i) {
        const QRect r = layout.boxes[i];
        if (r.top() >= bottom)
            break;
        // A short box can end above the area while a taller one in the same row still reaches into
        // it, so the loop goes on.
        if (r.bottom() < top)
            continue;
        const DrawTable &t = tables[i];
        p.setPen(Qt::black);
        p.setBrush(fill);
        // An outline drawn with a one-pixel pen is one pixel larger than its rectangle, so the box
        // is reduced to stay within r.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawLine(r.left(), r.top() + 17, r.right(), r.top() + 17);
        p.setFont(bold);
        p.drawText(QRect(r.left() + 2, r.top() + 2, r.width() - 4, 15), Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(t.TableName, Qt::ElideRight, r.width() - 4));
        for (int c = 0; c < t.Field.size(); ++c) {
            // Line c starts 19 + kEyeLine * c below the box top, under the rule drawn at 17. Names
            // get 82 pixels from x 18, types start at x 102, and both are elided to their column.
            const int y = r.top() + 19 + kEyeLine * c;
            p.setFont(plain);
            p.drawText(QRect(r.left() + 18, y, 82, kEyeLine), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(t.Field[c], Qt::ElideRight, 82));
            p.setFont(bold);
            p.drawText(QRect(r.left() + 102, y, r.width() - 104, kEyeLine), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(t.FieldType.value(c), Qt::ElideRight, r.width() - 104));
            // value(c) gives an empty string when a list is shorter than Field, so a missing key
            // mark draws no icon.
            if (t.Keys.value(c) == QLatin1String("Y"))
                p.drawPixmap(r.left() + 3, y + 2, key);
        }
    }
    p.restore();
}

// ---- the drawing area ------------------------------------------------------------------------

TEyeView::TEyeView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // An always visible bar keeps the viewport's width the same when the range changes; one that
    // came and went would alter the width relayout() has just used.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(kEyeLine);
}

void TEyeView::setTables(const QList<DrawTable> &tables)
{
    m_tables = tables;
    relayout();
}

// Has to follow each change of the tables or of the viewport's size. A picture 1500 high in a
// viewport of 600 scrolls from 0 to 900; one that fits gets the range 0 to 0.
void TEyeView::relayout()
{
    m_layout = layoutEye(m_tables, viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, m_layout.CalcHi - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
}

void TEyeView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void TEyeView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const int top = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    paintEye(p, m_tables, m_layout, top + dirty.top(), top + dirty.bottom() + 1);
}

// ---- the window ------------------------------------------------------------------------------

TeyeForm::TeyeForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName("TeyeForm");
    setWindowTitle(tr("EYE (alpha)"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar;
    m_connection = new QComboBox;
    m_connection->setMinimumContentsLength(20);
    m_connection->addItems(connections::ProfileNames());
    m_connection->setCurrentIndex(-1);
    bar->addWidget(m_connection);
    m_connect = bar->addAction(tr("Connect"), this, &TeyeForm::connectToDatabase);
    m_save = bar->addAction(tr("Save"), this, &TeyeForm::save);
    m_save->setToolTip(tr("Save as image"));
    m_print = bar->addAction(tr("Print..."), this, &TeyeForm::print);
    m_system = new QCheckBox(tr("System tables"));
    bar->addWidget(m_system);
    layout->addWidget(bar);
    m_view = new TEyeView;
    layout->addWidget(m_view, 1);
    m_poll = new QTimer(this);
    m_poll->setInterval(100);
    // Until the job knows its total the maximum is held at 1, because QProgressDialog shows a
    // range of 0 to 0 as a busy indicator.
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (m_job && m_progress) {
            m_progress->setMaximum(std::max(1, m_job->total.load()));
            m_progress->setValue(m_job->done);
        }
    });
    resize(900, 640);
}

TeyeForm::~TeyeForm()
{
    // The worker holds its own reference to the job, so the job can outlive the window and still
    // carry the cancel.
    if (m_job)
        m_job->cancel();
}

void TeyeForm::setBitmapPixelLimit(qint64 pixels) { g_bitmapPixelLimit = pixels; }

void TeyeForm::keyPressEvent(QKeyEvent *event)
{
    // The window is deleted on close, so Escape also cancels a running read through the
    // destructor.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TeyeForm::connectToDatabase()
{
    if (m_job)
        return;
    m_lastError.clear();
    const QString profile = m_connection->currentText();
    QString connectionString;
    try {
        connectionString = OwnConnectionJob::connectionStringOf(profile);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    // The widgets are read here, before the worker starts; the worker gets copies of the values.
    const EyeSource source = sourceOf(profile, m_system->isChecked());
    auto job = std::make_shared<OwnConnectionJob>();
    m_job = job;
    m_connect->setEnabled(false);
    m_progress = new QProgressDialog(tr("Reading the tables of %1 ...").arg(profile), tr("Cancel"), 0, 0, this);
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress->setMinimumDuration(300);
    connect(m_progress, &QProgressDialog::canceled, this, &TeyeForm::cancel);
    m_poll->start();
    app::runDetached(this, [this, job, connectionString, source]() -> std::function<void()> {
        try {
            std::optional<QList<DrawTable>> tables;
            job->run(connectionString, [&](db::Connection &c) {
                tables = readEyeTables(c, source, [&job](int done, int all) { return job->progress(done, all); });
            });
            return [this, job, tables] {
                // After cancel() m_job is null or already a newer job, so this late answer must
                // not end the state of its successor.
                if (job != m_job)
                    return;
                // Called before the signal below, so a listener finds busy() false and may start
                // the next read.
                finish();
                if (!tables || job->cancelled)
                    return; // cancelled: the previous picture stays
                QList<DrawTable> picture = *tables;
                picture << summaryBox(*tables);
                m_view->setTables(picture);
                emit pictureChanged();
            };
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            return [this, job, message] {
                if (job != m_job)
                    return;
                finish();
                if (!job->cancelled)
                    fail(message);
            };
        }
    });
}

// Frees the window at once without waiting for the worker, whose answer no longer matches m_job.
void TeyeForm::cancel()
{
    if (!m_job)
        return;
    m_job->cancel();
    finish();
}

void TeyeForm::finish()
{
    m_job.reset();
    m_poll->stop();
    if (m_progress) {
        // Closing a QProgressDialog emits canceled(), which would call back into cancel(), so the
        // connection is cut first. The dialog then deletes itself, hence the reset pointer.
        m_progress->disconnect(this);
        m_progress->close();
        m_progress = nullptr;
    }
    m_connect->setEnabled(true);
}

void TeyeForm::fail(const QString &message)
{
    // Stored before the signal goes out, so a listener to failed() can read lastError().
    m_lastError = message;
    if (app::TAForm *main = app::TAForm::instance())
        main->ShowErrorMsg(message, QStringLiteral("EDatabaseError"));
    emit failed(message);
}

void TeyeForm::saveTo(const QString &fileName) const
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const QList<DrawTable> &tables = m_view->tables();
    const EyeLayout &layout = m_view->layout();
    // Even an empty picture gets the width of one box with its margins and a height of 1, since an
    // image of size zero would be null.
    const int width = std::max(layout.width, kEyeBoxWidth + 2 * kEyeMargin);
    const int height = std::max(layout.CalcHi, 1);
    // The content is made in memory and reaches the file only through writeFile() at the end, so a
    // failure in drawing or encoding leaves an existing file untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize({width, height});
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle(tr("EYE"));
        QPainter p(&svg);
        p.fillRect(QRect(0, 0, width, height), Qt::white);
        paintEye(p, tables, layout, 0, height);
    } else if (suffix == QLatin1String("pdf")) {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(tr("EYE"));
        // The painter is declared after the writer and so ends first, which completes the
        // document. The pages get a layout for their own width, not the one on the screen.
        QPainter p(&pdf);
        paintPaged(p, pdf, tables);
    } else {
        // Multiplied in 64 bits: 50,000 × 50,000 is 2.5 billion, more than a 32-bit int holds.
        if (qint64(width) * height > g_bitmapPixelLimit)
            throw std::runtime_error(tr("Picture too large to save as one bitmap (%1 × %2 pixels). "
                                        "Save it as SVG or PDF.").arg(width).arg(height).toStdString());
        QImage image(width, height, QImage::Format_RGB32);
        // A size within the limit can still fail to get its memory, which leaves a null image.
        if (image.isNull())
            throw std::runtime_error(tr("Picture too large to save as one bitmap (%1 × %2 pixels). "
                                        "Save it as SVG or PDF.").arg(width).arg(height).toStdString());
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is encoded.
            QPainter p(&image);
            paintEye(p, tables, layout, 0, height);
        }
        // A suffix other than svg, pdf and png gives BMP data.
        const QByteArray format = suffix == QLatin1String("png") ? "PNG" : "BMP";
        if (!image.save(&buffer, format.constData()))
            throw std::runtime_error(tr("Cannot make the image of %1.").arg(fileName).toStdString());
    }
    buffer.close();
    writeFile(fileName, bytes);
}

void TeyeForm::save()
{
    QString filter = tr("Bitmap (*.bmp)");
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Save as image"), {},
        tr("Bitmap (*.bmp);;PNG image (*.png);;SVG picture (*.svg);;PDF document (*.pdf)"), &filter);
    if (fileName.isEmpty())
        return;
    QString target = fileName;
    if (QFileInfo(target).suffix().isEmpty()) {
        // The extension is cut from the chosen filter, between the star and the bracket: "PNG
        // image (*.png)" gives ".png".
        const int star = filter.indexOf(u'*');
        target += filter.mid(star + 1, filter.indexOf(u')') - star - 1);
    }
    try {
        saveTo(target);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

void TeyeForm::print()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter p(&printer);
    paintPaged(p, printer, m_view->tables());
}

} // namespace schemas
