/*
 * Runs the table designer and its list of reusable column templates. Grid rows come from typing,
 * from a template through the chosen signal, or from an existing table read by prepareForTable();
 * input() turns them into a TableInput, from which generateTable() gets its statement. Grid column
 * 0 holds the key mark, so cell c of a template belongs in grid column c + 1. The template file is
 * the state both dialogs share: it is read afresh before a change and rewritten whole, after which
 * the list is reloaded.
 */
#include "ddl/ui/table_dialog.h"
#include "platform/save_file.h"

#include "app/cfg.h"
#include "app/options_settings.h"
#include "app/ui/color_selector.h"
#include "connections/placeholders.h"
#include "ddl/ddl_script.h"
#include "platform/folders.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTableWidget>
#include <QTreeWidget>

namespace ddl
{

namespace
{

// The grid's columns without the key mark. Reading and writing both bring a line to exactly this
// many cells.
constexpr int kTemplateFields = 8;
// The order is the grid's column order, which input() reads by number, so moving a header means
// changing input() too.
const char *const kHeaders[] = {"PK",       "Name",   "Data type", "Length", "Default Value",
                                "NOT NULL", "UNIQUE", "CHECK",     "COMMENT"};
const char *const kTemplateHeaders[] = {"Name",     "Data type", "Length", "Default value",
                                        "Not null", "UNIQUE",    "CHECK",  "Comment"};

QString cellText(const QTableWidget *grid, int row, int column)
{
    // A cell that was never filled has no item at all, and it counts as empty text.
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

QString fieldTemplatesFile()
{
    return platform::dataFolder() + "field.zqv";
}

// Each line is one template with its cells split at tabs. The bytes are tried as UTF-8 first, and
// the error flag is looked at only after decoding, when it has a meaning.
QList<QStringList> readFieldTemplates(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {}; // missing or unreadable: no templates
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) // a file brought over from Windows
        text = QStringDecoder("windows-1252")(bytes);
    QList<QStringList> out;
    // Accepts all three kinds of line ending and drops blank lines. A template of eight empty
    // cells is not lost, since its line still holds seven tabs.
    for (const QString &line : text.split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts)) {
        QStringList cells = line.split(u'\t');
        // Brings the line to eight cells so callers can index without checking: "ID" and "INTEGER"
        // get six empty cells after them, while a line of ten loses its last two.
        while (cells.size() < kTemplateFields)
            cells << QString();
        out << cells.mid(0, kTemplateFields);
    }
    return out;
}

void writeFieldTemplates(const QString &file, const QList<QStringList> &templates)
{
    QString text;
    // Taken by value, so padding and cleaning do not alter the caller's list.
    for (QStringList cells : templates) {
        while (cells.size() < kTemplateFields)
            cells << QString();
        // A tab or a line break inside a cell would shift the fields of the line.
        for (QString &c : cells)
            c.replace(QRegularExpression("[\t\r\n]"), " ");
        text += cells.mid(0, kTemplateFields).join(u'\t') + "\r\n";
    }
    // The text is complete before the file is opened. The three steps run in order and stop at the
    // first failure, and any failure becomes a db::Error, which callers must catch.
    platform::SaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        throw db::Error(QObject::tr("Cannot write %1: %2").arg(file, out.errorString()));
}

TTemplatesDialog::TTemplatesDialog(QWidget *parent) : QDialog(parent), m_list(new QTreeWidget(this))
{
    setWindowTitle(tr("Type templates"));
    m_list->setObjectName("Templates");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QStringList headers;
    for (const char *h : kTemplateHeaders)
        headers << tr(h);
    m_list->setHeaderLabels(headers);
    auto *load = new QPushButton(tr("load"), this);
    auto *remove = new QPushButton(tr("delete"), this);
    load->setObjectName("Load");
    remove->setObjectName("Delete");
    // Enter loads the chosen templates; it never deletes them.
    load->setDefault(true);
    remove->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(load);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(640, 320);
    // The question is a replaceable function; this default asks with a message box, and
    // deleteSelected() goes ahead only on true.
    confirm = [this](const QString &q) {
        return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    // Shared by double click and the load button. It sends the current item alone, even if more
    // are selected. The row number finds the cells in m_templates, and the const_cast is there
    // because indexOfTopLevelItem() takes a non-const pointer.
    auto choose = [this] {
        const QTreeWidgetItem *item = m_list->currentItem();
        if (!item)
            return;
        emit chosen(m_templates.value(m_list->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item))));
        accept();
    };
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, choose);
    connect(load, &QPushButton::clicked, this, choose);
    connect(remove, &QPushButton::clicked, this, &TTemplatesDialog::deleteSelected);
    reload();
}

