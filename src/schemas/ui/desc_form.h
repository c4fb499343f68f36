#pragma once
// "Description": a text about the data set behind a grid (its source, fields and record count),
// or any report text. The grid is reached through IDescribedGrid and a QPointer, so a grid closed
// in the meantime reads as none.

#include "app/ui/document_form.h"

#include <QPointer>

class QAction;
class QsciScintilla;
class QToolBar;

namespace schemas {

class IDescribedGrid;

class TIForm : public app::TDocumentForm
{
    Q_OBJECT
public:
    explicit TIForm(QWidget *parent = nullptr);

    static constexpr const char *kSaveFilters =
        "SQL Script (*.sql);;Text file (*.txt);;List (*.lst);;All supported (*.txt *.lst *.sql *.ora);;"
        "All files (*);;Ora files (*.ora)";

    QString tabCaption() const override;
    QString descText() const override;
    void setDescText(const QString &text) override;
    QsciScintilla *view() const { return m_text; }

    // Remembers the grid (an object offering IDescribedGrid; anything else is none) and writes
    // its description.
    void CreateInfo(QObject *grid);
    // The remembered grid while it still exists.
    IDescribedGrid *grid() const;
    QAction *updateAction() const { return m_update; }
    QToolBar *toolBar() const { return m_bar; }

    // Writes the text to a file; throws with the reason when it cannot.
    void saveTo(const QString &file) const;
    // Selects the first occurrence of `text` from the start (next ones with findNext).
    bool findFirst(const QString &text);
    bool findNext();
    // The settings list the tool bar's double click shows.
    static QString settingsText();

    QString Tablename;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void updateActions();

    QsciScintilla *m_text;
    QToolBar *m_bar;
    QAction *m_update;
    QPointer<QObject> m_grid;
    QString m_find;
};

} // namespace schemas
