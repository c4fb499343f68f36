/*
 * Leads the user through four pages and hands the resulting constraint statement to the services'
 * open callback. next checks the inputs and moves forward, and on the last page finish builds the
 * text: at once for most databases, after a background read of the table's definition for SQLite.
 * Errors from either path go through complain, which returns to the page of the faulty box. m_busy
 * blocks paging during that read, and m_request lets a late answer be recognised and dropped. The
 * table list and the connection it came from are kept as a pair, since column reads and name
 * checks depend on both.
 */
#include "ddl/ui/constraint_wizard.h"

#include "db/connection.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ddl
{

using db::Dialect;

namespace
{

// Indexed by page number, so the order must match the order in which the constructor adds the
// pages.
const char *const kPageCaptions[] = {"Select opertion type", "Select constraint type",
                                     "Select tables and fields", "Enter constraint name"};

// An editable box that also works without a catalogue: the user can type any name, and the list is
// just an offer.
QComboBox *box(QWidget *owner, const char *name, const QString &text)
{
    auto *b = new QComboBox(owner);
    b->setObjectName(QString::fromLatin1(name));
    b->setEditable(true);
    // Keeps typed text out of the list, so pressing Enter on an unknown name doesn't add it beside
    // the real tables or columns.
    b->setInsertPolicy(QComboBox::NoInsert);
    b->setEditText(text);
    b->setMinimumWidth(220);
    return b;
}

// Radio buttons with the same parent exclude each other. Each group therefore needs its own page
// widget as owner; with one shared owner, picking a kind would uncheck Create or Drop.
QRadioButton *radio(QWidget *owner, const char *name, const QString &caption)
{
    auto *r = new QRadioButton(caption, owner);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

// Replaces a box's list and keeps what it shows.
void setChoices(QComboBox *b, const QStringList &items)
{
    // Saved first, because clearing the box and adding items both change the shown text: the first
    // item added to an empty box becomes the current one.
    const QString text = b->currentText();
    // Without the block, the passing texts would fire currentTextChanged, and a table box would
    // start column reads for names the user didn't pick.
    b->blockSignals(true);
    b->clear();
    b->addItems(items);
    b->setEditText(text);
    b->blockSignals(false);
}

} // namespace

// Builds all pages once. Their controls live as long as the dialog, so what was entered survives
// paging and a later showing.
TWzdKey::TWzdKey(const DialogServices &services, QWidget *parent)
    : QDialog(parent), m_services(services), m_pages(new QStackedWidget(this)), m_header(new QLabel(this)),
      m_problem(new QLabel(this))
{
    setWindowTitle(tr("Create constraint wizard"));
    setModal(true);
    m_header->setObjectName("Header");
    m_problem->setObjectName("Problem");
    m_problem->setStyleSheet("color: #b00020");
    m_problem->setWordWrap(true);

    auto *p0 = new QWidget;
    auto *l0 = new QVBoxLayout(p0);
    m_create = radio(p0, "KeyCreate", tr("Create"));
    m_drop = radio(p0, "KeyDrop", tr("Drop"));
    m_create->setChecked(true);
    l0->addWidget(m_create);
    l0->addWidget(m_drop);
    l0->addStretch();

    auto *p1 = new QWidget;
    auto *l1 = new QVBoxLayout(p1);
    m_prim = radio(p1, "keyPrim", tr("Primary key"));
    m_fore = radio(p1, "keyFore", tr("Foreign key"));
    m_unique = radio(p1, "keyUnique", tr("Unique"));
    m_check = radio(p1, "keycheck", tr("Check"));
    m_prim->setChecked(true);
    for (QRadioButton *r : {m_prim, m_fore, m_unique, m_check})
        l1->addWidget(r);
    l1->addStretch();

    auto *p2 = new QWidget;
    auto *l2 = new QFormLayout(p2);
    m_mainTable = box(p2, "MainTableEdit", "temp");
    m_field = box(p2, "FieldEditX", "ID");
    m_refTable = box(p2, "TableEdit", "temp");
    m_refField = box(p2, "FieldEdit", "tempID");
    m_condition = new QLineEdit("SUM > 0", p2);
    m_condition->setObjectName("check");
    m_fieldLabel = new QLabel(tr("Field :"), p2);
    m_refTableLabel = new QLabel(tr("Table :"), p2);
    m_refFieldLabel = new QLabel(tr("Field :"), p2);
    m_checkLabel = new QLabel(tr("CHECK :"), p2);
    l2->addRow(tr("Table :"), m_mainTable);
    l2->addRow(m_fieldLabel, m_field);
    l2->addRow(m_refTableLabel, m_refTable);
    l2->addRow(m_refFieldLabel, m_refField);
    l2->addRow(m_checkLabel, m_condition);

    auto *p3 = new QWidget;
    auto *l3 = new QFormLayout(p3);
    m_name = new QLineEdit("temp", p3);
    m_name->setObjectName("KeyName");
    l3->addRow(tr("Name :"), m_name);

    // The order here gives the pages their numbers 0 to 3, which next, kPageCaptions and the map
    // in complain rely on.
    for (QWidget *p : {p0, p1, p2, p3})
        m_pages->addWidget(p);

    m_back = new QPushButton(tr("< Back"), this);
    m_next = new QPushButton(tr("Next >"), this);
    auto *close = new QPushButton(tr("Close"), this);
    m_back->setObjectName("Back");
    m_next->setObjectName("Next");
    close->setObjectName("Close");
    m_next->setDefault(true);
    connect(m_back, &QPushButton::clicked, this, &TWzdKey::back);
    connect(m_next, &QPushButton::clicked, this, &TWzdKey::next);
    // reject is virtual, so Close ends up in the override below and cancels a pending read as
    // Escape does.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_pages);
    layout->addWidget(m_problem);
    layout->addLayout(buttons);

    // The field boxes offer the columns of their tables.
    connect(m_mainTable, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        // Reads columns only when the text is a listed table, so half-typed names cause no
        // queries. Typing "orders" letter by letter starts one read, at the final "s", if no
        // shorter prefix is itself a table.
        if (m_tables.contains(t))
            readColumns(m_field, t);
    });
    connect(m_refTable, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (m_tables.contains(t))
            readColumns(m_refField, t);
    });
    restart();
}

