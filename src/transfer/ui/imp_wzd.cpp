/*
 * Leads the user through an import in a dialog of stacked pages. A CSV or Excel import walks pages
 * 0 to 3 for format, file, field mapping and target, and startImport() runs on page 4; a files
 * list goes from page 0 to 5 and 6 and then to startFilesImport(). goNext() and goBack() hold
 * these routes, and setPage() keeps the caption and buttons in step. The widgets themselves are
 * the state: importFiles() and csvOptions() read them afresh, and showEvent() and hideEvent()
 * carry them from one opening to the next.
 */
#include "transfer/ui/imp_wzd.h"
#include "platform/save_file.h"

#include "app/ui/data_keeper.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "transfer/files_import.h"
#include "transfer/import_source.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace transfer {

namespace {

// Indexed by page number in setPage(), so an entry has to stand at the position its page has in
// the stack.
const char *const pageCaptions[] = {"Select import format", "File to import", "Import fields", "Import to ..",
                                    "Finish", "Select files", "Select tables and fields"};
const char *const fileFilter = "All supported (*.xls *.xlsx *.csv *.txt *.cvs);;All files (*)";
const char *const listFilter = "Templates (*.template);;Text files (*.txt);;All files (*)";
// Beside the mapping rows the keeper stores, their check marks: one "1" or "0" per row.
const QString kLinkChecks = QStringLiteral("Checks");

QPushButton *button(const QString &text, QWidget *parent, QLayout *into)
{
    auto *b = new QPushButton(text, parent);
    into->addWidget(b);
    return b;
}

QLineEdit *edit(const QString &name, const QString &text, QWidget *parent)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

QCheckBox *check(const QString &name, const QString &text, bool on, QWidget *parent)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setChecked(on);
    return c;
}

// A text file as lines: a BOM decides, valid UTF-8 is UTF-8, else Windows-1252.
QStringList readLines(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty list as an empty file; callers that must
    // tell them apart have to test for the file first, as loadLinks() does.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray b = f.readAll();
    QString text;
    if (b.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(b.mid(3));
    else if (QByteArrayView(b).isValidUtf8())
        text = QString::fromUtf8(b);
    else
        text = QStringDecoder("Windows-1252").decode(b);
    // CRLF has to be replaced first, or the lone-CR step would turn each such line end into two
    // breaks.
    text.replace("\r\n", "\n").replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A closing line break leaves one empty piece after the split, and only that one is dropped:
    // "a", break, break, "b", break gives "a", an empty line and "b".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Writes UTF-8 with CRLF line ends and no byte-order mark; readLines() gives the same lines back
// as long as none of them holds a line break. False means that opening or committing failed.
bool writeLines(const QString &path, const QStringList &lines)
{
    platform::SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QString &l : lines)
        f.write((l + "\r\n").toUtf8());
    return f.commit();
}

} // namespace

// The function sits in a function-local static, so assigning through the returned reference
// changes it for every wizard. askYesNo(), chooseBigScript() and fileDialog() work the same way,
// which lets a caller drive the wizard without real dialogs.
std::function<void(QWidget *, const QString &, const QString &)> &TImpWzd::showMessage()
{
    static std::function<void(QWidget *, const QString &, const QString &)> f =
        [](QWidget *p, const QString &title, const QString &text) { QMessageBox::information(p, title, text); };
    return f;
}

// True for Yes alone; closing the box without an answer counts as No.
std::function<bool(QWidget *, const QString &)> &TImpWzd::askYesNo()
{
    static std::function<bool(QWidget *, const QString &)> f = [](QWidget *p, const QString &text) {
        return QMessageBox::question(p, QStringLiteral("Import"), text) == QMessageBox::Yes;
    };
    return f;
}

// Returns 0 to save the script, 1 to run it now, and 2 for Cancel or a box closed in another way.
// The size is shown in whole megabytes, rounded down: 5,767,168 bytes are 5.5 times 1,048,576 and
// read as 5.
std::function<int(QWidget *, qint64)> &TImpWzd::chooseBigScript()
{
    static std::function<int(QWidget *, qint64)> f = [](QWidget *p, qint64 bytes) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Import"),
                        QStringLiteral("The script has %1 MB, too much for an editor.").arg(bytes >> 20), {}, p);
        QPushButton *save = box.addButton(QStringLiteral("Save script as…"), QMessageBox::AcceptRole);
        QPushButton *run = box.addButton(QStringLiteral("Run now"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == save ? 0 : box.clickedButton() == run ? 1 : 2;
    };
    return f;
}

