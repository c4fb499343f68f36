/*
 * Builds the small creation forms on top of TCreateDialog. A constructor makes its boxes in the
 * initialiser list, lays them out in body(), registers them under field names and connects the
 * action button. A click copies the boxes into plain values and hands generate() a function that
 * turns a dialect into statement text, so the forms hold no SQL rules of their own. Where a
 * dialect changes what can be chosen, adaptTo() enables, disables or refills boxes. The index
 * dialog is the exception in flow: it first writes its statement into an editable box and later
 * submits that text.
 */
#include "ddl/ui/object_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace ddl
{

using db::Dialect;

namespace
{

// Makes a one-line box that the owner deletes along with itself. The object name is what
// QObject::findChild looks for, so changing it breaks lookups by name. With hidden set, the typed
// characters are masked on screen, while text() still returns them in clear.
QLineEdit *lineEdit(QWidget *owner, const char *name, const QString &text = {}, bool hidden = false)
{
    auto *e = new QLineEdit(text, owner);
    e->setObjectName(QString::fromLatin1(name));
    if (hidden)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QSpinBox *spin(QWidget *owner, const char *name, int min, int max, int value)
{
    auto *s = new QSpinBox(owner);
    s->setObjectName(QString::fromLatin1(name));
    // The range goes in before the value because QSpinBox clamps a value to its current range,
    // which is 0 to 99 at first. Set the other way round, a start value of 2147483647 would be
    // stored as 99.
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

// Hands back the same pointer with its own type, so a widget can be created, named and stored in
// one expression, as the initialiser lists below need.
template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QPlainTextEdit *textEdit(QWidget *owner, const char *name, const QString &text = {})
{
    return named(new QPlainTextEdit(text, owner), name);
}

// The dialog's buttons at the bottom: the action first, then the closing one.
QPushButton *addButtons(QVBoxLayout *body, QDialog *dialog, const QString &action,
                        const QString &closeCaption = QObject::tr("Close"))
{
    // The object name stays "Generate" whatever the caption says: the schema dialog shows "Create"
    // and the index dialog "Generate SQL", yet both buttons are found under the same name.
    auto *go = named(new QPushButton(action, dialog), "Generate");
    auto *close = named(new QPushButton(closeCaption, dialog), "Close");
    // The default button of a QDialog is pressed by Enter from a one-line box, so Enter starts the
    // action rather than closing the form.
    go->setDefault(true);
    // Closing is wired here and ends the dialog as rejected. The action button is returned
    // unconnected, and the caller must connect its click or it does nothing.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(go);
    row->addWidget(close);
    body->addLayout(row);
    return go;
}

} // namespace

// The numbers are held by QSpinBox, whose values are int, so 2147483647 is the largest that can be
// entered. Minimum and Begin may be 0, while Maximum, Increment and CacheSize start at 1. The
// starting values describe a sequence from 1 upwards in steps of 1 with a cache of 20.
TSequenceDialog::TSequenceDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("SEQUENCE"), services, parent), m_name(lineEdit(this, "Name")),
      m_min(spin(this, "Minimum", 0, 2147483647, 1)), m_max(spin(this, "Maximum", 1, 2147483647, 2147483647)),
      m_increment(spin(this, "Increment", 1, 2147483647, 1)), m_begin(spin(this, "Begin", 0, 2147483647, 1)),
      m_cache(spin(this, "CacheSize", 1, 999999999, 20)),
      m_cycle(named(new QCheckBox(tr("Cycle values"), this), "Cycle")),
      m_order(named(new QCheckBox(tr("Order values"), this), "Order")),
      m_decrement(named(new QCheckBox(tr("Decrement"), this), "Decrement")),
      m_noCache(named(new QRadioButton(tr("NO CACHE"), this), "NoCache")),
      m_custom(named(new QRadioButton(tr("CUSTOM SIZE"), this), "CustomSize"))
{
    auto *form = new QFormLayout;
    form->addRow(tr("NAME :"), m_name);
    form->addRow(tr("Minimum"), m_min);
    form->addRow(tr("Maximum"), m_max);
    form->addRow(tr("Up value "), m_increment);
    form->addRow(tr("Begin"), m_begin);
    form->addRow(m_cycle);
    form->addRow(m_order);
    form->addRow(m_decrement);
    auto *cache = new QHBoxLayout;
    cache->addWidget(m_noCache);
    cache->addWidget(m_custom);
    cache->addWidget(m_cache);
    form->addRow(tr("Cache"), cache);
    // The two cache buttons share a parent, and Qt makes such radio buttons exclusive without a
    // button group. Checking one here means the form never starts with neither chosen.
    m_custom->setChecked(true);
    body()->addLayout(form);
    // The first pair spells out its type so that the element type of the list can be deduced; the
    // other pairs are then converted to it, including the spin boxes to plain QWidget pointers.
    // The names are the keys by which a complaint can refer to a box.
    for (auto [field, w] :
         {std::pair<const char *, QWidget *>{"Name", m_name}, {"Minimum", m_min}, {"Begin", m_begin}})
        registerField(field, w);
    // The boxes are read inside the click handler, so the statement reflects what they hold at
    // that moment and not what they held when the dialog was built.
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        // The values are matched to SequenceInput by position. Several neighbours have the same
        // type, so swapping two of them still compiles and yields a wrong statement. The custom
        // button is not passed, because it is the opposite of NO CACHE, and the cache size goes
        // along in both cases.
        SequenceInput in{m_name->text(),       m_min->value(),           m_max->value(),
                         m_increment->value(), m_begin->value(),         m_cycle->isChecked(),
                         m_order->isChecked(), m_decrement->isChecked(), m_noCache->isChecked(),
                         m_cache->value()};
        // The input is captured by value, so the function does not depend on the boxes any more.
        // The dialect is not chosen here; it arrives as the argument.
        generate([in](Dialect d) { return createSequenceStatement(in, d); });
    });
}

