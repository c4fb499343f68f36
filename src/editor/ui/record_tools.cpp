/*
 * Three dialogs: one looks at a single value, one chooses the visible columns, one shows a long
 * text. The blob viewer works from the raw bytes in Sm, which a caller sets before calling
 * showBuffer to fill the pages. The column chooser works in steps that ShowField runs in order:
 * CreateFields copies the grid's columns into a list, the user ticks them, and ReturnResult
 * applies the ticks if "Apply" has set NeedGenerate. What links these steps is that a row of the
 * list has the same number as its column.
 */
#include "editor/ui/record_tools.h"

#include "editor/field_list.h"
#include "platform/folders.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace editor {

TBlobFrm::TBlobFrm(QWidget *parent)
    : QDialog(parent), m_text(new QPlainTextEdit(this)), m_image(new QLabel(this)), m_status(new QLabel(this)),
      m_pages(new QTabWidget(this))
{
    setObjectName("BlobFrm");
    setWindowTitle("Blob field viewer");
    resize(700, 500);
    auto *bar = new QToolBar(this);
    auto add = [&](const QString &text, auto fn) { connect(bar->addAction(text), &QAction::triggered, this, fn); };
    // Writes the bytes of Sm, so edits or filtering on the text page do not reach the file. Cancel
    // gives an empty name, which is tested before anything is opened.
    add(tr("Save to file"), [this] {
        const QString f = QFileDialog::getSaveFileName(this, tr("Save to file"));
        QFile out(f);
        if (!f.isEmpty() && out.open(QIODevice::WriteOnly))
            out.write(Sm);
    });
    add(tr("Load blob from file"), [this] {
        const QString f = QFileDialog::getOpenFileName(this, tr("Load blob from file"));
        QFile in(f);
        if (!f.isEmpty() && in.open(QIODevice::ReadOnly)) {
            Sm = in.readAll();
            showBuffer();
        }
    });
    add(tr("Copy text"), [this] { QApplication::clipboard()->setText(m_text->toPlainText()); });
    add(tr("Select all"), [this] { m_text->selectAll(); });
    // Replaces only the shown text. Sm keeps the value, and the next showBuffer brings the
    // unfiltered text back.
    add(tr("Filter"), [this] { m_text->setPlainText(filterBlobText(m_text->toPlainText())); });
    add(tr("UTF8"), [this] {
        const QString file = platform::dataFolder() + "uc.txt";
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(Sm);
        out.close();
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            m_text->setPlainText(QStringDecoder(QStringConverter::Utf16LE).decode(in.readAll()));
    });
    m_text->setObjectName("BlobText");
    m_image->setObjectName("BlobImage");
    m_image->setAlignment(Qt::AlignCenter);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_image);
    // The label fills the visible area, so a small image is centred in it, while a large one still
    // gets scroll bars.
    scroll->setWidgetResizable(true);
    m_pages->addTab(m_text, tr("Text"));
    m_pages->addTab(scroll, tr("Image"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(bar);
    lay->addWidget(m_pages);
    lay->addWidget(m_status);
}

// Makes the viewer at the first call and returns the same one from then on, so Sm holds the last
// value until a caller puts in another.
TBlobFrm &TBlobFrm::shared()
{
    static TBlobFrm *f = new TBlobFrm(QApplication::activeWindow());
    return *f;
}

// Tries the bytes both as text and as an image, so both pages are filled when they form a picture,
// and then brings the fitting page to the front. The page numbers 0 and 1 follow the order of the
// addTab calls in the constructor.
void TBlobFrm::showBuffer()
{
    m_text->clear();
    m_image->clear();
    if (Sm.isEmpty())
        return;
    // A byte order mark decides the encoding: the bytes FF FE 41 00 are read as little-endian
    // UTF-16 and give "A". Without a mark the system's encoding is used.
    if (auto bom = QStringConverter::encodingForData(Sm))
        m_text->setPlainText(QStringDecoder(*bom).decode(Sm));
    else
        m_text->setPlainText(QStringDecoder(QStringConverter::System).decode(Sm));
    m_status->setText(" Size : " + QString::number(Sm.size()));
    const QImage img = QImage::fromData(Sm);
    if (!img.isNull()) {
        m_image->setPixmap(QPixmap::fromImage(img));
        m_pages->setCurrentIndex(1);
    } else {
        m_pages->setCurrentIndex(0);
    }
}

THideForm::THideForm(QWidget *parent) : QDialog(parent), m_fields(new QListWidget(this)), m_note(new QPlainTextEdit(this))
{
    setObjectName("HideForm");
    setWindowTitle("Show or hide fields");
    resize(360, 480);
    m_fields->setObjectName("Fields");
    m_note->setObjectName("Note");
    m_note->hide();
    auto *bar = new QToolBar(this);
    // Mode 0 unticks every row, 1 ticks them, 2 inverts: in mode 2 a ticked row gives on = false
    // and an unticked one gives true.
    auto setAll = [this](int mode) {
        for (int i = 0; i < m_fields->count(); ++i) {
            QListWidgetItem *it = m_fields->item(i);
            const bool on = mode == 2 ? it->checkState() != Qt::Checked : mode == 1;
            it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    };
    connect(bar->addAction(tr("Select all")), &QAction::triggered, this, [setAll] { setAll(1); });
    connect(bar->addAction(tr("Deselect all")), &QAction::triggered, this, [setAll] { setAll(0); });
    connect(bar->addAction(tr("Invert selection")), &QAction::triggered, this, [setAll] { setAll(2); });
    // Each click shows or hides the note and fills it anew with the fields ticked at that moment;
    // ticks changed later do not alter it.
    connect(bar->addAction(tr("Show all fields")), &QAction::triggered, this, [this] {
        m_note->setVisible(!m_note->isVisible());
        m_note->clear();
        for (int i = 0; i < m_fields->count(); ++i)
            if (m_fields->item(i)->checkState() == Qt::Checked)
                m_note->appendPlainText(m_fields->item(i)->text());
    });
    auto states = [this] {
        QList<FieldState> out;
        for (int i = 0; i < m_fields->count(); ++i)
            out << FieldState{m_fields->item(i)->text(), m_fields->item(i)->checkState() == Qt::Checked};
        return out;
    };
    connect(bar->addAction(tr("Save")), &QAction::triggered, this, [this, states] {
        const QString f = QFileDialog::getSaveFileName(this, tr("Save"));
        if (!f.isEmpty())
            saveFieldList(f, states());
    });
    connect(bar->addAction(tr("Load")), &QAction::triggered, this, [this, states] {
        const QString f = QFileDialog::getOpenFileName(this, tr("Load"));
        // loadFieldList works on s in place and the result goes back to the rows by position, so
        // it has to keep the order and number of the entries.
        QList<FieldState> s = states();
        loadFieldList(f, s);
        for (int i = 0; i < s.size(); ++i)
            m_fields->item(i)->setCheckState(s[i].second ? Qt::Checked : Qt::Unchecked);
    });
    auto *apply = new QPushButton(tr("Apply"), this);
    auto *close = new QPushButton(tr("Close"), this);
    // Only records the choice. The grid is changed by ReturnResult, after the dialog has closed.
    connect(apply, &QPushButton::clicked, this, [this] {
        NeedGenerate = true;
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply);
    buttons->addWidget(close);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(bar);
    lay->addWidget(m_fields);
    lay->addWidget(m_note);
    lay->addLayout(buttons);
}

// Adds a row for each column by its logical number, hidden ones included, so row c stands for
// column c. A grid without a model gives an empty list. NeedGenerate is reset so that an earlier
// "Apply" does not count for this run.
void THideForm::CreateFields(QTableView *grid)
{
    m_fields->clear();
    m_note->clear();
    NeedGenerate = false;
    QAbstractItemModel *m = grid->model();
    for (int c = 0; m && c < m->columnCount(); ++c) {
        auto *it = new QListWidgetItem(m->headerData(c, Qt::Horizontal).toString(), m_fields);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(grid->isColumnHidden(c) ? Qt::Unchecked : Qt::Checked);
    }
}

// Needs the grid that CreateFields read, with its columns unchanged since then, because the tick
// of row c is applied to column c.
void THideForm::ReturnResult(QTableView *grid)
{
    for (int c = 0; c < m_fields->count(); ++c)
        grid->setColumnHidden(c, m_fields->item(c)->checkState() != Qt::Checked);
}

// exec() returns only when the dialog closes, and the dialog lives to the end of this function, so
// its ticks can still be read. Leaving without "Apply" keeps NeedGenerate false and the grid as it
// was.
bool THideForm::ShowField(QTableView *grid)
{
    THideForm f(grid->window());
    f.CreateFields(grid);
    f.exec();
    if (f.NeedGenerate)
        f.ReturnResult(grid);
    return f.NeedGenerate;
}

TInfo::TInfo(QWidget *parent) : QDialog(parent), MemoText(new QPlainTextEdit(this))
{
    setWindowTitle("Info");
    resize(600, 400);
    MemoText->setReadOnly(true);
    auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(MemoText);
    lay->addWidget(ok);
}

// Blocks the caller until the window is closed.
void TInfo::showText(QWidget *parent, const QString &text)
{
    TInfo info(parent);
    info.MemoText->setPlainText(text);
    info.exec();
}

} // namespace editor