// The last argument chooses between a save and an open dialog. A cancelled dialog gives an empty
// string, which the callers here test before they use the name.
std::function<QString(QWidget *, const QString &, const QString &, bool)> &TImpWzd::fileDialog()
{
    static std::function<QString(QWidget *, const QString &, const QString &, bool)> f =
        [](QWidget *p, const QString &caption, const QString &filter, bool save) {
            return save ? QFileDialog::getSaveFileName(p, caption, QDir::homePath(), filter)
                        : QFileDialog::getOpenFileName(p, caption, QDir::homePath(), filter);
        };
    return f;
}

TImpWzd::TImpWzd(QWidget *parent) : QDialog(parent)
{
    setObjectName("ImpWzd");
    setWindowTitle("Import");
    resize(640, 520);
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName("Caption");
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    layout->addWidget(m_caption);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    buildPages();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_back = button("< Back", this, buttons);
    m_next = button("Next >", this, buttons);
    m_close = button("Close", this, buttons);
    m_next->setDefault(true);
    layout->addLayout(buttons);
    connect(m_back, &QPushButton::clicked, this, &TImpWzd::goBack);
    connect(m_next, &QPushButton::clicked, this, &TImpWzd::goNext);
    connect(m_close, &QPushButton::clicked, this, &TImpWzd::reject);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TImpWzd::poll);
    // Comes last, because setPage() uses the caption, the buttons, the format group and the
    // separator box made above.
    setPage(0);
}

// The order of the addWidget() calls on m_pages fixes the page numbers used by goNext(), goBack()
// and setPage(): 0 format, 1 file, 2 fields, 3 target, 4 run, 5 directories, 6 table. A page put
// in between would shift the ones after it.
void TImpWzd::buildPages()
{
    auto *p0 = new QWidget;
    auto *group = new QGroupBox(p0);
    group->setObjectName("FormatGroup");
    auto *gl = new QVBoxLayout(group);
    m_formats = new QButtonGroup(this);
    const char *const items[] = {"Import from CSV", "Import from Excel", "Import files list"};
    for (int i = 0; i < 3; ++i) {
        auto *r = new QRadioButton(items[i], group);
        // The position becomes the button's id, which excel() compares with 1 and filesList() with
        // 2.
        m_formats->addButton(r, i);
        gl->addWidget(r);
    }
    m_formats->button(2)->setChecked(true);
    auto *v0 = new QVBoxLayout(p0);
    v0->addWidget(group);
    v0->addStretch();
    m_pages->addWidget(p0);
    m_pages->addWidget(buildFilePage());
    m_pages->addWidget(buildFieldsPage());
    m_pages->addWidget(buildTargetPage());
    auto *p4 = new QWidget;
    auto *v4 = new QVBoxLayout(p4);
    m_status = new QLabel(p4);
    m_status->setObjectName("Status");
    m_status->setWordWrap(true);
    m_progress = new QProgressBar(p4);
    // A range of 0 to 0 shows activity without a percentage.
    m_progress->setRange(0, 0);
    v4->addWidget(m_status);
    v4->addWidget(m_progress);
    // Cancel stops the run within a batch and keeps the wizard open for its report.
    auto *cancel = new QPushButton("Cancel", p4);
    cancel->setObjectName("CancelRun");
    v4->addWidget(cancel, 0, Qt::AlignRight);
    v4->addStretch();
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (running())
            cancelRun();
    });
    m_pages->addWidget(p4);
    m_pages->addWidget(buildDirsPage());
    m_pages->addWidget(buildTablePage());
}

