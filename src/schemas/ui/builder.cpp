/*
 * A dialog that edits tree schemas through the application settings. Opening a file loads it into
 * the settings and fills the controls from there; saving collects the controls into a TreeSchema
 * and writes it to a file. The query texts are the exception: the editor shows one kind's query at
 * a time, and the settings hold them all under the kind's name plus "_sql". An edited query
 * therefore has to be stored with saveQuery() before another row is selected or the schema is
 * saved. The check of all queries also runs what the settings hold, not what the editor shows.
 */
#include "schemas/ui/builder.h"

#include "app/cfg.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "platform/folders.h"
#include "schemas/object_kinds.h"
#include "schemas/ui/object_tree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace schemas {

// Row k - 1 of the grid stands for kind k. Column 0 holds its check box, columns 1 to 3 its owner,
// name and source; the other methods rely on this layout.
TBuilder::TBuilder(QWidget *parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_grid(new QTableWidget(kKindCount, 4, this)),
      m_tableDirect(new QCheckBox(tr("Access to tables"), this)),
      m_procDirect(new QCheckBox(tr("Access to procedures "), this)),
      m_sysTables(new QCheckBox(tr("Show system tables"), this)), m_delimiter(new QComboBox(this)),
      m_description(new QLineEdit(this)), m_explain(new QComboBox(this)), m_view(new QComboBox(this)),
      m_query(new QPlainTextEdit(this))
{
    setObjectName("Builder");
    setWindowTitle("Builder");
    resize(1000, 680);

    // The buttons call these three through the members at the moment of the click, so a
    // replacement set after construction takes effect.
    askName = [this](const QString &title, const QString &label, bool *ok) {
        return QInputDialog::getText(this, title, label, QLineEdit::Normal, QString(), ok);
    };
    confirm = [this](const QString &q) {
        return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // Without a main window the report is dropped.
    showReport = [](const QString &report) {
        if (app::TAForm *f = app::TAForm::instance())
            f->forms().CreateDescFormNote(report, "Check sql result");
    };

    // Left: the schema files.
    auto *left = new QWidget(this);
    auto *leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    auto *listBar = new QToolBar(left);
    // Makes a toolbar button whose action runs inside the main window's guarded() when there is
    // one, and directly otherwise. The window is looked up at each click. `fn` is captured by
    // value because it must outlive this constructor.
    const auto add = [this](QToolBar *bar, QStyle::StandardPixmap icon, const QString &text, auto fn) {
        QAction *a = bar->addAction(style()->standardIcon(icon), text);
        a->setToolTip(text);
        connect(a, &QAction::triggered, this, [this, fn] {
            if (app::TAForm *f = app::TAForm::instance())
                f->guarded(fn);
            else
                fn();
        });
        return a;
    };
    // Cancelling leaves `ok` false and writes nothing. The test is on `ok` and not on the name, so
    // an empty name that was confirmed goes on to writeSchema(), which throws.
    add(listBar, QStyle::SP_FileDialogNewFolder, tr("New schema"), [this] {
        bool ok = false;
        const QString name = askName(tr("New schema"), tr("Enter new schema name : "), &ok);
        if (ok)
            newSchema(name);
    });
    add(listBar, QStyle::SP_DialogSaveButton, tr("Save schema"), [this] { saveSelected(); });
    add(listBar, QStyle::SP_DriveFDIcon, tr("Save As ..."), [this] {
        bool ok = false;
        const QString name = askName(tr("New schema"), tr("Enter new schema name : "), &ok);
        if (ok)
            saveSchema(name);
        reloadList();
    });
    add(listBar, QStyle::SP_TrashIcon, tr("Delete schema"), [this] { deleteSelected(); });
    add(listBar, QStyle::SP_DirOpenIcon, tr("Open data's directory"), [] {
        if (app::TAForm *f = app::TAForm::instance())
            f->runCommand("DataDirectory");
    });
    add(listBar, QStyle::SP_BrowserReload, tr("Reload schema list"), [this] { reloadList(); });
    leftLay->addWidget(listBar);
    m_list->setObjectName("SchemaList");
    leftLay->addWidget(m_list);
    // Tied to the click and not to the change of the current row: reloadList() and IndexOfSchema()
    // move the current row, and that alone must not load a schema over the settings.
    connect(m_list, &QListWidget::itemClicked, this, [this] { openSelected(); });

    // Right: the grid of kinds, the schema-wide values, the query editor.
    auto *right = new QWidget(this);
    auto *rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    m_grid->setObjectName("KindGrid");
    m_grid->setHorizontalHeaderLabels({" Object ", " Owner ", " Name ", " Source "});
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int k = 1; k <= kKindCount; ++k) {
        auto *box = new QCheckBox(GetObjName(k), m_grid);
        // toControls() finds the box again by this name, so both have to build it the same way.
        box->setObjectName("SQL" + GetObjName(k).remove(' '));
        m_grid->setCellWidget(k - 1, 0, box);
        // Each cell gets an item now because fromControls() and toControls() use item() without
        // testing for null.
        for (int c = 1; c < 4; ++c)
            m_grid->setItem(k - 1, c, new QTableWidgetItem);
    }
    // The row is -1 when no cell is current; selectRow() ignores that.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) { selectRow(row); });
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu(this);
        connect(menu.addAction(tr("Select all")), &QAction::triggered, this, [this] { selectAll(1); });
        connect(menu.addAction(tr("Unselect all")), &QAction::triggered, this, [this] { selectAll(0); });
        connect(menu.addAction(tr("Invert selection")), &QAction::triggered, this, [this] { selectAll(2); });
        // The position arrives in the coordinates of the viewport, not of the table with its
        // header. exec() blocks, so the menu may live on the stack.
        menu.exec(m_grid->viewport()->mapToGlobal(p));
    });
    rightLay->addWidget(m_grid, 3);

    auto *groups = new QHBoxLayout;
    auto *direct = new QGroupBox(tr(" Direct access "), right);
    auto *directLay = new QVBoxLayout(direct);
    directLay->addWidget(m_tableDirect);
    directLay->addWidget(m_procDirect);
    directLay->addWidget(m_sysTables);
    auto *delimRow = new QFormLayout;
    m_delimiter->setEditable(true);
    m_delimiter->addItems({";", "go", "/"});
    m_delimiter->setObjectName("Delimiter");
    delimRow->addRow(tr("SQL delimiter"), m_delimiter);
    directLay->addLayout(delimRow);
    groups->addWidget(direct);
    auto *descGroup = new QGroupBox(tr(" Description "), right);
    (new QVBoxLayout(descGroup))->addWidget(m_description);
    auto *plan = new QGroupBox(tr(" Plan "), right);
    auto *planLay = new QFormLayout(plan);
    // Editable, since a schema may hold a command that is not among the choices. The fixed minimum
    // length keeps the long plan statements from setting the width of the dialog.
    for (QComboBox *c : {m_explain, m_view}) {
        c->setEditable(true);
        c->setMinimumContentsLength(30);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    // The explain choices are listed in array order with index 1 selected, the view choices in
    // reverse with index 0 selected. Both thus start on array entry 1, the
    // SYSTEM.HTMLDB_PLAN_TABLE pair; changing one order or index alone would pair a command with
    // the wrong table.
    m_explain->addItems({kPlanExplainChoices[0], kPlanExplainChoices[1]});
    m_explain->setCurrentIndex(1);
    m_view->addItems({kPlanViewChoices[1], kPlanViewChoices[0]});
    m_view->setCurrentIndex(0);
    planLay->addRow(tr("Explain plan command "), m_explain);
    planLay->addRow(tr("View plan table"), m_view);
    auto *middle = new QVBoxLayout;
    middle->addWidget(descGroup);
    middle->addWidget(plan);
    groups->addLayout(middle, 1);
    rightLay->addLayout(groups);

    auto *queryBar = new QToolBar(right);
    add(queryBar, QStyle::SP_DialogSaveButton, tr("Save"), [this] { saveQuery(); });
    add(queryBar, QStyle::SP_DialogOpenButton, tr("Load from file"), [this] {
        const QString f = QFileDialog::getOpenFileName(this, tr("Load from file"), QString(), "*.*");
        QFile file(f);
        // The name is empty when the user cancels. The file is decoded as UTF-8 and replaces only
        // the editor's text; the settings change with "Save".
        if (!f.isEmpty() && file.open(QIODevice::ReadOnly))
            m_query->setPlainText(QString::fromUtf8(file.readAll()));
    });
    add(queryBar, QStyle::SP_ArrowForward, tr("Open in SQL Editor"), [this] {
        if (app::TAForm *f = app::TAForm::instance())
            f->SQLUpdate(m_query->toPlainText(), QString());
        // The dialog is shown modally, so it has to close before the user can work in the SQL
        // editor.
        accept();
    });
    add(queryBar, QStyle::SP_ArrowBack, tr("Load SQL from SQL Editor"), [this] {
        // Without a main window or an SQL form the query stays as it is.
        if (app::TAForm *f = app::TAForm::instance())
            if (app::TDocumentForm *d = f->forms().GetSQLForm())
                m_query->setPlainText(d->text());
    });
    add(queryBar, QStyle::SP_DialogApplyButton, tr("Check all"), [this] { showReport(checkAll()); });
    rightLay->addWidget(queryBar);
    m_query->setObjectName("QueryEditor");
    m_query->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    rightLay->addWidget(m_query, 2);

    auto *split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 780});
    (new QVBoxLayout(this))->addWidget(split);
    // Fills the list and marks a row but opens no file, so the controls keep their initial values
    // until a schema is clicked or OpenSchema() is called.
    reloadList();
}