void TWzdKey::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for instance after restoring a minimized
    // window. Resetting then would throw the user back to page 0 in the middle of the work.
    if (!event->spontaneous()) {
        restart();
        readTables();
        if (QWidget *p = parentWidget())
            move(p->geometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TWzdKey::reject()
{
    // Makes the number held by a running read out of date. If the read started as request 1, the
    // counter is now 2, and its answer returns without opening an editor.
    ++m_request;
    m_busy = false;
    // The dropped answer won't turn the button on again, so it has to happen here.
    m_next->setEnabled(true);
    QDialog::reject();
}

void TWzdKey::restart()
{
    m_busy = false;
    showPage(0);
}

int TWzdKey::page() const
{
    return m_pages->currentIndex();
}
QString TWzdKey::header() const
{
    return m_header->text();
}
QString TWzdKey::problem() const
{
    // isVisible is also false while the dialog itself is hidden, so a message can be read back
    // only while the window is on screen.
    return m_problem->isVisible() ? m_problem->text() : QString();
}

// Hides the last message as well, so a caller that wants to show one must change the page first
// and set the text afterwards.
void TWzdKey::showPage(int page)
{
    m_pages->setCurrentIndex(page);
    m_header->setText(" " + tr(kPageCaptions[page]));
    m_back->setVisible(page > 0);
    m_problem->hide();
}

// Shows just the boxes the chosen kind uses: a foreign key adds the referenced table and field,
// and a check swaps the field for a condition. Hidden boxes keep their text, and input still
// reports it.
void TWzdKey::setKindControls()
{
    const bool foreign = m_fore->isChecked(), check = m_check->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(m_refTable), static_cast<QWidget *>(m_refField),
                       static_cast<QWidget *>(m_refTableLabel), static_cast<QWidget *>(m_refFieldLabel)})
        w->setVisible(foreign);
    m_checkLabel->setVisible(check);
    m_condition->setVisible(check);
    m_fieldLabel->setVisible(!check);
    m_field->setVisible(!check);
    const ConstraintKind kind = m_prim->isChecked()     ? ConstraintKind::Primary
                                : foreign               ? ConstraintKind::Foreign
                                : m_unique->isChecked() ? ConstraintKind::Unique
                                                        : ConstraintKind::Check;
    m_pref = constraintPrefix(kind);
}