// Only the enabled state changes. A tick made earlier stays in the box and is there again when
// another dialect enables it.
void TSequenceDialog::adaptTo(Dialect dialect)
{
    // PostgreSQL keeps no order option.
    m_order->setEnabled(dialect != Dialect::PostgreSQL);
}

// The role list is filled with the built-in Oracle roles first, so the form is usable before
// adaptTo() has been called. Both password boxes are masked, and their texts are passed on
// separately to the statement builder.
TUserDialog::TUserDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("New user"), services, parent), m_user(lineEdit(this, "User")),
      m_password(lineEdit(this, "Password", {}, true)), m_confirm(lineEdit(this, "Confirm", {}, true)),
      m_grantConnect(named(new QCheckBox(tr("Grant connect"), this), "GrantConnect")),
      m_roles(named(new QListWidget(this), "Roles"))
{
    m_grantConnect->setChecked(true);
    auto *form = new QFormLayout;
    form->addRow(tr("User"), m_user);
    form->addRow(tr("Password"), m_password);
    form->addRow(tr("Password confim"), m_confirm);
    form->addRow(m_grantConnect);
    form->addRow(m_roles);
    auto *all = named(new QPushButton(tr("Check all"), this), "CheckAll");
    form->addRow(all);
    body()->addLayout(form);
    registerField("User", m_user);
    registerField("Password", m_password);
    // The empty database name marks the list as the built-in one. adaptTo() relies on that mark to
    // tell it from roles read from a server.
    setRoles(oracleRoles(), {});
    // "Check all" ticks the connect box as well as the roles. The loop asks for the count at each
    // click, so it also covers a list that setRoles() has replaced since.
    connect(all, &QPushButton::clicked, this, [this] {
        m_grantConnect->setChecked(true);
        for (int i = 0; i < m_roles->count(); ++i)
            m_roles->item(i)->setCheckState(Qt::Checked);
    });
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        // The role list starts empty in the braces and is filled by the loop below. m_database is
        // the name given with the current roles, so roles and database belong to the same
        // setRoles() call.
        UserInput in{m_user->text(), m_password->text(), m_confirm->text(), m_grantConnect->isChecked(), {},
                     m_database};
        // Roles are collected in list order, and unticked ones are left out. With the first and
        // third of three ticked, the statement gets those two in that order.
        for (int i = 0; i < m_roles->count(); ++i)
            if (m_roles->item(i)->checkState() == Qt::Checked)
                in.roles << m_roles->item(i)->text();
        generate([in](Dialect d) { return createUserStatement(in, d); });
    });
}