QWidget *TImpWzd::buildFilePage()
{
    auto *p = new QWidget;
    auto *v = new QVBoxLayout(p);
    auto *row = new QHBoxLayout;
    m_file = new QComboBox(p);
    m_file->setObjectName("SQLFILE");
    m_file->setEditable(true);
    row->addWidget(m_file, 1);
    QPushButton *select = button("Select", p, row);
    v->addLayout(row);
    // What the file's bytes are, unless a byte-order mark says; a file that is not in it is refused.
    auto *encodingRow = new QHBoxLayout;
    encodingRow->addWidget(new QLabel("Encoding", p));
    m_encoding = new QComboBox(p);
    m_encoding->setObjectName("Encoding");
    // A name may be typed that is not in the list. It is not added to the list, and goNext() tests
    // it with knownEncoding() before a CSV import leaves this page.
    m_encoding->setEditable(true);
    m_encoding->setInsertPolicy(QComboBox::NoInsert);
    m_encoding->addItems({"UTF-8", "ISO-8859-1", "windows-1252", "UTF-16LE", "UTF-16BE", "ISO-8859-15",
                          "windows-1251", "KOI8-R", "Shift_JIS", "IBM850"});
    m_encoding->setToolTip("CSV and text files; a byte-order mark decides");
    encodingRow->addWidget(m_encoding);
    encodingRow->addStretch();
    v->addLayout(encodingRow);
    m_multi = check("MFiles", "Import multiple files", false, p);
    v->addWidget(m_multi);
    m_fileGroup = new QGroupBox(" File list ", p);
    auto *gl = new QHBoxLayout(m_fileGroup);
    m_files = new QListWidget(m_fileGroup);
    m_files->setObjectName("ImportFiles");
    gl->addWidget(m_files, 1);
    auto *bl = new QVBoxLayout;
    QPushButton *add = button("Add", m_fileGroup, bl);
    QPushButton *clear = button("Clear", m_fileGroup, bl);
    QPushButton *del = button("Delete", m_fileGroup, bl);
    QPushButton *save = button("Save", m_fileGroup, bl);
    QPushButton *load = button("Load", m_fileGroup, bl);
    bl->addStretch();
    gl->addLayout(bl);
    v->addWidget(m_fileGroup, 1);
    // Keeps the rows together at the top while the file list is hidden.
    v->addStretch();
    m_fileGroup->setVisible(false);
    // Only the visibility follows the check box; the listed files stay when it is unticked, and
    // importFiles() then takes the single name instead.
    connect(m_multi, &QCheckBox::toggled, m_fileGroup, &QWidget::setVisible);
    connect(select, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Select", fileFilter, false);
        if (name.isEmpty())
            return;
        m_file->setCurrentText(name);
        // setCurrentText() only fills the edit line of an editable box, so a new name still has to
        // be added as an item. The whole list is then rewritten to files.lst, from which
        // showEvent() fills the box again.
        if (m_file->findText(name) < 0) {
            m_file->addItem(name);
            QStringList all;
            for (int i = 0; i < m_file->count(); ++i)
                all << m_file->itemText(i);
            writeLines(platform::dataFolder() + "files.lst", all);
        }
    });
    connect(add, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Add", fileFilter, false);
        // The exact match keeps the same path from being listed twice.
        if (!name.isEmpty() && m_files->findItems(name, Qt::MatchExactly).isEmpty())
            m_files->addItem(name);
    });
    connect(clear, &QPushButton::clicked, m_files, &QListWidget::clear);
    // With no current item this deletes a null pointer, which does nothing; otherwise the item's
    // destructor takes it out of the list. The other Delete buttons rely on the same.
    connect(del, &QPushButton::clicked, this, [this] { delete m_files->currentItem(); });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Save", listFilter, true);
        QStringList all;
        for (int i = 0; i < m_files->count(); ++i)
            all << m_files->item(i)->text();
        // An empty name means the dialog was cancelled and passes silently; only a failed write is
        // reported.
        if (!name.isEmpty() && !writeLines(name, all))
            showMessage()(this, "Error", "Cannot write " + name);
    });
    connect(load, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Load", listFilter, false);
        if (name.isEmpty())
            return;
        m_files->clear();
        m_files->addItems(readLines(name));
    });
    return p;
}