ConstraintInput TWzdKey::input() const
{
    ConstraintInput in;
    in.create = m_create->isChecked();
    in.kind = m_prim->isChecked()     ? ConstraintKind::Primary
              : m_fore->isChecked()   ? ConstraintKind::Foreign
              : m_unique->isChecked() ? ConstraintKind::Unique
                                      : ConstraintKind::Check;
    in.table = m_mainTable->currentText();
    in.field = m_field->currentText();
    in.refTable = m_refTable->currentText();
    in.refField = m_refField->currentText();
    in.check = m_condition->text();
    in.name = m_name->text();
    // The target is asked for on each call because it can change while the dialog is open.
    const Target t = m_services.target ? m_services.target() : Target{};
    // The list is passed on only if it was read from the connection now targeted; otherwise names
    // would be judged against another database's tables.
    if (t.connection == m_tablesOf)
        in.knownTables = m_tables;
    return in;
}

void TWzdKey::complain(const QString &message, const QString &field)
{
    static const QHash<QString, int> pageOf{{"MainTable", 2}, {"Field", 2}, {"RefTable", 2},
                                            {"RefField", 2},  {"Check", 2}, {"Name", 3}};
    // Not static like the map above, because it holds the widgets of this one dialog.
    const QHash<QString, QWidget *> widgetOf{{"MainTable", m_mainTable}, {"Field", m_field},
                                             {"RefTable", m_refTable},   {"RefField", m_refField},
                                             {"Check", m_condition},     {"Name", m_name}};
    // Must precede the message, since showPage hides it. A switch happens only when the box is on
    // another page, such as a bad table reported from the name page.
    if (pageOf.contains(field) && pageOf.value(field) != page())
        showPage(pageOf.value(field));
    // A field name missing from the map gives a null widget; the message then appears on the
    // current page and the focus stays put.
    if (QWidget *w = widgetOf.value(field))
        w->setFocus();
    QApplication::beep();
    m_problem->setText(message);
    m_problem->show();
}

void TWzdKey::next()
{
    if (m_busy)
        return;
    const int from = page();
    // Only Create is checked at this point; a drop is checked as a whole in finish.
    if (from == 2 && m_create->isChecked()) {
        // The boxes of this page are checked before the name is proposed from them.
        ConstraintInput in = input();
        // The real name is entered on page 3, so a fixed one is used here to keep the check on
        // this page's boxes.
        in.name = "x";
        try {
            checkConstraint(in);
        } catch (const BadInput &e) {
            complain(e.message(), e.field());
            return;
        }
    }
    if (from == 3) {
        finish();
        return;
    }
    showPage(from + 1);
    // The kind is picked on page 1, so its boxes must be set on the way to page 2. Going back from
    // page 3 needs no update, as the kind can't change there.
    if (from + 1 == 1 || from + 1 == 2)
        setKindControls();
    // Runs on each forward step to page 3, so a name typed earlier is replaced after going back
    // and forth.
    if (from + 1 == 3)
        m_name->setText(
            proposedConstraintName(input().kind, m_refTable->currentText(), m_refField->currentText()));
}

void TWzdKey::back()
{
    if (page() > 0 && !m_busy)
        showPage(page() - 1);
}