// Replaces the whole list, so earlier ticks are lost. The database name is stored together with
// the roles, because the two must describe the same source.
void TUserDialog::setRoles(const QStringList &roles, const QString &database)
{
    m_database = database;
    m_roles->clear();
    for (const QString &r : roles) {
        // Constructed with the list as its parent, the item adds itself to the end and is owned by
        // the list. A separate addItem() is not needed, and clear() deletes it later.
        auto *item = new QListWidgetItem(r, m_roles);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting a state is what makes the tick box appear; an item without one is drawn as plain
        // text.
        item->setCheckState(Qt::Unchecked);
    }
}

// For PostgreSQL the roles come from the callback, and with none set the list stays as it is. For
// other dialects the list is rebuilt only when it is not the built-in one already, so calling this
// again keeps the user's ticks. If a server list happens to have as many roles as the built-in
// one, the count matches, but its database name "shop" still forces the rebuild.
void TUserDialog::adaptTo(Dialect dialect)
{
    if (dialect == Dialect::PostgreSQL) {
        if (readRoles)
            readRoles(this);
    } else if (m_roles->count() != int(oracleRoles().size()) || !m_database.isEmpty()) {
        setRoles(oracleRoles(), {});
    }
}

// The form has no box for the user. The name comes in through setUser() and is kept in m_user
// until the button is clicked.
TPasswordDialog::TPasswordDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("New password for user "), services, parent),
      m_password(lineEdit(this, "Password", {}, true)), m_confirm(lineEdit(this, "Confirm", {}, true))
{
    auto *form = new QFormLayout;
    form->addRow(tr("Password"), m_password);
    form->addRow(tr("Confirm"), m_confirm);
    body()->addLayout(form);
    registerField("Password", m_password);
    connect(addButtons(body(), this, tr("Generate")), &QPushButton::clicked, this, [this] {
        // Local copies are needed because the [=] below captures local variables by value, while
        // naming a member there would capture the dialog pointer and read the member later.
        const QString user = m_user, password = m_password->text(), confirm = m_confirm->text();
        generate([=](Dialect d) { return changePasswordStatement(user, password, confirm, d); });
    });
}

// Call this before the statement is generated, as m_user is empty until then. The dialect given
// here shapes only the caption; the statement is built for the dialect that generate() passes.
void TPasswordDialog::setUser(const QString &user, Dialect dialect)
{
    m_user = user;
    setWindowTitle(tr("New password for user ") + db::quoteIdent(user, dialect));
}

