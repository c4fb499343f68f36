/*
 * Shows a report text in a Scintilla view, with a tool bar to refresh, save, print and search it.
 * CreateInfo() turns a grid into text through descriptionText() and passes it to setDescText(),
 * where the view's text is replaced. The grid is remembered as a QPointer, so Update can run
 * CreateInfo() for it again and is disabled once it is gone. The search text stays in m_find
 * between findFirst() and findNext().
 */
#include "schemas/ui/desc_form.h"
#include "platform/save_file.h"

#include "app/cfg.h"
#include "app/ui/main_window.h"
#include "lexer/sql_lexer.h"
#include "schemas/described_grid.h"
#include "schemas/table_scripts.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QSaveFile>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace schemas {

TIForm::TIForm(QWidget *parent)
    : app::TDocumentForm(app::DocKind::Description, parent), m_text(new QsciScintilla(this)),
      m_bar(new QToolBar(this)), m_update(nullptr)
{
    setObjectName("IForm");
    m_text->setObjectName("DescText");
    m_text->setUtf8(true);
    lexer::attachLexer(m_text);
    m_text->setMarginWidth(1, 0);
    m_text->setWrapMode(QsciScintilla::WrapWord);
    m_bar->setObjectName("DescToolBar");
    m_bar->setIconSize(QSize(16, 16));
    m_bar->installEventFilter(this);

    // Each action is added to the form as well as to the tool bar; with this context its shortcut
    // works while the focus is in the form or in a child such as the text view.
    auto add = [this](const char *name, QStyle::StandardPixmap icon, const QString &caption, auto fn) {
        auto *a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(name);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, fn);
        addAction(a);
        m_bar->addAction(a);
        return a;
    };
    m_update = add("DescUpdate", QStyle::SP_BrowserReload, tr("Update"), [this] { CreateInfo(m_grid); });
    add("DescSave", QStyle::SP_DialogSaveButton, tr("Save"), [this] {
        QString filter = "Text file (*.txt)";
        const QString file = QFileDialog::getSaveFileName(this, tr("Save"), QString(), kSaveFilters, &filter);
        if (file.isEmpty())
            return;
        QString target = file;
        // Only a name without an extension gets one: "report" becomes "report.SQL", while
        // "report.txt" stays.
        if (QFileInfo(target).suffix().isEmpty())
            target += ".SQL";
        try {
            saveTo(target);
        } catch (const std::exception &e) {
            // The text stays as it is.
            QMessageBox::warning(this, tr("Save"), QString::fromUtf8(e.what()));
        }
    });
    add("DescPrint", QStyle::SP_FileDialogDetailedView, tr("Print"), [this] {
        QsciPrinter printer;
        printer.setDocName("Information");
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle("Information");
        if (dialog.exec() == QDialog::Accepted)
            printer.printRange(m_text);
    });
    add("DescFind", QStyle::SP_FileDialogContentsView, tr("Find"), [this] {
        bool ok = false;
        const QString t = QInputDialog::getText(this, tr("Find"), tr("Text to find"), QLineEdit::Normal, m_find, &ok);
        if (ok && !t.isEmpty())
            findFirst(t);
    })->setShortcut(QKeySequence::Find);
    add("DescFindNext", QStyle::SP_ArrowRight, tr("Find next"), [this] { findNext(); })
        ->setShortcut(QKeySequence(Qt::Key_F3));

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_bar);
    lay->addWidget(m_text);
    updateActions();
}

QString TIForm::tabCaption() const
{
    // A note wins over the table name; the fixed caption is for a form that has neither.
    if (!GetNote().isEmpty())
        return GetNote() + "  ";
    if (Tablename.isEmpty())
        return QStringLiteral("Description");
    return QString(" %1 ").arg(Tablename);
}

QString TIForm::descText() const { return m_text->text(); }

void TIForm::setDescText(const QString &text)
{
    // Read-only is lifted for the replacement and then set again, so the user cannot edit the new
    // text.
    m_text->setReadOnly(false);
    m_text->setText(text);
    m_text->setReadOnly(true);
}

IDescribedGrid *TIForm::grid() const { return m_grid ? qobject_cast<IDescribedGrid *>(m_grid.data()) : nullptr; }

void TIForm::CreateInfo(QObject *gridOwner)
{
    // The interface is checked before the object is stored, so m_grid is either null or something
    // grid() can cast again.
    m_grid = qobject_cast<IDescribedGrid *>(gridOwner) ? gridOwner : nullptr;
    QString text;
    try {
        text = descriptionText(grid());
    } catch (const std::exception &) {
        // The closing lines are always written.
        text = descriptionText(nullptr);
    }
    setDescText(text);
    updateActions();
    // QPointer is cleared before destroyed() is emitted, so updateActions() already finds no grid
    // and disables Update. UniqueConnection keeps repeated updates of one grid from piling up
    // connections.
    if (m_grid)
        connect(m_grid, &QObject::destroyed, this, &TIForm::updateActions, Qt::UniqueConnection);
}

void TIForm::updateActions()
{
    // Enabled only while the grid is still there.
    m_update->setEnabled(grid() != nullptr);
}

void TIForm::saveTo(const QString &file) const
{
    platform::SaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(tr("Cannot write %1: %2").arg(file, f.errorString()).toStdString());
    // The text goes out as UTF-8, and the save counts as done only when commit() succeeds.
    f.write(descText().toUtf8());
    if (!f.commit())
        throw std::runtime_error(tr("Cannot write %1: %2").arg(file, f.errorString()).toStdString());
}

bool TIForm::findFirst(const QString &text)
{
    m_find = text;
    // The flags mean: no regular expression, case ignored, parts of words allowed, no wrap,
    // forward. The two zeros start the search at the first line and column, and findNext() goes on
    // with the same settings.
    return m_text->findFirst(text, false, false, false, false, true, 0, 0, false);
}

bool TIForm::findNext()
{
    if (m_find.isEmpty())
        return false;
    return m_text->findNext();
}

QString TIForm::settingsText()
{
    QStringList list;
    app::cfg().GetList(list);
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Three entries give "Param count : 3" and then one entry per line, sorted without regard to
    // case.
    return "Param count : " + QString::number(list.size()) + "\r\n" + list.join("\r\n");
}

bool TIForm::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_bar && e->type() == QEvent::MouseButtonDblClick) {
        // The settings list replaces the description, but m_grid is kept, so Update brings the
        // description back.
        setDescText(settingsText());
        return true;
    }
    return app::TDocumentForm::eventFilter(watched, e);
}

} // namespace schemas