// Takes the kind counted from 1 and gives null outside 1 to kKindCount. The callers here stay in
// that range and use the result untested.
QCheckBox *TBuilder::categoryBox(int kind) const
{
    return qobject_cast<QCheckBox *>(m_grid->cellWidget(kind - 1, 0));
}

TreeSchema TBuilder::fromControls() const
{
    TreeSchema s;
    s.tableDirect = m_tableDirect->isChecked();
    s.sysTables = m_sysTables->isChecked();
    s.procDirect = m_procDirect->isChecked();
    s.delimiter = m_delimiter->currentText();
    s.description = m_description->text();
    s.planExplain = m_explain->currentText();
    s.planView = m_view->currentText();
    for (int k = 1; k <= kKindCount; ++k) {
        KindSettings &ks = s.kinds[k - 1];
        ks.open = categoryBox(k)->isChecked();
        ks.owner = m_grid->item(k - 1, 1)->text();
        ks.name = m_grid->item(k - 1, 2)->text();
        ks.source = m_grid->item(k - 1, 3)->text();
        // The grid has no column for the query, so it comes from the settings, where LoadSchema()
        // and saveQuery() put it. Text still unsaved in the editor is not included.
        ks.sql = app::cfg().GetString(GetObjName(k) + "_sql", {});
    }
    return s;
}