// The file box can be typed into or filled by the "..." button. The picker needs the dialect
// outside generate(), which is why this dialog keeps a copy in m_dialect.
TTablespaceDialog::TTablespaceDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("New tablespace"), services, parent), m_name(lineEdit(this, "Name")),
      m_file(lineEdit(this, "Datafile"))
{
    auto *pick = named(new QPushButton(tr("..."), this), "Pick");
    auto *file = new QHBoxLayout;
    file->addWidget(m_file);
    file->addWidget(pick);
    auto *form = new QFormLayout;
    form->addRow(tr("Table space name"), m_name);
    form->addRow(tr("Datafile"), file);
    body()->addLayout(form);
    registerField("Name", m_name);
    registerField("Datafile", m_file);
    connect(pick, &QPushButton::clicked, this, [this] {
        // PostgreSQL places a table space in a folder, Oracle in a data file.
        const QString chosen = m_dialect == Dialect::PostgreSQL
                                   ? QFileDialog::getExistingDirectory(this, windowTitle(), m_file->text())
                                   : QFileDialog::getSaveFileName(this, windowTitle(), m_file->text(),
                                                                  tr("Datafile (*.dbf);;All files (*.*)"));
        // A cancelled picker returns an empty string, and the box then keeps its text. Outside
        // PostgreSQL a path with no dot gets an ending: "/data/users" becomes "/data/users.DBF",
        // while "/data/users.ora" is taken as it is. A folder chosen for PostgreSQL is never
        // extended.
        if (!chosen.isEmpty())
            m_file->setText(m_dialect == Dialect::PostgreSQL || chosen.contains(u'.') ? chosen
                                                                                      : chosen + ".DBF");
    });
    connect(addButtons(body(), this, tr("Generate")), &QPushButton::clicked, this, [this] {
        const QString name = m_name->text(), file = m_file->text();
        generate([=](Dialect d) { return createTablespaceStatement(name, file, d); });
    });
}

// Until this is called the dialect is Generic, and the picker asks for a file rather than a
// folder.
void TTablespaceDialog::adaptTo(Dialect dialect)
{
    m_dialect = dialect;
}

// One box is enough here, and it starts with a sample name that the user can overwrite. The form
// looks the same for each dialect; differences are left to the statement builder.
TSchemaDialog::TSchemaDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("Create Schema"), services, parent), m_name(lineEdit(this, "Name", "Fennic"))
{
    auto *form = new QFormLayout;
    form->addRow(tr(" Schema name "), m_name);
    body()->addLayout(form);
    registerField("Name", m_name);
    connect(addButtons(body(), this, tr("Create")), &QPushButton::clicked, this, [this] {
        const QString name = m_name->text();
        generate([=](Dialect d) { return createSchemaStatement(name, d); });
    });
}

// Both boxes start with sample text that shows the expected form: a type name, and a base type
// with its length in brackets.
TTypeDialog::TTypeDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("Create Data type"), services, parent), m_name(lineEdit(this, "Name", "TYPENAME")),
      m_as(lineEdit(this, "As", "VARCHAR(50)"))
{
    auto *form = new QFormLayout;
    form->addRow(tr("Type name"), m_name);
    form->addRow(tr("AS"), m_as);
    body()->addLayout(form);
    registerField("Name", m_name);
    registerField("As", m_as);
    auto *help = named(new QPushButton(tr("?"), this), "Help");
    body()->addWidget(help);
    // Shows a finished statement to read. It touches neither box, so the user's entries survive a
    // look at the example.
    connect(help, &QPushButton::clicked, this, [this] {
        QMessageBox::information(this, tr("Example"),
                                 "CREATE DISTINCT TYPE PHONENUM AS CHAR(10) WITH COMPARISONS");
    });
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        const QString name = m_name->text(), as = m_as->text();
        generate([=](Dialect d) { return createTypeStatement(name, as, d); });
    });
}