// Takes the target and the inputs once at the start and uses these copies to the end, so edits
// made during a SQLite read don't mix into the script.
void TWzdKey::finish()
{
    const Target target = m_services.target ? m_services.target() : Target{};
    const ConstraintInput in = input();
    try {
        // Repeats the check with the real name, and is the first check a drop gets.
        checkConstraint(in);
        if (target.dialect != Dialect::SQLite) {
            const QString text = constraintStatement(in, target.dialect);
            if (m_services.open)
                m_services.open(text, target.connection);
            // Closes the dialog only after the text was built; a BadInput thrown before this
            // leaves it open with the message.
            accept();
            return;
        }
    } catch (const BadInput &e) {
        complain(e.message(), e.field());
        return;
    }
    // SQLite rebuilds the table: its definition comes from the catalogue.
    m_busy = true;
    m_next->setEnabled(false);
    // Each read gets its own number, which both callbacks compare with the current one before they
    // touch the dialog.
    const int request = ++m_request;
    readCatalogue(
        this, target.connection,
        [this, in, target, request](db::Connection &c) -> std::function<void()> {
            // This part runs off the window thread, so it uses the copied input and no widgets;
            // the function it returns does the work on the dialog.
            const SqliteTable table = readSqliteTable(c, in.table);
            return [this, in, target, table, request] {
                if (request != m_request)
                    return;
                m_busy = false;
                m_next->setEnabled(true);
                // The script is built in the callback, outside the try above, so its input errors
                // need a handler of their own.
                try {
                    const QString text = sqliteConstraintScript(in, table);
                    if (m_services.open)
                        m_services.open(text, target.connection);
                    accept();
                } catch (const BadInput &e) {
                    complain(e.message(), e.field());
                }
                if (catalogueRead)
                    catalogueRead();
            };
        },
        [this, request](const QString &message) {
            if (request != m_request)
                return;
            m_busy = false;
            m_next->setEnabled(true);
            // A failed read is reported at the table box, which takes the user from page 3 back to
            // page 2.
            complain(message, "MainTable");
            if (catalogueRead)
                catalogueRead();
        });
}

void TWzdKey::readTables()
{
    const Target target = m_services.target ? m_services.target() : Target{};
    // Without a connection nothing is read, and catalogueRead isn't called either.
    if (target.connection.isEmpty())
        return;
    readCatalogue(
        this, target.connection,
        [this, target](db::Connection &c) -> std::function<void()> {
            const QStringList tables = c.tables();
            return [this, target, tables] {
                // The list and its connection are set before any column read, because readColumns
                // takes its connection from m_tablesOf.
                m_tables = tables;
                m_tablesOf = target.connection;
                setChoices(m_mainTable, tables);
                setChoices(m_refTable, tables);
                // setChoices blocks the signals that would normally load the columns, so they are
                // requested here for the tables already shown.
                if (tables.contains(m_mainTable->currentText()))
                    readColumns(m_field, m_mainTable->currentText());
                if (tables.contains(m_refTable->currentText()))
                    readColumns(m_refField, m_refTable->currentText());
                if (catalogueRead)
                    catalogueRead();
            };
        },
        [this](const QString &) {
            // Without the list the boxes stay free text; a wrong name fails when the statement runs.
            m_tables.clear();
            // Cleared together with the list. With no known tables, changing a table box starts no
            // column read.
            m_tablesOf.clear();
            if (catalogueRead)
                catalogueRead();
        });
}

void TWzdKey::readColumns(QComboBox *target, const QString &table)
{
    // Uses the connection the table list came from, not the current target, because the table name
    // was matched against that list.
    const QString connection = m_tablesOf;
    // The box may be destroyed before the answer arrives; the guard then turns null and the answer
    // is dropped.
    QPointer<QComboBox> guard(target);
    readCatalogue(
        this, connection,
        [guard, table](db::Connection &c) -> std::function<void()> {
            const QStringList columns = c.columns(table);
            return [guard, columns] {
                if (guard)
                    setChoices(guard, columns);
            };
        },
        [](const QString &) {});
}

} // namespace ddl
