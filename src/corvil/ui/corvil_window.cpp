/*
 * Builds the generator window in code and steers it by two flags, connected and busy. Connect and
 * Generate hand their work to the session; its signals come back to the handlers set in the
 * constructor, which fill the table list, write messages and clear the busy flag. A run takes its
 * settings from the controls through runOptions(). The password has a masked field apart from the
 * connection string: connectionString() joins the two, showConnectionString() splits them, and
 * saving writes a plain copy without the password beside a protected one with it.
 */
#include "corvil/ui/corvil_window.h"

#include "app/cfg.h"
#include "app/ui/data_keeper.h"
#include "connections/connection_strings.h"
#include "connections/protection.h"
#include "corvil/corvil_session.h"
#include "corvil/jsp.h"
#include "corvil/nhibernate.h"
#include "db/connection_string.h"
#include "platform/folders.h"
#include "platform/shell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvil {

namespace {

constexpr const char *statusPrefix = " Status : ";

QCheckBox *check(QWidget *parent, const char *name, const QString &caption, bool on = true)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setChecked(on);
    return c;
}

QLineEdit *edit(QWidget *parent, const char *name, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

QString defaultOutputFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Corvil/";
}

} // namespace

TAForm::TAForm(QWidget *parent) : QMainWindow(parent), m_session(new CorvilSession(this))
{
    setObjectName("AForm");
    // An installed program folder is not writable: the journal then goes to the data folder.
    m_logFile = (QFileInfo(platform::programFolder()).isWritable() ? platform::programFolder() : platform::dataFolder())
                + logFileName;
    // Order matters here: build() makes the controls, the keeper then loads, and
    // loadConnectionString() comes last so that its result has the final word on the string.
    build();

    m_keeper = new app::TDataKeeper(this, configPath,
                                    app::maskOf({app::SmCaption, app::SmChecked, app::SmItemIndex, app::SmText}));
    m_keeper->load();
    loadConnectionString();
    // build() picked the generator before its signal was connected, so the page is matched by hand
    // here. With nothing chosen the index is -1, which qMax turns into page 0.
    m_pages->setCurrentIndex(qMax(0, m_type->currentIndex()));
    setWindowTitle(QString(windowCaption) + "  ( Version : " + platform::ProgramVersion() + " )");
    setConnected(false);

    connect(m_session, &CorvilSession::connected, this, [this](const QStringList &tables) {
        m_tables->clear();
        for (const QString &t : tables) {
            auto *item = new QListWidgetItem(t, m_tables);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        addMessage("Connected to database");
        addMessage("Tables count : " + QString::number(tables.size()));
        setBusy(false);
        setConnected(true);
    });
    connect(m_session, &CorvilSession::connectFailed, this, [this](const QString &error) {
        // The busy state ends first, so the wait cursor is gone before the error box opens.
        setBusy(false);
        setConnected(false);
        addMessage("Error connected to database : " + error);
        showError("Error in connection string! \r\n" + error);
    });
    connect(m_session, &CorvilSession::message, this, &TAForm::addMessage);
    connect(m_session, &CorvilSession::logLine, this, &TAForm::appendJournal);
    connect(m_session, &CorvilSession::generated, this, [this] { setBusy(false); });
}

TAForm::~TAForm() = default;

// Lays the window out from top to bottom and connects the main signals at the end, so the presets
// made on the way, such as the generator choice, run no handler. The widgets have parents, so Qt
// frees them with the window.
void TAForm::build()
{
    auto *central = new QWidget(this);
    central->setObjectName("Panel1");
    setCentralWidget(central);
    auto *root = new QVBoxLayout(central);

    // Connection
    auto *conn = new QGroupBox("Connection", central);
    conn->setObjectName("ConnectionBox");
    auto *cl = new QGridLayout(conn);
    m_dbType = new QComboBox(conn);
    m_dbType->setObjectName("DBType");
    m_dbType->addItems(dbTypeNames());
    m_dbType->setCurrentIndex(0);
    m_cstring = new QPlainTextEdit(sampleConnectionString, conn);
    m_cstring->setObjectName("CString");
    m_cstring->setMaximumHeight(70);
    m_cstring->setTabChangesFocus(true);
    m_showTemplate = new QToolButton(conn);
    m_showTemplate->setObjectName("ShowTemplate");
    m_showTemplate->setText("T");
    m_showTemplate->setToolTip("Show the template");
    m_sysTables = check(conn, "SysTables", "Include system tables", false);
    // The doubled ampersand shows as one; a single one would mark a shortcut letter.
    m_connect = new QPushButton("Connect && get list of tables", conn);
    m_connect->setObjectName("ConnectButton");
    cl->addWidget(new QLabel("Connection type", conn), 0, 0);
    cl->addWidget(m_dbType, 0, 1);
    cl->addWidget(m_sysTables, 0, 2);
    cl->addWidget(m_cstring, 1, 0, 1, 3);
    cl->addWidget(m_showTemplate, 1, 3, Qt::AlignTop);
    // The password is never shown: it has a masked field of its own beside the string.
    m_password = new QLineEdit(conn);
    m_password->setObjectName("CPassword");
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText("Password");
    cl->addWidget(m_password, 2, 2, 1, 2);
    cl->addWidget(m_connect, 2, 0, 1, 2);
    root->addWidget(conn);

    // Tables
    m_tables = new QListWidget(central);
    m_tables->setObjectName("Tables");
    m_tables->setFlow(QListView::TopToBottom);
    m_tables->setWrapping(true);
    m_tables->setResizeMode(QListView::Adjust);
    root->addWidget(m_tables, 1);
    auto *tl = new QHBoxLayout;
    for (const char *caption : {"All", "None", "Invert"}) {
        auto *b = new QPushButton(caption, central);
        b->setObjectName(QString(caption) + "Button");
        tl->addWidget(b);
        const QString c = caption;
        connect(b, &QPushButton::clicked, this, [this, c] {
            for (int i = 0; i < m_tables->count(); ++i) {
                QListWidgetItem *it = m_tables->item(i);
                // Invert is what remains after the two named cases: a ticked item gives false and
                // is cleared, any other is ticked.
                const bool on = c == "All" ? true : c == "None" ? false : it->checkState() != Qt::Checked;
                it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            }
        });
    }
    tl->addStretch();
    root->addLayout(tl);

    // Generator and its pages
    auto *gl = new QHBoxLayout;
    m_type = new QComboBox(central);
    m_type->setObjectName("TypeOfCide");
    m_type->addItems(generatorTypeNames());
    m_type->setCurrentIndex(int(GeneratorType::Custom));
    gl->addWidget(new QLabel("Generator", central));
    gl->addWidget(m_type, 1);
    root->addLayout(gl);
    // The generator's index picks the page directly and is also cast to GeneratorType in
    // runOptions(). So the pages below, the names in the box and the enum must keep one order: a
    // page put in between shifts all that follow.
    m_pages = new QStackedWidget(central);
    m_pages->setObjectName("Pages");
    {
        auto *p = new QWidget(m_pages);
        p->setObjectName("NHibernatePage");
        auto *f = new QFormLayout(p);
        m_namespace = edit(p, "Namespace", "HelloNHibernate");
        f->addRow("Namespace name", m_namespace);
        m_genConfig = check(p, "GenConfig", "Create a configuration file");
        m_genMap = check(p, "genmap", "Generate mapping file");
        m_testMethod = check(p, "chkTestMethod", "Include method \"Test\"");
        m_frameField = check(p, "FrameField", "Frame field's names into \"");
        m_genClass = check(p, "GenClass", "Generates C# classes from entitys");
        for (QCheckBox *c : {m_genConfig, m_genMap, m_testMethod, m_frameField, m_genClass})
            f->addRow(c);
        m_pages->addWidget(p);
    }
    {
        auto *p = new QWidget(m_pages);
        p->setObjectName("EJBPage");
        auto *f = new QFormLayout(p);
        f->addRow("Package", edit(p, "EJBPack", "Packege1"));
        m_pages->addWidget(p);
    }
    {
        auto *p = new QWidget(m_pages);
        p->setObjectName("JSPPage");
        auto *f = new QFormLayout(p);
        m_jspPack = edit(p, "JSPPack", "com.noname.db.connect");
        m_jdbc = edit(p, "jdbc", "jdbc/users_ds");
        f->addRow("Package", m_jspPack);
        f->addRow("Jdbc connection ", m_jdbc);
        m_pages->addWidget(p);
    }
    {
        auto *p = new QWidget(m_pages);
        p->setObjectName("CustomPage");
        auto *f = new QFormLayout(p);
        f->addRow(check(p, "GenJava", "Generate JAVA classes"));
        f->addRow("Packege name", edit(p, "CustomPack", "Packege1"));
        m_pages->addWidget(p);
    }
    {
        auto *p = new QWidget(m_pages);
        p->setObjectName("ExcelPage");
        auto *f = new QFormLayout(p);
        f->addRow(check(p, "UseComments", "Use comments as field names"));
        m_pages->addWidget(p);
    }
    root->addWidget(m_pages);

    // Output folder
    auto *ol = new QHBoxLayout;
    m_resdir = edit(central, "resdir", defaultOutputFolder());
    auto *browse = new QToolButton(central);
    browse->setObjectName("BrowseFolder");
    browse->setText("...");
    auto *explore = new QToolButton(central);
    explore->setObjectName("OpenFolder");
    explore->setText("Open");
    explore->setToolTip("Open folder in Windows Explorer");
    ol->addWidget(new QLabel("Output folder", central));
    ol->addWidget(m_resdir, 1);
    ol->addWidget(browse);
    ol->addWidget(explore);
    root->addLayout(ol);

    auto *bl = new QHBoxLayout;
    m_generate = new QPushButton("Generate", central);
    m_generate->setObjectName("Generate");
    m_cancel = new QPushButton("Cancel", central);
    m_cancel->setObjectName("CancelButton");
    m_cancel->setEnabled(false);
    bl->addStretch();
    bl->addWidget(m_generate);
    bl->addWidget(m_cancel);
    root->addLayout(bl);

    // Messages
    auto *ml = new QLabel("Output messages", central);
    root->addWidget(ml);
    m_events = new QPlainTextEdit(central);
    m_events->setObjectName("EventList");
    m_events->setReadOnly(true);
    m_events->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction("&Copy", m_events);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Limits Ctrl+C to the time the message list has the focus, so copying in the edit fields is
    // not caught by this action.
    copy->setShortcutContext(Qt::WidgetShortcut);
    auto *jurney = new QAction("Open jurney", m_events);
    jurney->setToolTip("Show the jurney");
    m_events->addAction(copy);
    m_events->addAction(jurney);
    root->addWidget(m_events, 1);

    m_status = new QLabel(central);
    m_status->setObjectName("StatusLabel");
    statusBar()->addWidget(m_status);

    connect(m_showTemplate, &QToolButton::clicked, this, [this] { m_cstring->setPlainText(sampleConnectionString); });
    connect(m_connect, &QPushButton::clicked, this, &TAForm::connectClicked);
    connect(m_generate, &QPushButton::clicked, this, &TAForm::generateClicked);
    // Asks the session to stop and changes nothing here: the window stays busy until connected,
    // connectFailed or generated arrives.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_session->cancel(); });
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int i) { m_pages->setCurrentIndex(qMax(0, i)); });
    connect(browse, &QToolButton::clicked, this, &TAForm::chooseFolder);
    connect(explore, &QToolButton::clicked, this, [this] { platform::shellOpen(m_resdir->text()); });
    connect(copy, &QAction::triggered, this, [this] {
        // Qt marks line ends in selectedText() with U+2029, which other programs may not show as
        // line breaks.
        const QString text = m_events->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
        QApplication::clipboard()->setText(text);
    });
    connect(jurney, &QAction::triggered, this, [this] {
        // The journal is created by the first line appended to it, so it may not exist yet; the
        // list then gets a message instead.
        if (!QFile::exists(m_logFile) || !platform::shellOpen(m_logFile))
            addMessage("Cannot open the journal : " + m_logFile);
    });
}