// Works in two steps. The "Write" button builds a statement from the boxes into m_code, where the
// user may edit it, and the button at the bottom submits whatever m_code holds. Changes made to
// the boxes after the first step have no effect until "Write" is pressed again.
TIndexDialog::TIndexDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("Create Index"), services, parent), m_name(lineEdit(this, "Name", "INDEXNAME")),
      m_table(lineEdit(this, "Table", "USERS(USERID)")),
      m_bitmap(named(new QCheckBox(tr("Bitmap index"), this), "Bitmap")),
      m_reverse(named(new QCheckBox(tr("Allow reverse scans"), this), "Reverse")),
      m_code(textEdit(this, "Code", tr("Insert code here!")))
{
    auto *form = new QFormLayout;
    form->addRow(tr("Name"), m_name);
    form->addRow(tr("Table name and Field"), m_table);
    form->addRow(m_bitmap);
    form->addRow(m_reverse);
    body()->addLayout(form);
    body()->addWidget(m_code);
    auto *example =
        textEdit(this, "Example",
                 "CREATE UNIQUE INDEX TEST \nON TESTTABLE(TESTFIELD) \nINCLUDE (TESTFIELD2,TESTFIELD3)\n"
                 "ALLOW REVERSE SCANS;");
    // The sample can be selected and copied but not edited, which keeps it apart from m_code above
    // it.
    example->setReadOnly(true);
    body()->addWidget(example);
    registerField("Name", m_name);
    registerField("Table", m_table);
    // Captioned "Generate" but named "Write", because addButtons() gives the name "Generate" to
    // the button at the bottom and a lookup by name must tell the two apart.
    auto *write = named(new QPushButton(tr("Generate"), this), "Write");
    body()->addWidget(write);
    connect(write, &QPushButton::clicked, this, [this] {
        // The this-> is needed: inside the constructor, plain services means the parameter, which
        // the lambda does not capture. With no target function set, a default Target supplies the
        // dialect.
        const Target t = this->services().target ? this->services().target() : Target{};
        // This path builds the statement directly instead of going through generate(), so it has
        // to catch bad input itself. An exception must not escape from a slot into Qt's event
        // loop.
        try {
            m_code->setPlainText(createIndexStatement(
                {m_name->text(), m_table->text(), m_bitmap->isChecked(), m_reverse->isChecked()}, t.dialect));
        } catch (const BadInput &e) {
            // The exception carries the field name, so the message can be tied to a box registered
            // under that name. m_code keeps its former text, as the builder failed before
            // setPlainText() was reached.
            complain(e.message(), e.field());
        }
    });
    // "Generate SQL" opens the text as the user left it.
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        const QString code = m_code->toPlainText();
        // The dialect is ignored because it was already applied when the text was written, and the
        // user's edits must not be rebuilt.
        generate([code](Dialect) { return code; });
    });
}

// Both options hang on one test, so they are available together or not at all.
void TIndexDialog::adaptTo(Dialect dialect)
{
    const bool options = indexOptionsAvailable(dialect);
    m_bitmap->setEnabled(options);
    m_reverse->setEnabled(options);
}

// The form offers three events that can be combined and one firing time. The columns box sits
// beside the update tick because its label, "Update of columns", reads on into it.
TTriggerDialog::TTriggerDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("Trigger"), services, parent), m_name(lineEdit(this, "Name")),
      m_table(lineEdit(this, "Table")), m_columns(lineEdit(this, "Columns")),
      m_insert(named(new QCheckBox(tr("Insert"), this), "Insert")),
      m_delete(named(new QCheckBox(tr("Delete"), this), "Delete")),
      m_update(named(new QCheckBox(tr(" Update of columns "), this), "Update")),
      m_after(named(new QRadioButton(tr("AFTER"), this), "After")),
      m_before(named(new QRadioButton(tr("BEFORE"), this), "Before")), m_body(textEdit(this, "Body"))
{
    m_after->setChecked(true);
    auto *form = new QFormLayout;
    form->addRow(tr("Trigger name "), m_name);
    form->addRow(tr("Table name"), m_table);
    auto *events = new QHBoxLayout;
    events->addWidget(m_insert);
    events->addWidget(m_delete);
    events->addWidget(m_update);
    events->addWidget(m_columns);
    form->addRow(tr("Events"), events);
    auto *fire = new QHBoxLayout;
    fire->addWidget(m_after);
    fire->addWidget(m_before);
    form->addRow(tr(" Fire trigger"), fire);
    body()->addLayout(form);
    body()->addWidget(m_body);
    // "Events" is not a single box, so the name is tied to the first of the three ticks. A
    // complaint about the events then still has a widget to point at.
    for (auto [field, w] : {std::pair<const char *, QWidget *>{"Name", m_name},
                            {"Table", m_table},
                            {"Columns", m_columns},
                            {"Events", m_insert},
                            {"Body", m_body}})
        registerField(field, w);
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        // Matched to TriggerInput by position: three ticks in the order insert, delete, update,
        // then the columns. Only the BEFORE button is passed, since AFTER is its opposite. The
        // columns text is passed whether or not the update tick is set.
        TriggerInput in{m_name->text(),        m_table->text(),       m_insert->isChecked(),
                        m_delete->isChecked(), m_update->isChecked(), m_columns->text(),
                        m_before->isChecked(), m_body->toPlainText()};
        generate([in](Dialect d) { return createTriggerStatement(in, d); });
    });
}

