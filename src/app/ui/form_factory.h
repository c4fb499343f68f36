#pragma once
// The document-tab operations over the main window's PageBin.

#include "app/ui/document_form.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace app {

class PageBin;

class FormFactory : public QObject
{
    Q_OBJECT
public:
    using Creator = std::function<TDocumentForm *()>;
    // The document windows come from their own subsystems; the program registers them at start.
    static void setCreator(DocKind kind, Creator c);
    static bool hasCreator(DocKind kind);

    explicit FormFactory(PageBin *bin, QObject *parent = nullptr);
    PageBin *pageBin() const { return m_bin; }

    TDocumentForm *CreateNewSQLForm(const QString &sqlscript, const QString &selectedConnection,
                                    const QString &filename = {}, const QString &note = {});
    TDocumentForm *CreateNewSQLFormFromFile(const QString &filename, const QString &selectedConnection);
    TDocumentForm *CreateNewSQLFormList(const QStringList &files, const QString &selectedConnection);
    void AddToLastSQLForm(const QString &sqlscript);
    TDocumentForm *CreateNewTableForm(const QString &tablename, const QString &provider, const QString &note);
    TDocumentForm *CreateDescFormNote(const QString &text, const QString &note);
    TDocumentForm *CreateForm(const QString &note = {});
    void CreateEmpty();
    void DeleteForm(int page);

    TDocumentForm *GetSQLForm() const { return activeOf(DocKind::SQL); }
    TDocumentForm *GetTableForm() const { return activeOf(DocKind::Table); }
    TDocumentForm *GetDescForm() const { return activeOf(DocKind::Description); }
    TDocumentForm *GetForm() const { return activeOf(DocKind::Form); }
    bool CanGetSQLForm() const { return GetSQLForm() != nullptr; }
    bool CanGetTableForm() const { return GetTableForm() != nullptr; }
    bool CanGetDescForm() const { return GetDescForm() != nullptr; }
    bool CanGetForm() const { return GetForm() != nullptr; }
    // 3 table viewer, 2 description, 1 SQL editor, else 0.
    int GetFormType() const;

    QString GetSQL() const;
    QString GetNote() const;
    void SetNote(const QString &note);
    QString GetConnectionName() const;
    void UpdateTabCaption();
    void UpdateConnectionList();

    // While a batch is open (restoring many tabs), new documents go in behind the current one; the
    // last of them comes to the front and the window hears of them once, when the batch closes.
    class Batch
    {
    public:
        explicit Batch(FormFactory &f) : m_f(f) { ++m_f.m_batch; }
        ~Batch() { m_f.endBatch(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        FormFactory &m_f;
    };

    // Reads a script file as text, honouring a byte-order mark; UTF-8 unless it is not valid UTF-8.
    static QString readTextFile(const QString &filename);

    // The profile that a document or the connection pane connected to last in this run; a new
    // editor without a connection of its own falls back to it.
    static QString lastUsedConnection();
    static void noteConnectionUsed(const QString &profile);

signals:
    // A document was added or removed: the window list and the open-tabs record follow.
    void documentsChanged();
    void documentContentChanged();
    // A document's tab caption changed (renamed, saved, another connection chosen …).
    void captionChanged();
    void statusText(const QString &text);

private:
    TDocumentForm *activeOf(DocKind kind) const;
    TDocumentForm *create(DocKind kind);
    int dock(TDocumentForm *doc, int image, bool beforeNewTab);
    void endBatch();

    PageBin *m_bin;
    int m_batch = 0;
    QPointer<TDocumentForm> m_lastDocked;
    QPointer<TDocumentForm> m_lastActive; // the document last in front
};

} // namespace app