// Fills the list and m_templates from one reading, so row i of the list is entry i of m_templates.
// The other methods look entries up by row and depend on this, so sorting the list alone would
// break them.
void TTemplatesDialog::reload()
{
    m_templates = readFieldTemplates(fieldTemplatesFile());
    m_list->clear();
    for (const QStringList &t : m_templates)
        m_list->addTopLevelItem(new QTreeWidgetItem(t));
}

void TTemplatesDialog::deleteSelected()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    // With nothing selected the user is not asked at all.
    if (selected.isEmpty() || !confirm(tr("Delete selected?")))
        return;
    // Collects what stays rather than removing what goes: with rows 0 to 2 and row 1 selected,
    // entries 0 and 2 are written back. If writing fails, the list is left as it was.
    QList<QStringList> kept;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (!m_list->topLevelItem(i)->isSelected())
            kept << m_templates.value(i);
    try {
        writeFieldTemplates(fieldTemplatesFile(), kept);
    } catch (const db::Error &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
        return;
    }
    reload();
}

// The grid starts with one blank row. The buttons beside it have autoDefault off, so Enter does
// not trigger them and "Generate" remains the default.
TCreateTableDialog::TCreateTableDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("Create table"), services, parent), m_name(new QLineEdit("T1", this)),
      m_description(new QLineEdit("Just a table", this)), m_grid(new QTableWidget(1, kColumns, this)),
      m_preview(new QPlainTextEdit(this))
{
    m_name->setObjectName("Name");
    m_description->setObjectName("Description");
    m_grid->setObjectName("Columns");
    registerField("Name", m_name);
    registerField("Columns", m_grid);
    auto *form = new QFormLayout;
    form->addRow(tr("Name"), m_name);
    form->addRow(tr("Description"), m_description);
    body()->addLayout(form);

    QStringList headers;
    for (const char *h : kHeaders)
        headers << QString::fromLatin1(h);
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Lets eventFilter() see the grid's key presses before the grid handles them.
    m_grid->installEventFilter(this);
    m_grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_grid->setAlternatingRowColors(true);
    QPalette palette = m_grid->palette();
    const auto rowColor = [](const char *name) {
        return app::TColorSelector::toQColor(app::cfg().GetInt(name, app::gridColorDefault(name)));
    };
    // With alternating colours on, Qt paints rows in turn with Base and AlternateBase, so two
    // palette entries colour the whole grid.
    palette.setColor(QPalette::Base, rowColor("Firstrowcolor"));
    palette.setColor(QPalette::AlternateBase, rowColor("Secondrowcolor"));
    m_grid->setPalette(palette);
    recolor();

    auto *side = new QVBoxLayout;
    // Makes a side button for a method without parameters. The lambda swallows the checked flag
    // that clicked() sends, and it copies the method pointer because the helper's parameter is
    // gone by the time of a click.
    auto button = [&](const char *name, const QString &caption, void (TCreateTableDialog::*slot)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        side->addWidget(b);
        return b;
    };
    // Up, Down and Add are built by hand because moveRow() and addRow() take a parameter and do
    // not fit the helper's pointer type.
    auto *up = new QPushButton(tr("Up"), this);
    up->setObjectName("Up");
    up->setAutoDefault(false);
    connect(up, &QPushButton::clicked, this, [this] { moveRow(-1); });
    auto *down = new QPushButton(tr("Down"), this);
    down->setObjectName("Down");
    down->setAutoDefault(false);
    connect(down, &QPushButton::clicked, this, [this] { moveRow(1); });
    side->addWidget(up);
    side->addWidget(down);
    button("Clear", tr("Clear"), &TCreateTableDialog::clearRows);
    button("DeleteRow", tr("Delete"), &TCreateTableDialog::deleteRow);
    button("SetPK", tr("Set primary key"), &TCreateTableDialog::setPrimaryKey);
    auto *add = new QPushButton(tr("Add"), this);
    add->setObjectName("AddRow");
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] { addRow(); });
    side->addWidget(add);
    button("TypeTemplates", tr("Type templates"), &TCreateTableDialog::showTemplates);
    button("SaveTemplate", tr("Save as template"), &TCreateTableDialog::saveTemplate);
    side->addStretch();
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_grid, 1);
    middle->addLayout(side);
    body()->addLayout(middle);

    m_preview->setObjectName("Preview");
    m_preview->setReadOnly(true);
    m_preview->hide();
    body()->addWidget(m_preview);
    auto *generate = new QPushButton(tr("Generate"), this);
    generate->setObjectName("Generate");
    generate->setDefault(true);
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName("Close");
    connect(generate, &QPushButton::clicked, this, &TCreateTableDialog::generateTable);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(generate);
    buttons->addWidget(close);
    body()->addLayout(buttons);
    resize(900, 420);
}