// One form serves all routine types, so the base gets an empty title and setType() at the end of
// the constructor supplies the real one. The type and format lists depend on their order, since
// their indexes are cast to enum values.
TProcDialog::TProcDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(QString(), services, parent), m_name(lineEdit(this, "Name")),
      m_type(named(new QComboBox(this), "Type")),
      m_replace(named(new QCheckBox(tr("Replace"), this), "Replace")),
      m_useParams(named(new QCheckBox(tr("Use params"), this), "UseParams")),
      m_format(named(new QComboBox(this), "Format")), m_params(textEdit(this, "Params")),
      m_body(textEdit(this, "Body"))
{
    // Entries are added in the order of the enum's values, so a list index equals its RoutineType.
    // The loop stops at PackageBody; a type numbered after it would not be offered.
    for (int i = 0; i <= int(RoutineType::PackageBody); ++i)
        m_type->addItem(routineTypeText(RoutineType(i)));
    // The position of each text must match the numbering of RoutineFormat, because the click
    // handler casts the index: the second entry, "AS .. END", becomes RoutineFormat(1).
    m_format->addItems({"AS", "AS .. END", "BEGIN .. END"});
    auto *form = new QFormLayout;
    form->addRow(tr("Name :"), m_name);
    form->addRow(tr("Type :"), m_type);
    form->addRow(m_replace);
    form->addRow(tr(" Format "), m_format);
    form->addRow(m_useParams);
    form->addRow(tr(" Params "), m_params);
    body()->addLayout(form);
    body()->addWidget(m_body);
    m_params->setVisible(false);
    registerField("Name", m_name);
    registerField("Body", m_body);
    // Hiding the parameters does not clear them, so unticking and ticking again brings the text
    // back. The tick itself goes into the input beside the text.
    connect(m_useParams, &QCheckBox::toggled, m_params, &QWidget::setVisible);
    // Connected after the list is filled, because adding the first entry moves the index from -1
    // to 0 and would fire this too early. Choosing another type empties the name and rewrites the
    // title.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_name->clear();
        setWindowTitle(" New " + m_type->itemText(i));
    });
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        RoutineInput in{RoutineType(m_type->currentIndex()),
                        m_name->text(),
                        m_replace->isChecked(),
                        RoutineFormat(m_format->currentIndex()),
                        m_useParams->isChecked(),
                        m_params->toPlainText(),
                        m_body->toPlainText()};
        generate([in](Dialect d) { return createRoutineStatement(in, d); });
    });
    // Runs last, when the boxes and connections it works with exist.
    setType(RoutineType::Procedure);
}

void TProcDialog::setType(RoutineType type)
{
    // The change signal stays silent when the index is already this one, so the name and title are
    // set again below instead of relying on the handler. Opening the form twice for the same type
    // thus still starts with an empty name.
    m_type->setCurrentIndex(int(type));
    m_name->clear(); // cleared at every showing
    setWindowTitle(" New " + m_type->currentText());
}