// Builds the mapping page. The four edits below the list are a scratch row: a click on a mapping
// copies its texts into them, Add makes a new mapping from them, and Set writes them over the
// current one.
QWidget *TImpWzd::buildFieldsPage()
{
    auto *p = new QWidget;
    auto *v = new QVBoxLayout(p);
    auto *top = new QHBoxLayout;
    // The starting values fit a file with its header in row 1 and its data from row 2, both
    // counted from 1.
    m_firstRow = edit("FirstROW", "2", p);
    m_separator = edit("Separator", ",", p);
    m_headerRow = edit("HRow", "1", p);
    for (auto [label, e] : {std::pair{"First Data Row is", m_firstRow}, {"Separator", m_separator},
                            {"Header row", m_headerRow}}) {
        top->addWidget(new QLabel(label, p));
        top->addWidget(e);
    }
    QPushButton *gen = button("Generate header", p, top);
    QPushButton *open = button("Open file", p, top);
    v->addLayout(top);
    m_links = new QTreeWidget(p);
    m_links->setObjectName("LinkList");
    m_links->setHeaderLabels({"Table field", "Cell Name", "Cell Number", "Value"});
    m_links->setRootIsDecorated(false);
    m_links->setContextMenuPolicy(Qt::ActionsContextMenu);
    v->addWidget(m_links, 2);
    auto *edits = new QHBoxLayout;
    m_edField = edit("EdField", "", p);
    m_edCellName = edit("EdCellName", "", p);
    m_edCellNumber = edit("EdCellNumber", "", p);
    m_edValue = edit("EdValue", "", p);
    for (QLineEdit *e : {m_edField, m_edCellName, m_edCellNumber, m_edValue})
        edits->addWidget(e);
    v->addLayout(edits);
    auto *cmds = new QHBoxLayout;
    QPushButton *add = button("Add", p, cmds);
    QPushButton *set = button("Set", p, cmds);
    QPushButton *del = button("Delete", p, cmds);
    QPushButton *clear = button("Clear", p, cmds);
    QPushButton *save = button("Save", p, cmds);
    QPushButton *load = button("Load", p, cmds);
    QPushButton *saveAs = button("Save As", p, cmds);
    QPushButton *loadAs = button("Load As", p, cmds);
    v->addLayout(cmds);
    m_preview = new QTableWidget(p);
    m_preview->setObjectName("Preview");
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(m_preview, 1);
    buildLinkMenu();

    connect(gen, &QPushButton::clicked, this, &TImpWzd::generateHeader);
    connect(open, &QPushButton::clicked, this, [this] { platform::shellOpen(m_file->currentText()); });
    connect(add, &QPushButton::clicked, this, [this] {
        // Both names are required, while the cell number and the value may stay empty.
        if (m_edField->text().isEmpty() || m_edCellName->text().isEmpty())
            return;
        addLink({m_edField->text(), m_edCellName->text(), m_edCellNumber->text(), m_edValue->text()});
    });
    connect(set, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem *it = m_links->currentItem();
        // Set needs a current row besides the two names and answers a refusal with a beep. It
        // changes the texts only, so the row keeps its check mark.
        if (!it || m_edField->text().isEmpty() || m_edCellName->text().isEmpty()) {
            QApplication::beep();
            return;
        }
        const QStringList t{m_edField->text(), m_edCellName->text(), m_edCellNumber->text(), m_edValue->text()};
        for (int i = 0; i < 4; ++i)
            it->setText(i, t[i]);
    });
    connect(m_links, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *it) {
        m_edField->setText(it->text(0));
        m_edCellName->setText(it->text(1));
        m_edCellNumber->setText(it->text(2));
        m_edValue->setText(it->text(3));
    });
    connect(del, &QPushButton::clicked, this, [this] { delete m_links->currentItem(); });
    connect(clear, &QPushButton::clicked, m_links, &QTreeWidget::clear);
    // Save and Load share one fixed file in the data folder, while Save As and Load As ask for a
    // name.
    connect(save, &QPushButton::clicked, this, [this] { saveLinks(platform::dataFolder() + "cells.dat"); });
    connect(load, &QPushButton::clicked, this, [this] { loadLinks(platform::dataFolder() + "cells.dat", true); });
    connect(saveAs, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Save As", "Text files (*.txt);;All files (*)", true);
        if (!name.isEmpty())
            saveLinks(name);
    });
    // Passing false appends the rows of the file to the mapping already listed; the plain Load
    // replaces it.
    connect(loadAs, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Load As", "Text files (*.txt);;All files (*)", false);
        if (!name.isEmpty())
            loadLinks(name, false);
    });
    return p;
}

// The actions are attached to the list itself. Since buildFieldsPage() gave it the
// ActionsContextMenu policy, Qt shows them as its pop-up menu in the order added here.
void TImpWzd::buildLinkMenu()
{
    auto act = [this](const QString &text, std::function<void()> f) {
        auto *a = new QAction(text, m_links);
        connect(a, &QAction::triggered, this, f);
        m_links->addAction(a);
    };
    auto checkAll = [this](bool on) {
        for (int i = 0; i < m_links->topLevelItemCount(); ++i)
            m_links->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    };
    // The helper is copied into the action, since the local one is gone by the time the user picks
    // the entry.
    act("Check all", [checkAll] { checkAll(true); });
    act("Uncheck All", [checkAll] { checkAll(false); });
    act("Load", [this] { loadLinks(platform::dataFolder() + "cells.dat", true); });
    act("Delete", [this] { delete m_links->currentItem(); });
    act("Clear", [this] { m_links->clear(); });
    act("Statistics", [this] {
        showMessage()(this, "info", QStringLiteral("Count %1").arg(m_links->topLevelItemCount()));
    });
}