QString TCreateTableDialog::preview() const
{
    return m_preview->toPlainText();
}

// Gives each row a key cell and makes it read-only. Call it whenever rows are added, emptied or
// swapped, because setPrimaryKey() uses these cells without testing for null.
void TCreateTableDialog::recolor()
{
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        QTableWidgetItem *pk = m_grid->item(r, 0);
        if (!pk) {
            pk = new QTableWidgetItem;
            m_grid->setItem(r, 0, pk);
        }
        pk->setFlags(pk->flags() & ~Qt::ItemIsEditable); // the key is set by its button only
    }
}

void TCreateTableDialog::addRow(const QStringList &cells)
{
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    // Cells shift one column right, past the key mark: a name, type and length land in columns 1
    // to 3, and the rest stays empty. Surplus cells are dropped.
    for (int c = 0; c < cells.size() && c + 1 < kColumns; ++c)
        m_grid->setItem(row, c + 1, new QTableWidgetItem(cells[c]));
    recolor();
    m_grid->setCurrentCell(row, 1);
}

void TCreateTableDialog::moveRow(int step)
{
    const int row = m_grid->currentRow();
    const int to = row + step;
    // Covers no current row (-1) as well as moves past either end.
    if (row < 0 || to < 0 || to >= m_grid->rowCount())
        return;
    // Both items are taken out before either is put back, because setItem() deletes an item it
    // finds in the cell. An empty cell travels as a null pointer and leaves the other side empty.
    for (int c = 0; c < kColumns; ++c) {
        QTableWidgetItem *a = m_grid->takeItem(row, c);
        QTableWidgetItem *b = m_grid->takeItem(to, c);
        m_grid->setItem(row, c, b);
        m_grid->setItem(to, c, a);
    }
    recolor();
    m_grid->setCurrentCell(to, m_grid->currentColumn());
}

void TCreateTableDialog::deleteRow()
{
    const int row = m_grid->currentRow();
    if (row < 0)
        return;
    if (m_grid->rowCount() == 1) { // the only row is emptied
        // takeItem() gives up ownership, so the item is deleted here; for an empty cell that is a
        // harmless delete of null.
        for (int c = 0; c < kColumns; ++c)
            delete m_grid->takeItem(0, c);
    } else {
        m_grid->removeRow(row);
    }
    recolor();
}

void TCreateTableDialog::clearRows()
{
    // Going through zero rows discards all items, the key mark included, and leaves one blank row.
    m_grid->setRowCount(0);
    m_grid->setRowCount(1);
    recolor();
}

void TCreateTableDialog::setPrimaryKey()
{
    const int row = m_grid->currentRow();
    if (row < 0)
        return;
    // Marks the current row and clears the others, so one column at most is the key: with the
    // second of three rows current, only that one shows "Y".
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->item(r, 0)->setText(r == row ? "Y" : QString());
}

void TCreateTableDialog::saveTemplate()
{
    const int row = m_grid->currentRow();
    if (row < 0)
        return;
    // The file is read again rather than taken from the open list, so the new template is added to
    // what is stored now.
    QList<QStringList> all = readFieldTemplates(fieldTemplatesFile());
    QStringList cells;
    // Starts at 1 because a template holds no key mark.
    for (int c = 1; c < kColumns; ++c)
        cells << cellText(m_grid, row, c);
    all << cells;
    try {
        writeFieldTemplates(fieldTemplatesFile(), all);
    } catch (const db::Error &e) {
        complain(e.message(), {});
        return;
    }
    if (m_templates)
        m_templates->reload();
}

