// The SQL editor's text as a file: loading, saving with the file's own coding and line ends,
// asking before a changed text closes, keeping unsaved text for recovery, the recent files.

#include "editor/ui/sql_form.h"
#include "platform/save_file.h"
#include "platform/text_preview.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/notify.h"
#include "editor/recent_files.h"
#include "editor/recovery.h"
#include "editor/sql_parser.h"
#include "platform/folders.h"

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTimer>

namespace editor {

namespace {
app::TAForm *mainForm() { return app::TAForm::instance(); }
} // namespace

QString lineEndOf(const QString &text)
{
    const qsizetype i = text.indexOf(QRegularExpression("[\r\n]"));
    if (i < 0 || text[i] == u'\n')
        return QStringLiteral("\n");
    return i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
}

QString withLineEnds(const QString &text, const QString &lineEnd)
{
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += lineEnd;
        } else if (c == u'\n') {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

void TSQLForm::setLineEnds(const QString &lineEnd)
{
    m_lineEnd = lineEnd;
    GSQL->setEolMode(lineEnd == "\r\n" ? QsciScintilla::EolWindows
                     : lineEnd == "\r"  ? QsciScintilla::EolMac
                                         : QsciScintilla::EolUnix);
}

QString TSQLForm::scriptTitle() const
{
    return m_fileName.isEmpty() ? QStringLiteral("Script %1").arg(m_scriptNumber) : QFileInfo(m_fileName).fileName();
}

void TSQLForm::keepForRecovery()
{
    if (isChanged())
        Recovery::write(m_recoveryId, GSQL->text(), GetDBName(), m_fileName);
    else
        Recovery::remove(m_recoveryId);
}

bool TSQLForm::queryClose(app::CloseReason reason)
{
    if (!isChanged())
        return true;
    QString notKept; // why the copy for the next start failed, put before the question
    if (m_fileName.isEmpty() && reason == app::CloseReason::Exit) {
        // Kept: the open-tabs record and the recovery folder bring it back at the next start. Only
        // a copy that reached the disk counts as kept; otherwise the user is asked as for a file.
        Recovery::flush();
        if (Recovery::writeNow(m_recoveryId, GSQL->text(), GetDBName(), m_fileName, &notKept)) {
            m_keepRecovery = true;
            return true;
        }
        notKept = QString::fromLatin1(kNotKeptText).arg(scriptTitle(), notKept) + "\n\n";
    }
    if (m_fileName.isEmpty() && GSQL->text().isEmpty())
        return true;
    const int answer = askSave(notKept + QString::fromLatin1(kSaveChangesText).arg(scriptTitle()));
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::No) {
        if (reason == app::CloseReason::Exit && !m_fileName.isEmpty() && QFileInfo(m_fileName).isFile())
            ReloadFilename(m_fileName); // the open-tabs record keeps the file as it is on disk
        return true;
    }
    try {
        save();
    } catch (const std::exception &e) {
        QMessageBox::critical(this, "Error", QString::fromUtf8(e.what()));
        return false;
    }
    return !isChanged();
}

bool TSQLForm::keptAtExit() const { return m_keepRecovery; }

bool TSQLForm::isChanged() const { return m_unsaved || GSQL->isModified(); }

void TSQLForm::setChanged(bool changed)
{
    // The editor control can only clear its modified state; a text that no file holds is marked here.
    m_unsaved = changed;
    if (!changed)
        GSQL->setModified(false);
    UpdateTabCaption();
}

void TSQLForm::markUnsaved()
{
    setChanged(true);
    UpdateTabCaption();
}

void TSQLForm::NewScript()
{
    GSQL->clear();
    m_fileName.clear();
    setChanged(false);
    PNotify->setActive(false);
    UpdateTabCaption();
}

namespace {

// Many files opened at once (restored tabs) write the list once.
void saveLastFilesSoon(app::TAForm *m)
{
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, qApp, [window = QPointer<app::TAForm>(m)] {
        pending = false;
        if (window)
            SaveLastFiles(window->Last10Files);
    });
}

} // namespace