// No signal is connected on this page: its widgets simply hold the choices until goNext() leaves
// the page and starts the import.
QWidget *TImpWzd::buildTargetPage()
{
    auto *p = new QWidget;
    auto *v = new QVBoxLayout(p);
    auto *form = new QFormLayout;
    m_table = edit("TableName", "Tablename", p);
    form->addRow("Import to table", m_table);
    v->addLayout(form);
    auto *ex = new QGroupBox(" Excel parameters ", p);
    auto *el = new QVBoxLayout(ex);
    auto *endRow = new QHBoxLayout;
    endRow->addWidget(new QLabel("Set cell to watch the end of data (Default : 1)", ex));
    m_cellEnd = edit("cellend", "1", ex);
    endRow->addWidget(m_cellEnd);
    el->addLayout(endRow);
    m_calc = check("calc", "Calculte position using cell name and cell number", false, ex);
    m_dateConvert = check("DateConvert", "Try to convert date", false, ex);
    m_filterSep = check("FilterSep", "Filter (Delete ; and ' symbols)", false, ex);
    m_nulls = check("nulls", "Insert NULL into empty fields", false, ex);
    m_ignoreFields = check("ignoreFields", "Ignore listing the fields on insert", false, ex);
    m_decimalComma = check("DecimalComma", "Decimal comma", false, ex);
    for (QCheckBox *c : {m_calc, m_dateConvert, m_filterSep, m_nulls, m_ignoreFields, m_decimalComma})
        el->addWidget(c);
    v->addWidget(ex);
    m_clear = check("ClearBeforeInsert", "Clear table before insert", false, p);
    v->addWidget(m_clear);
    m_create = check("CreateTable", "Create the table when it does not exist (types guessed from the data)", false, p);
    m_create->setToolTip("Run import now: a missing table is made from the file's header and first 1,000 rows");
    v->addWidget(m_create);
    auto *mode = new QGroupBox(p);
    mode->setObjectName("RunMode");
    auto *ml = new QVBoxLayout(mode);
    m_mode = new QButtonGroup(this);
    m_asScript = new QRadioButton("Open as SQL script", mode);
    m_runNow = new QRadioButton("Run import now", mode);
    m_mode->addButton(m_asScript, 0);
    m_mode->addButton(m_runNow, 1);
    // Only a starting choice, since goNext() picks the mode again by file size whenever it enters
    // this page.
    m_asScript->setChecked(true);
    ml->addWidget(m_asScript);
    ml->addWidget(m_runNow);
    v->addWidget(mode);
    v->addStretch();
    return p;
}

// Builds the first page of the files list route. The list takes patterns typed above it, lines
// loaded from a file, or the file names that "Generate file list" makes from the pattern and the
// exclude filter.
QWidget *TImpWzd::buildDirsPage()
{
    auto *p = new QWidget;
    auto *v = new QVBoxLayout(p);
    v->addWidget(new QLabel("Directory and filters", p));
    auto *row = new QHBoxLayout;
    m_dirEdit = edit("DirEdit", QDir::homePath() + "/*", p);
    row->addWidget(m_dirEdit, 1);
    QPushButton *browse = button("..", p, row);
    v->addLayout(row);
    auto *mid = new QHBoxLayout;
    m_dirs = new QListWidget(p);
    m_dirs->setObjectName("Dirs");
    mid->addWidget(m_dirs, 1);
    auto *bl = new QVBoxLayout;
    QPushButton *add = button("Add", p, bl);
    QPushButton *del = button("Delete", p, bl);
    QPushButton *clear = button("Clear", p, bl);
    QPushButton *save = button("Save", p, bl);
    QPushButton *load = button("Load", p, bl);
    QPushButton *gen = button("Generate file list", p, bl);
    bl->addStretch();
    mid->addLayout(bl);
    v->addLayout(mid, 1);
    v->addWidget(new QLabel("Exclude filter (Example : .xls;.doc;)", p));
    m_filter = edit("Filter", ".xls;.doc;", p);
    v->addWidget(m_filter);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, "..", QFileInfo(m_dirEdit->text()).absolutePath());
        if (!dir.isEmpty())
            m_dirEdit->setText(dir + (dir.endsWith(u'/') ? "" : "/") + "*");
    });
    connect(add, &QPushButton::clicked, this, [this] { m_dirs->addItem(m_dirEdit->text()); });
    connect(del, &QPushButton::clicked, this, [this] { delete m_dirs->currentItem(); });
    connect(clear, &QPushButton::clicked, m_dirs, &QListWidget::clear);
    // The tool tip takes the text of the clicked row, so a path wider than the list can be read in
    // full.
    connect(m_dirs, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) { m_dirs->setToolTip(it->text()); });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Save", listFilter, true);
        QStringList all;
        for (int i = 0; i < m_dirs->count(); ++i)
            all << m_dirs->item(i)->text();
        if (!name.isEmpty() && !writeLines(name, all))
            showMessage()(this, "Error", "Cannot write " + name);
    });
    connect(load, &QPushButton::clicked, this, [this] {
        const QString name = fileDialog()(this, "Load", listFilter, false);
        if (!name.isEmpty()) {
            m_dirs->clear();
            m_dirs->addItems(readLines(name));
        }
    });
    connect(gen, &QPushButton::clicked, this, [this] {
        // The names are made before the list is cleared, and they replace whatever patterns or
        // files it held.
        const QStringList files = generateFileList(m_dirEdit->text(), m_filter->text());
        m_dirs->clear();
        m_dirs->addItems(files);
        // Sorting stays on from here, so rows that Add or Load bring in later are placed in order
        // as well, not at the end.
        m_dirs->setSortingEnabled(true);
    });
    return p;
}