void TCreateTableDialog::showTemplates()
{
    // Created and connected once, at the first showing. Connecting each time would add several
    // rows for one choice.
    if (!m_templates) {
        m_templates = new TTemplatesDialog(this);
        connect(m_templates, &TTemplatesDialog::chosen, this,
                [this](const QStringList &cells) { addRow(cells); });
    }
    m_templates->reload();
    // open() returns at once, so the choice comes back later through the chosen signal.
    m_templates->open();
}

TableInput TCreateTableDialog::input() const
{
    TableInput in{m_name->text(), m_description->text(), {}};
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        // Grid columns 1 to 8 go into ColumnRow by position. Blank rows are passed on too.
        ColumnRow row{cellText(m_grid, r, 1), cellText(m_grid, r, 2), cellText(m_grid, r, 3),
                      cellText(m_grid, r, 4), cellText(m_grid, r, 5), cellText(m_grid, r, 6),
                      cellText(m_grid, r, 7), cellText(m_grid, r, 8)};
        // Any text in column 0 counts as the key mark.
        row.primaryKey = !cellText(m_grid, r, 0).isEmpty();
        in.rows << row;
    }
    return in;
}

void TCreateTableDialog::generateTable()
{
    if (m_name->text().trimmed().isEmpty()) { // nothing happens, as before, but the user is told
        complain(tr(kNameRequiredText), "Name");
        return;
    }
    const TableInput in = input();
    QString raw;
    // The statement is also kept in raw, since the preview shows it without what PrepareScript()
    // does to it. Capturing by reference requires generate() to run the function before it
    // returns.
    const bool done = generate([&](db::Dialect d) {
        raw = createTableStatement(in, d);
        return connections::PrepareScript(raw);
    });
    // The rows stay: the dialog shows them again next time, to change and generate anew.
    if (done)
        m_preview->setPlainText(raw);
}

// Fills the grid with the columns of an existing table. The grid is disabled while the reading is
// under way, and the name is set at once.
void TCreateTableDialog::prepareForTable(const QString &table, const QString &profile)
{
    clearRows();
    m_name->setText(table);
    m_grid->setEnabled(false);
    // Numbers the calls so a late answer can be recognised: if table A is request 1 and B becomes
    // request 2, the answer for A finds 1 != 2 and changes nothing.
    const int request = ++m_request;
    readCatalogue(
        this, profile,
        [this, table, request](db::Connection &c) -> std::function<void()> {
            // The reading step touches no widgets; all changes to the grid wait in the function it
            // returns.
            const QList<ColumnRow> rows = readExistingColumns(c, table);
            return [this, rows, request] {
                if (request != m_request)
                    return;
                m_grid->setEnabled(true);
                m_grid->setRowCount(0);
                for (const ColumnRow &r : rows)
                    addRow({r.name, r.type, r.length});
                // A table without readable columns still leaves one blank row to type in.
                if (rows.isEmpty())
                    clearRows();
                if (loaded)
                    loaded();
            };
        },
        [this, request](const QString &message) {
            if (request != m_request)
                return;
            // A failed reading also unlocks the grid, with the blank row left by clearRows(), and
            // still calls loaded, so a waiting caller hears of both outcomes.
            m_grid->setEnabled(true);
            complain(message, {});
            if (loaded)
                loaded();
        });
}

bool TCreateTableDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete) {
            deleteRow();
            return true;
        }
        // Down on the last row appends a new one. The column is remembered first, because addRow()
        // jumps to column 1, and with no current column the Name cell is used. Returning true
        // keeps the grid from handling the key again.
        if (key == Qt::Key_Down && m_grid->currentRow() == m_grid->rowCount() - 1) {
            const int column = m_grid->currentColumn();
            addRow();
            m_grid->setCurrentCell(m_grid->rowCount() - 1, column < 0 ? 1 : column);
            return true;
        }
    }
    return TCreateDialog::eventFilter(watched, event);
}

} // namespace ddl