void TSQLForm::setFileName(const QString &file)
{
    m_fileName = file;
    QString enc;
    const QString onDisk = platform::readTextFile(file, &enc);
    m_encoding = enc;
    setLineEnds(lineEndOf(onDisk));
    // A text restored from the open-tabs record that differs from the file is unsaved work.
    if (const QString text = GSQL->text(); !text.isEmpty() && text != onDisk)
        setChanged(true);
    watchFile();
    if (app::TAForm *m = mainForm()) {
        const QStringList before = m->Last10Files;
        m->Last10Files = AddtoLastFiles(m->Last10Files, file);
        if (m->Last10Files != before)
            saveLastFilesSoon(m);
    }
    reloadRecentMenus();
    UpdateTabCaption();
}

void TSQLForm::ReloadFilename(const QString &filename)
{
    QString enc;
    if (!QFileInfo(filename).isReadable())
        throw std::runtime_error(("Cannot read " + filename).toStdString());
    const platform::TextPreview preview = platform::previewTextFile(filename);
    m_fileStartOnly = preview.partial;
    GSQL->setReadOnly(false);
    if (preview.partial) {
        // An editor control lays a line out whole: a line of many megabytes takes it seconds and
        // gigabytes for every key. The start is enough to see what the script is.
        GSQL->setText(preview.text);
        GSQL->setReadOnly(true);
        const double mb = preview.size / (1024.0 * 1024.0);
        m_fileStartBanner->setText(
            preview.size > platform::kWholeFileLimit
                ? tr("Only the start of this %1 MB script is shown, read-only: it is too big to edit here. "
                     "Running it runs the whole file, read from disk as it goes.")
                      .arg(mb, 0, 'f', 1)
                : tr("Only the start of this %1 MB script is shown, read-only: a line of %2 characters is too "
                     "long to edit here. Running it runs the whole file, read from disk as it goes.")
                      .arg(mb, 0, 'f', 1)
                      .arg(preview.longestLine));
        m_fileStartBanner->show();
        enc = QStringLiteral("UTF-8");
    } else {
        m_fileStartBanner->hide();
        GSQL->setText(platform::readTextFile(filename, &enc));
    }
    const QString text = GSQL->text();
    setChanged(false);
    setLineEnds(lineEndOf(text));
    adaptToSize();
    m_fileName = filename;
    m_encoding = enc;
    watchFile();
    if (app::TAForm *m = mainForm()) {
        m->Last10Files = AddtoLastFiles(m->Last10Files, filename);
        SaveLastFiles(m->Last10Files);
    }
    reloadRecentMenus();
    UpdateTabCaption();
}

bool TSQLForm::SaveData(const QString &filename)
{
    if (m_fileStartOnly) {
        // Its start only: written anywhere, it would stand for the whole script.
        m_saveError = tr("only the start of %1 is shown here; it is not written from this tab").arg(m_fileName);
        return false;
    }
    PNotify->setActive(false);
    platform::SaveFile f(filename);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        // The coding the file was loaded in; UTF-8 for texts this editor did not load.
        QString enc = m_encoding.isEmpty() ? QStringLiteral("UTF-8") : m_encoding;
        const bool bom = enc.endsWith("+BOM");
        if (bom)
            enc.chop(4);
        auto converter = QStringConverter::encodingForName(enc.toLatin1().constData());
        QStringEncoder encoder(converter.value_or(QStringConverter::Utf8),
                               bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        // One line-end style in the whole file: the one it was loaded with.
        const QByteArray bytes = encoder.encode(withLineEnds(GSQL->text(), m_lineEnd));
        ok = f.write(bytes) == bytes.size();
        if (!ok) {
            m_saveError = f.errorString();
            f.cancelWriting();
            f.QSaveFile::commit(); // drops the temporary file
        } else if (!f.commit()) {
            ok = false;
            m_saveError = f.errorString();
        }
    } else {
        m_saveError = f.errorString();
    }
    if (ok) {
        m_fileName = filename;
        if (m_encoding.isEmpty())
            m_encoding = "UTF-8";
    }
    watchFile();
    return ok;
}