// Builds the last page of the files list route: the target table, then check boxes for the
// optional columns, each beside the edit that names its column, and a list of extra name and value
// pairs.
QWidget *TImpWzd::buildTablePage()
{
    auto *p = new QWidget;
    auto *g = new QGridLayout(p);
    // The current grid row. It moves on with the last widget placed in a row, so a widget added to
    // an existing row has to go before that step.
    int r = 0;
    g->addWidget(new QLabel("Table :", p), r, 0);
    m_tableEdit = edit("TableEdit", "MEDIA", p);
    g->addWidget(m_tableEdit, r++, 1);
    m_chkId = check("ChkID", "Field to insert ID :", true, p);
    m_idEdit = edit("IDEdit", "ID", p);
    g->addWidget(m_chkId, r, 0);
    g->addWidget(m_idEdit, r++, 1);
    g->addWidget(new QLabel("Start ID", p), r, 0);
    m_idStart = edit("IDStart", "1", p);
    g->addWidget(m_idStart, r++, 1);
    m_chkBlob = check("ChkBlob", "Field to insert blob data :", true, p);
    m_blobEdit = edit("BlobEdit", "DATA", p);
    g->addWidget(m_chkBlob, r, 0);
    g->addWidget(m_blobEdit, r++, 1);
    m_chkFileName = check("ChkFileName", "Field to insert filename :", true, p);
    m_filenameEdit = edit("FilenameEdit", "FILE_NAME", p);
    m_chkFullname = check("ChkFullname", "Full file name", true, p);
    g->addWidget(m_chkFileName, r, 0);
    g->addWidget(m_filenameEdit, r, 1);
    g->addWidget(m_chkFullname, r++, 2);
    m_chkFilesize = check("ChkFilesize", "Field to insert filesize :", false, p);
    m_fileSizeEdit = edit("FileSizeEdit", "FILE_SIZE", p);
    g->addWidget(m_chkFilesize, r, 0);
    g->addWidget(m_fileSizeEdit, r++, 1);
    m_chkMisc = check("ChkMisc", "Misc Field :", true, p);
    g->addWidget(m_chkMisc, r++, 0);
    auto *mrow = new QHBoxLayout;
    mrow->addWidget(new QLabel("Name :", p));
    m_edName = edit("EdName", "1", p);
    mrow->addWidget(m_edName);
    mrow->addWidget(new QLabel("Value :", p));
    m_edMiscValue = edit("EdVALUE", "1", p);
    mrow->addWidget(m_edMiscValue);
    QPushButton *add = button("Add", p, mrow);
    QPushButton *del = button("Delete", p, mrow);
    // Spans three columns, because the file name row above uses a third one for its "Full file
    // name" box.
    g->addLayout(mrow, r++, 0, 1, 3);
    m_misc = new QTreeWidget(p);
    m_misc->setObjectName("LstMisc");
    m_misc->setHeaderLabels({"Name", "Value"});
    m_misc->setRootIsDecorated(false);
    g->addWidget(m_misc, r++, 0, 1, 3);
    m_sqlGen = check("SQLGen", "Generate SQL Script", false, p);
    g->addWidget(m_sqlGen, r++, 0);
    connect(add, &QPushButton::clicked, this, [this] {
        // Giving the list as parent appends the item. Making it current lets the Delete button
        // take back the pair just added.
        auto *it = new QTreeWidgetItem(m_misc, {m_edName->text(), m_edMiscValue->text()});
        m_misc->setCurrentItem(it);
    });
    connect(del, &QPushButton::clicked, this, [this] { delete m_misc->currentItem(); });
    return p;
}

// Runs while the child widgets still exist, as the base class deletes those later.
TImpWzd::~TImpWzd() { dropRun(); }

// Only stores the two values for a later import; nothing is opened here.
void TImpWzd::setup(const QString &connectionString, std::function<void(const QString &)> sqlUpdate)
{
    m_connectionString = connectionString;
    m_sqlUpdate = std::move(sqlUpdate);
}

int TImpWzd::page() const { return m_pages->currentIndex(); }
bool TImpWzd::excel() const { return m_formats->checkedId() == 1; }
// checkedId() is -1 when no button is checked, and that counts as the files list too. CSV is what
// remains when both this and excel() are false.
bool TImpWzd::filesList() const { return m_formats->checkedId() == 2 || m_formats->checkedId() < 0; }

// The page must be an index of pageCaptions, 0 to 6. Back is hidden on the first page, and Next is
// off on page 4, where the import runs. The separator matters for text files only; the format is
// chosen on page 0, so updating its box at each page change is enough.
void TImpWzd::setPage(int page)
{
    m_pages->setCurrentIndex(page);
    m_caption->setText(" " + QString::fromLatin1(pageCaptions[page]));
    m_back->setVisible(page > 0);
    m_next->setEnabled(page != 4);
    m_separator->setEnabled(!excel());
}