void TBuilder::toControls(const TreeSchema &s)
{
    m_tableDirect->setChecked(s.tableDirect);
    m_procDirect->setChecked(s.procDirect);
    m_sysTables->setChecked(s.sysTables);
    // An empty delimiter is shown as ";", so saving the schema again writes ";".
    m_delimiter->setCurrentText(s.delimiter.isEmpty() ? ";" : s.delimiter);
    m_description->setText(s.description);
    // The boxes are editable, so a command that is not in the list is shown as well.
    m_explain->setCurrentText(s.planExplain);
    m_view->setCurrentText(s.planView);
    // Looks the row up by the box's name instead of taking k - 1, ignoring case. A kind called "A
    // B" is found under "SQLAB". Kinds whose names differ only in blanks or case would share a
    // row.
    for (int k = 1; k <= kKindCount; ++k) {
        // The box whose name is "SQL" + the category without blanks.
        const QString boxName = ("SQL" + GetObjName(k).remove(' ')).toUpper();
        for (int r = 0; r < kKindCount; ++r) {
            QCheckBox *box = categoryBox(r + 1);
            if (box->objectName().toUpper() != boxName)
                continue;
            const KindSettings &ks = s.kinds[k - 1];
            box->setChecked(ks.open);
            m_grid->item(r, 1)->setText(ks.owner);
            m_grid->item(r, 2)->setText(ks.name);
            m_grid->item(r, 3)->setText(ks.source);
        }
    }
    // Refreshes the editor for the row in use, or for the first one when none was selected yet.
    // The query comes from the settings and not from `s`, so the schema has to be loaded into them
    // before this call.
    selectRow(m_row < 0 ? 0 : m_row);
}

QString TBuilder::selectedName() const
{
    const QListWidgetItem *i = m_list->currentItem();
    return i ? i->text() : QString();
}

void TBuilder::reloadList()
{
    // Read before clear(), which resets the current row. The position is remembered, not the file
    // name, so after a file is added or removed the same row may show another schema. With row 3
    // remembered and only 3 files left, 3 < 3 fails and row 0 stays selected.
    const int remembered = m_list->currentRow();
    m_list->clear();
    for (const QString &f : schemaFiles())
        m_list->addItem(new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), f));
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    if (remembered >= 0 && remembered < m_list->count())
        m_list->setCurrentRow(remembered);
}

void TBuilder::openSelected()
{
    const QString name = selectedName();
    // When the file has gone since the list was read, LoadSchema() returns false, and both
    // settings and controls stay as they were.
    if (name.isEmpty() || !LoadSchema(name))
        return;
    toControls(schemaFromSettings());
}