void TSQLForm::save()
{
    if (m_fileName.isEmpty()) {
        SaveAs();
        return;
    }
    if (!SaveData(m_fileName))
        throw std::runtime_error(QString::fromLatin1(kCannotSaveText).arg(m_fileName, m_saveError).toStdString());
    setChanged(false);
    Recovery::remove(m_recoveryId);
    UpdateTabCaption();
    emit contentChanged();
}

void TSQLForm::SaveAs()
{
    QString name = saveFileName();
    if (name.isEmpty())
        return; // cancelled: the text stays unsaved
    if (QFileInfo(name).suffix().isEmpty())
        name += ".sql";
    if (!SaveData(name))
        throw std::runtime_error(QString::fromLatin1(kCannotSaveText).arg(name, m_saveError).toStdString());
    if (app::TAForm *m = mainForm()) {
        m->Last10Files = AddtoLastFiles(m->Last10Files, name);
        SaveLastFiles(m->Last10Files);
    }
    reloadRecentMenus();
    setChanged(false);
    UpdateTabCaption();
    emit contentChanged();
}

QString TSQLForm::Snapshot()
{
    const QString folder = platform::dataFolder() + "snapshot/";
    if (!platform::EnsureFolder(folder))
        return {};
    const QString file = snapshotFileName(folder, QDateTime::currentDateTime());
    platform::SaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(GSQL->text().toUtf8());
    return f.commit() ? file : QString();
}

void TSQLForm::watchFile()
{
    PNotify->setActive(false);
    if (m_fileName.isEmpty())
        return;
    const QFileInfo fi(m_fileName);
    m_fileStamp = fi.lastModified();
    m_fileSize = fi.size();
    PNotify->setFolder(fi.absolutePath());
    try {
        PNotify->setActive(true);
    } catch (...) {
        // An unwatchable folder only loses the reload question.
    }
}

void TSQLForm::fileChanged()
{
    // The folder reports changes of any of its files: ask only when this file changed.
    const QFileInfo fi(m_fileName);
    if (m_fileName.isEmpty() || !fi.exists() || (fi.lastModified() == m_fileStamp && fi.size() == m_fileSize))
        return;
    PNotify->setActive(false);
    m_fileStamp = fi.lastModified();
    m_fileSize = fi.size();
    if (ask("File is changed! Reload?"))
        ReloadFilename(m_fileName);
    else
        watchFile();
}

void TSQLForm::reloadRecentMenus()
{
    app::TAForm *m = mainForm();
    const QStringList files = m ? m->Last10Files : LoadLastFiles();
    m_lastFilesMenu->clear();
    for (const QString &f : files) {
        if (!QFileInfo(f).isFile())
            continue;
        const QString name = QFileInfo(f).fileName();
        QAction *a = m_lastFilesMenu->addAction("Open " + name);
        a->setToolTip("Load file " + name + " to SQL Editor");
        connect(a, &QAction::triggered, this, [this, f] { ReloadFilename(f); });
    }
    if (!m)
        return;
    for (int i = 0; i < kRecentFiles; ++i) {
        QAction *a = m->action("File" + QString::number(i + 1));
        if (!a)
            continue;
        const QString f = files.value(i);
        a->setVisible(!f.isEmpty());
        if (f.isEmpty())
            continue;
        const QString name = QFileInfo(f).fileName();
        a->setText("Open " + name);
        a->setStatusTip("Load file " + name + " to SQL Editor");
        m->setHandler(a->objectName(), [m, f] { m->forms().CreateNewSQLFormFromFile(f, QString()); });
    }
}

} // namespace editor