// Gives the string as it is to be used, with the password in it. If the masked field is empty, or
// the text differs from its own password-free form, the trimmed text comes back as typed;
// otherwise it is parsed, given a Password entry and put together again.
QString TAForm::connectionString() const
{
    const QString text = m_cstring->toPlainText().trimmed();
    const QString password = m_password->text();
    // A password typed into the string itself wins.
    if (password.isEmpty() || connections::withoutPassword(text) != text)
        return text;
    auto cs = db::ConnectionString::parse(text);
    cs.setValue(QStringLiteral("Password"), password);
    // The closing semicolon follows what was typed: "database=sample;" gets one added after
    // toString(), "database=sample" does not.
    return cs.toString() + (text.endsWith(u';') ? QStringLiteral(";") : QString());
}

// The reverse of connectionString(): the password, under either of its two key names, goes to the
// masked field and the rest to the visible box. Both are replaced together, so that string and
// password belong to one another.
void TAForm::showConnectionString(const QString &text)
{
    const auto cs = db::ConnectionString::parse(text);
    m_password->setText(cs.value(QStringList{QStringLiteral("Password"), QStringLiteral("PWD")}));
    m_cstring->setPlainText(connections::withoutPassword(text));
}

// Prefers the protected entry, which holds the whole string with its password. When that is empty
// or cannot be opened, the plain entry is shown and the user has to type the password again.
void TAForm::loadConnectionString()
{
    app::TINISave ini;
    ini.Setfilename(configPath);
    const QString stored = ini.Readstring("CString", "Protected", QString());
    if (!stored.isEmpty()) {
        try {
            showConnectionString(connections::UnprotectValue(stored));
            return;
        } catch (const std::exception &) {
            // The pass phrase changed: the string without its password is still there.
        }
    }
    // The text already in the box is the default, so with nothing stored it stays as it is.
    m_cstring->setPlainText(ini.Readstring("CString", "Text", m_cstring->toPlainText()));
}

