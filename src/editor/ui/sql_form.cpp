#include "editor/ui/sql_form.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSaveFile>
#include <QVBoxLayout>

namespace editor {

TSQLForm::TSQLForm(QWidget *parent) : app::TDocumentForm(app::DocKind::SQL, parent), m_editor(new QsciScintilla(this))
{
    setObjectName("SQLForm");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_editor);
    m_editor->setObjectName("SQLEditor");
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto *lexer = new QsciLexerSQL(m_editor);
    lexer->setDefaultFont(mono);
    lexer->setFont(mono);
    m_editor->setLexer(lexer);
    m_editor->setUtf8(true);
    m_editor->setMarginType(0, QsciScintilla::NumberMargin);
    m_editor->setMarginWidth(0, "00000");
    m_editor->setMarginsFont(mono);
    m_editor->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    m_editor->setCaretLineVisible(true);
    m_editor->setCaretLineBackgroundColor(QColor(0xF4, 0xF7, 0xFC));
    m_editor->setEolMode(QsciScintilla::EolWindows);
    connect(m_editor, &QsciScintilla::textChanged, this, &TSQLForm::contentChanged);
    connect(m_editor, &QsciScintilla::modificationChanged, this, [this] { UpdateTabCaption(); });
}

QString TSQLForm::tabCaption() const
{
    QString caption = !GetNote().isEmpty()           ? GetNote()
                      : !m_fileName.isEmpty()        ? QFileInfo(m_fileName).fileName()
                                                     : QStringLiteral("SQL Editor");
    if (m_editor->isModified() && !m_fileName.isEmpty())
        caption += "*";
    return caption;
}

void TSQLForm::setConnectionName(const QString &name)
{
    m_connectionName = name;
}

QString TSQLForm::text() const { return m_editor->text(); }

void TSQLForm::setText(const QString &text)
{
    m_editor->setText(text);
    m_editor->setModified(false);
}

QString TSQLForm::workingText() const
{
    return m_editor->hasSelectedText() ? m_editor->selectedText() : m_editor->text();
}

void TSQLForm::setFileName(const QString &file)
{
    m_fileName = file;
    UpdateTabCaption();
}

bool TSQLForm::saveTo(const QString &file)
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(m_editor->text().toUtf8());
    if (!f.commit())
        return false;
    m_fileName = file;
    m_editor->setModified(false);
    UpdateTabCaption();
    emit contentChanged();
    return true;
}

void TSQLForm::save()
{
    QString file = m_fileName;
    if (file.isEmpty())
        file = QFileDialog::getSaveFileName(this, tr("Save"), QString(), tr("SQL files (*.sql);;All files (*)"));
    if (file.isEmpty())
        return;
    if (!saveTo(file))
        throw std::runtime_error(("Cannot save " + file).toStdString());
}

} // namespace editor