// The closing button reads "Cancel" here, but it rejects the dialog just as "Close" does
// elsewhere.
TSynonymDialog::TSynonymDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("Create synonym"), services, parent), m_name(lineEdit(this, "Name")),
      m_object(lineEdit(this, "Object")), m_public(named(new QCheckBox(tr("Public"), this), "Public"))
{
    auto *form = new QFormLayout;
    form->addRow(tr("Name"), m_name);
    form->addRow(tr(" Create synonym for ... object "), m_object);
    form->addRow(m_public);
    body()->addLayout(form);
    registerField("Name", m_name);
    registerField("Object", m_object);
    connect(addButtons(body(), this, tr("Generate SQL"), tr("Cancel")), &QPushButton::clicked, this, [this] {
        const QString name = m_name->text(), object = m_object->text();
        const bool pub = m_public->isChecked();
        generate([=](Dialect d) { return createSynonymStatement(name, object, pub, d); });
    });
}

// None of the three radio buttons is checked at the start, so "no choice made" is a real state
// that the click handler must cover.
TRoleDialog::TRoleDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("New role"), services, parent), m_name(lineEdit(this, "Name")),
      m_text(lineEdit(this, "Identification")),
      m_not(named(new QRadioButton(tr("not identified"), this), "NotIdentified")),
      m_using(named(new QRadioButton(tr("used ..."), this), "Using")),
      m_by(named(new QRadioButton(tr("by .."), this), "By"))
{
    auto *form = new QFormLayout;
    form->addRow(tr("Role name"), m_name);
    auto *how = new QHBoxLayout;
    how->addWidget(m_not);
    how->addWidget(m_using);
    how->addWidget(m_by);
    form->addRow(tr(" identified by "), how);
    form->addRow(QString(), m_text);
    body()->addLayout(form);
    registerField("Name", m_name);
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        // The buttons exclude each other, so the order of the tests does not matter. With none
        // checked the result is None, which is distinct from "not identified". The identification
        // text is passed in each case.
        const RoleIdentification how = m_not->isChecked()     ? RoleIdentification::NotIdentified
                                       : m_using->isChecked() ? RoleIdentification::Using
                                       : m_by->isChecked()    ? RoleIdentification::By
                                                              : RoleIdentification::None;
        const QString name = m_name->text(), text = m_text->text();
        generate([=](Dialect d) { return createRoleStatement(name, how, text, d); });
    });
}

void TRoleDialog::adaptTo(Dialect dialect)
{
    m_using->setEnabled(roleUsingAvailable(dialect));
    // Disabling a radio button does not uncheck it. Without this step, a choice made for an
    // earlier dialect would still be sent as Using. Checking "by" also clears "used", as the
    // buttons are exclusive.
    if (!m_using->isEnabled() && m_using->isChecked())
        m_by->setChecked(true);
}

TGrantDialog::TGrantDialog(const DialogServices &services, QWidget *parent)
    : TCreateDialog(tr("Grant and Revoke"), services, parent), m_privilege(lineEdit(this, "Privilege")),
      m_target(lineEdit(this, "Target")), m_kind(named(new QComboBox(this), "Kind"))
{
    // GRANT must stay first: the click handler treats index 0 as a grant, and setMode() selects
    // entries by the same positions.
    m_kind->addItems({"GRANT", "REVOKE"});
    auto *form = new QFormLayout;
    form->addRow(tr("Role or Privilege"), m_privilege);
    form->addRow(tr("to Object or User"), m_target);
    form->addRow(tr("Type"), m_kind);
    body()->addLayout(form);
    registerField("Privilege", m_privilege);
    registerField("Target", m_target);
    connect(addButtons(body(), this, tr("Generate SQL")), &QPushButton::clicked, this, [this] {
        const bool grant = m_kind->currentIndex() == 0;
        const QString privilege = m_privilege->text(), target = m_target->text();
        generate([=](Dialect d) { return grantStatement(grant, privilege, target, d); });
    });
}

void TGrantDialog::setMode(int mode)
{
    // Turns the caller's numbering into list positions: 1 gives index 0, GRANT, and 2 gives index
    // 1, REVOKE. Any other number also ends at REVOKE.
    m_kind->setCurrentIndex(mode == 1 ? 0 : 1);
}

} // namespace ddl
