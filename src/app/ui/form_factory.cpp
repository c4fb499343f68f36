/*
 * Opens documents as tabs of the PageBin and answers questions about the one in front. A new
 * document goes through create(), which runs the creator registered for its kind and wires its
 * signals, is then given its content and note, and is put in a tab by dock(). The creators and the
 * last used connection are shared by the whole process, and a kind needs its setCreator() call
 * before a document of it is asked for. While a Batch is open, dock() leaves focus and
 * documentsChanged to endBatch().
 */
#include "app/ui/form_factory.h"

#include "app/ui/page_bin.h"
#include "platform/folders.h"
#include "platform/text_preview.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <stdexcept>

namespace app {

namespace {
QHash<int, FormFactory::Creator> &creators()
{
    static QHash<int, FormFactory::Creator> c;
    return c;
}

QString &lastUsed()
{
    static QString profile;
    return profile;
}
} // namespace

void FormFactory::setCreator(DocKind kind, Creator c) { creators()[int(kind)] = std::move(c); }
bool FormFactory::hasCreator(DocKind kind) { return creators().contains(int(kind)); }

FormFactory::FormFactory(PageBin *bin, QObject *parent) : QObject(parent), m_bin(bin)
{
    // The new-document tab comes to the front before it makes its editor: the document that
    // was in front is remembered for it.
    connect(m_bin, &QTabWidget::currentChanged, this, [this] {
        // Null when the tab in front holds no document; the earlier value then stays. Being a
        // QPointer, m_lastActive turns null by itself once that document is deleted.
        if (TDocumentForm *doc = m_bin->activeDocument())
            m_lastActive = doc;
    });
}

TDocumentForm *FormFactory::create(DocKind kind)
{
    const auto it = creators().constFind(int(kind));
    // An entry holding an empty std::function is refused like a missing one, as calling it would
    // throw bad_function_call.
    if (it == creators().constEnd() || !*it)
        throw std::runtime_error("No document window of this kind is available");
    TDocumentForm *doc = (*it)();
    connect(doc, &TDocumentForm::captionChanged, this, [this, doc] {
        // A note set before docking finds no tab yet: indexOf() gives -1 and the news is dropped.
        // dock() therefore has the document announce its caption again, which also fills in the
        // tooltip.
        const int i = m_bin->indexOf(doc);
        if (i >= 0) {
            const QString caption = doc->tabCaption();
            const bool changed = m_bin->tabText(i) != caption;
            m_bin->setTabText(i, caption);
            m_bin->setTabToolTip(i, doc->fileName());
            if (changed)
                emit captionChanged();
        }
    });
    connect(doc, &TDocumentForm::contentChanged, this, &FormFactory::documentContentChanged);
    return doc;
}

int FormFactory::dock(TDocumentForm *doc, int image, bool beforeNewTab)
{
    const int newTab = m_bin->newDocTabIndex();
    // With tabs A, B and the new-document tab, newTab is 2 and the document goes in at 2, pushing
    // that tab to 3. Without beforeNewTab it goes in at 3, and CreateEmpty() then moves the
    // new-document tab behind it.
    const int at = (beforeNewTab && newTab >= 0) ? newTab : m_bin->count();
    const int i = m_bin->insertTab(at, doc, doc->tabCaption());
    m_bin->setImage(i, image);
    if (m_batch > 0) {
        doc->UpdateTabCaption();
        m_lastDocked = doc;
        return i;
    }
    m_bin->setCurrentIndex(i);
    // Every new document ends the same way: its caption, the new-document tab last, the news.
    doc->UpdateTabCaption();
    CreateEmpty();
    // The new document takes the keyboard: typing goes into it, not into whatever had focus.
    doc->setFocus(Qt::OtherFocusReason);
    emit documentsChanged();
    return i;
}

void FormFactory::endBatch()
{
    // Nested batches count down and only the outermost one acts. If nothing was docked, or the
    // last docked document has been deleted since, no signal goes out.
    if (--m_batch > 0 || !m_lastDocked)
        return;
    TDocumentForm *doc = std::exchange(m_lastDocked, nullptr);
    m_bin->setCurrentWidget(doc);
    CreateEmpty();
    doc->setFocus(Qt::OtherFocusReason);
    emit documentsChanged();
}

QString FormFactory::lastUsedConnection() { return lastUsed(); }

void FormFactory::noteConnectionUsed(const QString &profile)
{
    if (!profile.isEmpty())
        lastUsed() = profile;
}

TDocumentForm *FormFactory::CreateNewSQLForm(const QString &sqlscript, const QString &selectedConnection,
                                             const QString &filename, const QString &note)
{
    // Without a connection of its own a new editor works where the user works: on the connection
    // of the document in front (restored tabs keep what they had).
    QString connection = selectedConnection;
    if (connection.isEmpty() && m_batch == 0) {
        // With the new-document tab in front there is no active document, so the one last in front
        // gives its connection; with neither, the connection stays empty.
        const TDocumentForm *front = m_bin->activeDocument() ? m_bin->activeDocument() : m_lastActive.data();
        if (front)
            connection = front->GetDBName();
    }
    TDocumentForm *doc = create(DocKind::SQL);
    doc->setText(sqlscript);
    doc->setConnectionName(connection);
    if (!note.isEmpty())
        doc->SetNote(note);
    // A name that is not an existing file is dropped without an error: the editor still opens with
    // its text.
    if (!filename.isEmpty() && QFileInfo(filename).isFile())
        doc->setFileName(filename);
    dock(doc, PageBin::kImageSQL, true);
    return doc;
}

QString FormFactory::readTextFile(const QString &filename)
{
    return platform::readTextFile(filename);
}

TDocumentForm *FormFactory::CreateNewSQLFormFromFile(const QString &filename, const QString &selectedConnection)
{
    const QFileInfo fi(filename);
    // Both checks come before the document is made, so a throw leaves the tabs untouched.
    if (!fi.isFile())
        throw std::runtime_error(("File not found: " + filename).toStdString());
    if (!fi.isReadable())
        throw std::runtime_error(("Cannot read " + filename).toStdString());
    emit statusText(" Last file : " + filename);
    if (platform::previewTextFile(filename).partial) {
        // Too big to edit: the document shows its start and runs it from the file.
        TDocumentForm *doc = CreateNewSQLForm(QString(), selectedConnection, QString(), QString());
        if (doc)
            doc->loadFile(filename);
        return doc;
    }
    return CreateNewSQLForm(readTextFile(filename), selectedConnection, filename, QString());
}

TDocumentForm *FormFactory::CreateNewSQLFormList(const QStringList &files, const QString &selectedConnection)
{
    QString text;
    for (const QString &f : files)
        if (QFileInfo(f).isFile())
            text += readTextFile(f);
    return CreateNewSQLForm(text, selectedConnection);
}

void FormFactory::AddToLastSQLForm(const QString &sqlscript)
{
    // The text goes to the SQL editor in front, whichever was made last; with another kind of tab
    // in front nothing happens.
    if (TDocumentForm *doc = GetSQLForm())
        doc->setText(doc->text() + "\r\n" + sqlscript);
}

TDocumentForm *FormFactory::CreateNewTableForm(const QString &tablename, const QString &provider,
                                               const QString &note)
{
    TDocumentForm *doc = create(DocKind::Table);
    doc->setConnectionName(provider);
    if (!note.isEmpty())
        doc->SetNote(note);
    // The exception is held until the tab is in place, as rethrowing at once would leave the
    // document outside the PageBin. The caller then gets the exception instead of the pointer,
    // while the viewer stays open.
    std::exception_ptr failure;
    if (!tablename.isEmpty()) {
        try {
            doc->openTable(tablename);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Docked even when the table could not be opened.
    dock(doc, PageBin::kImageTable, false);
    if (failure)
        std::rethrow_exception(failure);
    return doc;
}

TDocumentForm *FormFactory::CreateDescFormNote(const QString &text, const QString &note)
{
    TDocumentForm *doc = create(DocKind::Description);
    doc->setDescText(text);
    if (!note.isEmpty())
        doc->SetNote(note);
    dock(doc, PageBin::kImageDesc, true);
    return doc;
}

TDocumentForm *FormFactory::CreateForm(const QString &note)
{
    TDocumentForm *doc = create(DocKind::Form);
    if (!note.isEmpty())
        doc->SetNote(note);
    dock(doc, PageBin::kImageDesc, true);
    return doc;
}

void FormFactory::CreateEmpty()
{
    const int i = m_bin->newDocTabIndex();
    if (i >= 0) {
        // Moved through the tab bar, because QTabWidget then moves the page along with its tab.
        // When the tab is already last, the call changes nothing.
        if (i != m_bin->count() - 1)
            m_bin->tabBar()->moveTab(i, m_bin->count() - 1);
        return;
    }
    auto *empty = new QWidget;
    const int at = m_bin->addTab(empty, QString());
    m_bin->setImage(at, PageBin::kImageNew);
    m_bin->setTabToolTip(at, tr("New sql script"));
}

void FormFactory::DeleteForm(int page)
{
    QWidget *w = m_bin->widget(page);
    if (!w)
        return;
    // removeTab() takes the page out without deleting it, hence the delete. queryClose() is not
    // called here, so unsaved work must be settled first.
    m_bin->removeTab(page);
    delete w;
}

TDocumentForm *FormFactory::activeOf(DocKind kind) const
{
    TDocumentForm *doc = m_bin->activeDocument();
    return doc && doc->kind() == kind ? doc : nullptr;
}

int FormFactory::GetFormType() const
{
    if (CanGetTableForm())
        return 3;
    if (CanGetDescForm())
        return 2;
    if (CanGetSQLForm())
        return 1;
    // Reached for a generated form and also when no document is in front, so 0 does not tell the
    // two apart.
    return 0;
}

QString FormFactory::GetSQL() const
{
    const TDocumentForm *doc = GetSQLForm();
    return doc ? doc->workingText() : QString();
}

QString FormFactory::GetNote() const
{
    const TDocumentForm *doc = m_bin->activeDocument();
    // Generated forms are left out here and in SetNote(); CreateForm() sets their note on the
    // document itself.
    return doc && doc->kind() != DocKind::Form ? doc->GetNote() : QString();
}

void FormFactory::SetNote(const QString &note)
{
    TDocumentForm *doc = m_bin->activeDocument();
    if (doc && doc->kind() != DocKind::Form)
        doc->SetNote(note);
}

QString FormFactory::GetConnectionName() const
{
    const TDocumentForm *doc = m_bin->activeDocument();
    return doc ? doc->GetDBName() : QString();
}

void FormFactory::UpdateTabCaption()
{
    if (TDocumentForm *doc = m_bin->activeDocument())
        doc->UpdateTabCaption();
}

void FormFactory::UpdateConnectionList()
{
    if (TDocumentForm *doc = m_bin->activeDocument())
        doc->UpdateConnectionList();
}

} // namespace app