void TImpWzd::showEvent(QShowEvent *event)
{
    // While a run is held, showing the window again must not reload the settings or go back to the
    // first page.
    if (!m_run) {
        app::TINISave ini("ZQV\\Import");
        ini.Load(this);
        // The keeper gives rows back as plain texts: each gets its check box again, checked as
        // it was left (a row with no record of it checked, as after loading a mapping file).
        const QString checks = ini.Readstring(m_links->objectName(), kLinkChecks, QString());
        for (int i = 0; i < m_links->topLevelItemCount(); ++i) {
            QTreeWidgetItem *it = m_links->topLevelItem(i);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            // Marks are matched by position: with "10" stored and three rows, the first is
            // checked, the second is not, and the third, having no mark, is checked.
            it->setCheckState(0, i < checks.size() && checks[i] == u'0' ? Qt::Unchecked : Qt::Checked);
        }
        const QStringList recent = readLines(platform::dataFolder() + "files.lst");
        // Clearing the box also empties its edit line, so the text is kept aside and put back
        // after the recent files are in.
        const QString current = m_file->currentText();
        m_file->clear();
        m_file->addItems(recent);
        m_file->setCurrentText(current);
        setPage(0);
    }
    QDialog::showEvent(event);
}

void TImpWzd::hideEvent(QHideEvent *event)
{
    app::TINISave ini("ZQV\\Import");
    // Put back after the save, because showEvent() does not choose a page while a run is held; the
    // user then returns to the page that was left.
    const int shown = m_pages->currentIndex();
    m_pages->setCurrentIndex(0); // the wizard always opens at its first page
    ini.Save(this);
    // One character per row in list order, the form showEvent() reads by index: three rows with
    // the second unchecked give "101".
    QString checks;
    for (int i = 0; i < m_links->topLevelItemCount(); ++i)
        checks += m_links->topLevelItem(i)->checkState(0) == Qt::Checked ? u'1' : u'0';
    ini.Writestring(m_links->objectName(), kLinkChecks, checks);
    m_pages->setCurrentIndex(shown);
    QDialog::hideEvent(event);
}

// Tests what the current page needs before moving on, so a refusal leaves the user on the page
// that can mend it. The files list has its own route and returns before the tests for the other
// two formats.
void TImpWzd::goNext()
{
    const int p = page();
    if (filesList()) {
        if (p == 0)
            setPage(5);
        else if (p == 5)
            setPage(6);
        else if (p == 6)
            startFilesImport();
        return;
    }
    // With several files chosen, an empty list counts as no file, whatever the single box holds.
    if (p == 1 && importFiles().isEmpty()) {
        showMessage()(this, "Error", QString::fromLatin1(fileMissingText));
        return;
    }
    // Excel files skip this test, as the encoding box applies to text. Here it comes before the
    // preview, which is the first step to read the file with that encoding.
    if (p == 1 && !excel() && !knownEncoding(csvOptions().encoding)) {
        showMessage()(this, "Error",
                      QStringLiteral("Unknown encoding \"%1\"").arg(m_encoding->currentText()));
        return;
    }
    // The page is switched first, so its status and progress are in view when the import starts.
    if (p == 3) {
        setPage(4);
        startImport();
        return;
    }
    setPage(p + 1);
    // Filled on the way forward, so the preview matches the file, encoding and format just chosen.
    if (p + 1 == 2)
        fillPreview();
    // Presets the mode by the size of the first file: above editorLimit the import is to run now,
    // up to and including it a script is opened. The user can still change it on the page.
    if (p + 1 == 3 && !importFiles().isEmpty())
        (QFileInfo(importFiles().first()).size() > editorLimit ? m_runNow : m_asScript)->setChecked(true);
}

void TImpWzd::goBack()
{
    const int p = page();
    // Going back from the run page gives the import up, as no other page shows its progress.
    if (p == 4)
        dropRun();
    // Pages 5 and 6 follow page 4 in the stack but not in the route, so counting down from 5 would
    // end on the run page.
    if (p == 6)
        setPage(5);
    else if (p == 5)
        setPage(0);
    else
        setPage(std::max(0, p - 1));
}

// Closing the dialog gives up an import still going, before the window is hidden.
void TImpWzd::reject()
{
    dropRun();
    QDialog::reject();
}

// The check box decides between the file list and the single name, which is trimmed. An empty
// result means nothing was chosen; callers that want one file use value(0), which then gives an
// empty string.
QStringList TImpWzd::importFiles() const
{
    QStringList files;
    if (m_multi->isChecked()) {
        for (int i = 0; i < m_files->count(); ++i)
            files << m_files->item(i)->text();
    } else if (!m_file->currentText().trimmed().isEmpty()) {
        files << m_file->currentText().trimmed();
    }
    return files;
}