void TAForm::saveConnectionString()
{
    app::TINISave ini;
    ini.Setfilename(configPath);
    const QString text = connectionString();
    ini.Writestring("CString", "Text", connections::withoutPassword(text));
    // Stays empty when the string has no password or protecting it throws, and is written all the
    // same. Otherwise an older protected string would remain in the file and win over the new text
    // at the next start, as loading looks there first.
    QString protectedText;
    if (connections::withoutPassword(text) != text) {
        try {
            protectedText = connections::ProtectValue(text);
        } catch (const std::exception &) {
            // Without a pass phrase the password is not kept at all.
        }
    }
    ini.Writestring("CString", "Protected", protectedText);
}

// Generate needs a connection and no running work. This method and setBusy() each set one of the
// two flags and read the other, so they can be called in either order.
void TAForm::setConnected(bool on)
{
    m_connected = on;
    m_status->setText(QString(statusPrefix) + (on ? "Connected" : "Not connected"));
    m_generate->setEnabled(on && !m_busy);
}

void TAForm::setBusy(bool on)
{
    m_busy = on;
    m_connect->setEnabled(!on);
    m_cancel->setEnabled(on);
    m_generate->setEnabled(m_connected && !on);
    // Override cursors form a stack in Qt, so each push needs one pop. Both click handlers return
    // early while busy, so one is pushed at a time, and the session's closing signal pops it.
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TAForm::connectClicked()
{
    if (m_busy)
        return;
    // The former connection counts as gone from here on: if the new attempt fails, Generate stays
    // disabled.
    setConnected(false);
    setBusy(true);
    m_session->connectTo(connectionString(), m_sysTables->isChecked());
}

// Copies the settings out of the controls in one go, so a run works on the values of the moment it
// was started. Only ticked tables go in, in the order of the list.
RunOptions TAForm::runOptions() const
{
    RunOptions o;
    o.type = GeneratorType(m_type->currentIndex());
    for (int i = 0; i < m_tables->count(); ++i) {
        if (m_tables->item(i)->checkState() == Qt::Checked)
            o.tables << m_tables->item(i)->text();
    }
    o.outputDir = m_resdir->text();
    o.connectionString = connectionString();
    o.dbIndex = m_dbType->currentIndex();
    o.programFolder = platform::shippedFolder();
    o.nameSpace = m_namespace->text();
    o.genConfig = m_genConfig->isChecked();
    o.genMap = m_genMap->isChecked();
    o.testMethod = m_testMethod->isChecked();
    o.frameFields = m_frameField->isChecked();
    o.genClass = m_genClass->isChecked();
    o.jspPackage = m_jspPack->text();
    o.jdbc = m_jdbc->text();
    o.site = app::cfg().GetString(siteSetting, siteDefault);
    return o;
}

void TAForm::generateClicked()
{
    if (m_busy || !m_connected)
        return;
    setBusy(true);
    m_session->generate(runOptions());
}

void TAForm::chooseFolder()
{
    QString dir = QFileDialog::getExistingDirectory(this, "Output folder", m_resdir->text());
    if (dir.isEmpty())
        return;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    m_resdir->setText(dir);
}

void TAForm::addMessage(const QString &text)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale loc;
    const QString line = loc.toString(now.date(), QLocale::ShortFormat) + " " +
                         loc.toString(now.time(), QLocale::LongFormat) + " " + text;
    m_events->appendPlainText(line);
}

void TAForm::appendJournal(const QString &text)
{
    // Opened and closed for each line, so earlier lines do not wait in a buffer of this program if
    // it ends badly. Append mode creates the file when it is missing.
    QFile f(m_logFile);
    if (f.open(QIODevice::Append)) {
        const QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss") + " " + text + "\r\n";
        f.write(line.toUtf8());
        return;
    }
    // Told once; the messages go on in the list.
    if (!m_journalFailed) {
        m_journalFailed = true;
        m_events->appendPlainText("Cannot write the journal " + m_logFile + " : " + f.errorString());
    }
}

void TAForm::showError(const QString &text)
{
    // open() returns at once, where exec() would hold up the signal handler that called this. The
    // box therefore has to outlive the method: it is made on the heap and deletes itself on
    // closing.
    auto *box = new QMessageBox(QMessageBox::Critical, "Error", text, QMessageBox::Ok, this);
    box->setObjectName("ErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TAForm::closeEvent(QCloseEvent *event)
{
    saveConnectionString();
    m_session->cancel();
    QMainWindow::closeEvent(event);
}

} // namespace corvil