// Also makes the match the current row, which OpenSchema() needs because openSelected() works on
// the selection. Case is ignored, but the extension counts, since the list shows full file names.
int TBuilder::IndexOfSchema(const QString &schema)
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->text().compare(schema, Qt::CaseInsensitive) == 0) {
            m_list->setCurrentRow(i);
            return i;
        }
    return -1;
}

// A name that is not in the list still shows the dialog, with the controls unchanged. exec()
// returns only when the dialog closes.
void TBuilder::OpenSchema(const QString &schema)
{
    if (IndexOfSchema(schema) >= 0)
        openSelected();
    exec();
}

void TBuilder::saveSchema(const QString &name)
{
    writeSchema(name, fromControls());
}

// Clears just the check boxes; owners, names, sources, delimiter, description, plan commands and
// queries carry over into the new file. The boxes must be cleared first because saveSchema() reads
// the controls.
void TBuilder::newSchema(const QString &name)
{
    for (int k = 1; k <= kKindCount; ++k)
        categoryBox(k)->setChecked(false);
    for (QCheckBox *b : {m_tableDirect, m_procDirect, m_sysTables})
        b->setChecked(false);
    saveSchema(name);
    reloadList();
}

void TBuilder::saveSelected()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    // writeSchema() appends ".scm" itself, so the extension is cut here. Cutting at the last dot
    // keeps earlier ones: "my.db.scm" is saved under "my.db".
    const qsizetype dot = name.lastIndexOf('.');
    saveSchema(dot < 0 ? name : name.left(dot));
    reloadList();
}

void TBuilder::deleteSelected()
{
    const QString name = selectedName();
    if (!name.isEmpty() && confirm(tr("Delete selected schema?")))
        QFile::remove(schemaPath(name));
    // Runs whatever the answer was and whether or not the removal worked, so a file that could not
    // be removed shows up again.
    reloadList();
}

void TBuilder::selectAll(int mode)
{
    for (int k = 1; k <= kKindCount; ++k) {
        QCheckBox *b = categoryBox(k);
        // Mode 2 inverts and mode 1 checks; any other value unchecks.
        b->setChecked(mode == 2 ? !b->isChecked() : mode == 1);
    }
}

// The only place that changes m_row after construction, and only to a row inside the grid. m_row
// is therefore -1 or valid, which is why saveQuery() tests just for a negative value.
void TBuilder::selectRow(int row)
{
    if (row < 0 || row >= kKindCount)
        return;
    m_row = row;
    // The box's text is the GetObjName() of the kind, so this builds the same key as LoadSchema()
    // and checkAll().
    const QString category = categoryBox(row + 1)->text();
    m_query->setPlainText(app::cfg().GetString(category + "_sql", {}));
}

// Stores the query in the settings only; the schema file gets it with the next save.
void TBuilder::saveQuery()
{
    if (m_row >= 0)
        app::cfg().SetString(categoryBox(m_row + 1)->text() + "_sql", m_query->toPlainText());
}

QString TBuilder::checkAll()
{
    using connections::TConnectCenter;
    TConnectCenter *center = TConnectCenter::instance();
    QString report;
    int errors = 0;
    // The shared connection answers; when nothing set it, it follows the selected connection.
    if (center && !center->Shared.connected()) {
        const QString cs = connections::ConnectionStringForProfile(center->GetSelectedConnectionName());
        if (!cs.isEmpty()) {
            // A failure to connect does not end the check: the loop below still runs and reports
            // what each query throws.
            try {
                center->Shared.open(cs);
            } catch (...) {
            }
        }
    }
    for (int k = 1; k <= kKindCount; ++k) {
        const QString sql = app::cfg().GetString(GetObjName(k) + "_sql", {});
        report += "\r\nName : " + QString::fromLatin1(kindAt(k).keyPrefix) + "\r\nSQL : " + sql + "\r\nWork : ";
        // A kind without a query has nothing to check.
        if (sql.trimmed().isEmpty()) {
            report += "-";
            continue;
        }
        try {
            // Thrown inside the try, so a missing connection center is reported per kind. With
            // three kinds that have a query, the report ends in "Error count : 3".
            if (!center)
                throw std::runtime_error("No connection");
            db::Query &q = center->OpenQuery(sql);
            // Read before close(), which would end the active state. A query that is not active
            // gives "FALSE" but does not raise the error count; only exceptions do.
            report += q.active() ? "TRUE" : "FALSE";
            q.close();
        } catch (const std::exception &e) {
            ++errors;
            report += "\r\n-------------------\r\nError : " + QString::fromUtf8(e.what());
        }
    }
    report += "\r\n-------------------\r\nError count : " + QString::number(errors);
    return report;
}

} // namespace schemas