// An empty separator falls back to a comma. The separator is not trimmed, so that a space or a tab
// can be used, while blanks around the encoding name are removed.
CsvOptions TImpWzd::csvOptions() const
{
    CsvOptions o;
    o.separator = m_separator->text().isEmpty() ? QStringLiteral(",") : m_separator->text();
    o.encoding = m_encoding->currentText().trimmed().toLatin1();
    return o;
}

// The texts go to the columns in order: table field, cell name, cell number, value. Qt draws the
// check box only once a state is set, so the flag alone would not do.
void TImpWzd::addLink(const QStringList &texts, bool checked)
{
    auto *it = new QTreeWidgetItem(m_links, texts);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// Writes one line per row with its four texts joined by tabs. Check marks are not part of the
// format, so loadLinks() checks the rows it reads.
void TImpWzd::saveLinks(const QString &path)
{
    QStringList lines;
    for (int i = 0; i < m_links->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *it = m_links->topLevelItem(i);
        lines << QStringList{it->text(0), it->text(1), it->text(2), it->text(3)}.join(u'\t');
    }
    if (!writeLines(path, lines))
        showMessage()(this, "Error", "Cannot write " + path);
}

void TImpWzd::loadLinks(const QString &path, bool clearFirst)
{
    if (clearFirst) {
        // Tested before the clear, so a mapping that was never saved leaves the listed rows
        // untouched.
        if (!QFileInfo::exists(path))
            return;
        m_links->clear();
    }
    for (const QString &line : readLines(path)) {
        QStringList t = line.split(u'\t');
        // Lines are brought to exactly four texts: one with only a field and a cell name gets an
        // empty number and value, and anything after the fourth is cut off.
        while (t.size() < 4)
            t << QString();
        addLink(t.mid(0, 4));
    }
    // Goes over the whole list, so rows that were there before an appended file are checked again
    // too.
    for (int i = 0; i < m_links->topLevelItemCount(); ++i)
        m_links->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

// Appends one mapping per header cell, with the header text as both table field and cell name and
// an empty value. Rows already listed stay.
void TImpWzd::generateHeader()
{
    const QString file = importFiles().value(0);
    ImportOptions o;
    o.csv = csvOptions();
    const int hrow = m_headerRow->text().toInt();
    // toInt() gives 0 for text that is not a number, so an empty, zero or negative entry falls
    // back to row 1.
    o.headerRow = hrow > 0 ? hrow : 1;
    o.firstDataRow = o.headerRow + 1;
    try {
        auto source = openImportSource(file, o);
        const QStringList header = source->header();
        for (int k = 0; k < header.size(); ++k) {
            if (excel() && header[k].isEmpty())
                break; // a sheet's header ends at its first empty cell
            // The cell number counts from 1 for a sheet and from 0 for a text file: the third
            // column becomes 3 in Excel and 2 in CSV.
            addLink({header[k], header[k], QString::number(excel() ? k + 1 : k), QString()});
        }
    } catch (const std::exception &e) {
        showMessage()(this, "Error", QString::fromUtf8(e.what()));
    }
    for (int i = 0; i < m_links->topLevelItemCount(); ++i)
        m_links->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

// Shows at most 100 records with the options as they stand on the pages. With no file, or one that
// does not exist, the table stays empty.
void TImpWzd::fillPreview()
{
    m_preview->clear();
    m_preview->setRowCount(0);
    m_preview->setColumnCount(0);
    const QString file = importFiles().value(0);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    ImportOptions o;
    o.csv = csvOptions();
    // Unlike in generateHeader(), a header row of 0 is let through here, while the first data row
    // is at least 1. Empty boxes therefore give 0 and 1.
    o.headerRow = std::max(0, m_headerRow->text().toInt());
    o.firstDataRow = std::max(1, m_firstRow->text().toInt());
    try {
        const QList<QStringList> rows = previewRecords(file, o, 100);
        // Records may differ in length, so the table gets the width of the longest one and shorter
        // rows end in empty cells.
        int cols = 0;
        for (const QStringList &r : rows)
            cols = std::max(cols, int(r.size()));
        m_preview->setColumnCount(cols);
        m_preview->setRowCount(int(rows.size()));
        // A cell shows no more than the first 200 characters of its text.
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                m_preview->setItem(r, c, new QTableWidgetItem(rows[r][c].left(200)));
    } catch (const std::exception &e) {
        // The table was emptied above, so it needs one cell to hold the error text. The message
        // stands in the preview and the page stays usable, for instance to correct the row
        // numbers.
        m_preview->setColumnCount(1);
        m_preview->setRowCount(1);
        m_preview->setItem(0, 0, new QTableWidgetItem(QString::fromUtf8(e.what())));
    }
}

} // namespace transfer
