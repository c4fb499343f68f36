/*
 * Shows the output of version-control clients in a read-only text pane with Stop and Clear
 * buttons. The follow method connects a runner's signals: a start prints the command line and arms
 * Stop, chunks of output go through write unchanged, and the end or a failure adds a closing line
 * through append and disarms Stop. Both writers share one text document, so its last line decides
 * whether append must break the line first.
 */
#include "vcs/ui/vcs_output.h"

#include "vcs/vcs_runner.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace vcs {

TVcsOutput::TVcsOutput(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName("VcsOutputText");
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFont("Monospace"));
    // Beyond 20000 lines the oldest are dropped, so a long log cannot grow the pane without limit.
    m_text->setMaximumBlockCount(20000);
    lay->addWidget(m_text);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    m_stop = new QPushButton(tr("Stop"), this);
    m_stop->setObjectName("VcsStop");
    m_stop->setEnabled(false);
    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName("VcsClear");
    connect(clear, &QPushButton::clicked, m_text, &QPlainTextEdit::clear);
    bar->addWidget(m_stop);
    bar->addWidget(clear);
    lay->addLayout(bar);
}

void TVcsOutput::follow(VcsRunner *runner)
{
    connect(runner, &VcsRunner::started, this, [this, runner](const QString &line, const QString &folder) {
        if (!m_text->document()->isEmpty())
            append(QString());
        append("> " + line + (folder.isEmpty() ? QString() : "    (" + folder + ")"));
        m_stop->setEnabled(true);
        // Every start connects Stop anew; without dropping the earlier connection, one click after
        // a second start would call cancel twice.
        m_stop->disconnect();
        connect(m_stop, &QPushButton::clicked, runner, &VcsRunner::cancel);
    });
    connect(runner, &VcsRunner::output, this, &TVcsOutput::write);
    connect(runner, &VcsRunner::finished, this, [this](int code, bool crashed, bool stopped) {
        m_stop->setEnabled(false);
        append(stopped ? tr(kStoppedText) : crashed ? tr(kCrashedText) : tr(kExitText).arg(code));
    });
    // This also ends a run: no exit status follows a client that never started, so Stop is
    // disarmed here too.
    connect(runner, &VcsRunner::failed, this, [this](const QString &message) {
        m_stop->setEnabled(false);
        append(message);
    });
}

QString TVcsOutput::text() const { return m_text->toPlainText(); }

void TVcsOutput::append(const QString &text)
{
    QTextCursor c(m_text->document());
    c.movePosition(QTextCursor::End);
    // Output may end in mid-line: after "abc" a line break goes in first, after "abc" and a
    // newline it does not.
    if (!m_text->document()->isEmpty() && !m_text->document()->lastBlock().text().isEmpty())
        c.insertText("\n");
    // The empty format keeps this line from taking on the red of error output just before it.
    c.insertText(text + "\n", QTextCharFormat());
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
}

void TVcsOutput::write(const QString &text, bool fromErrors)
{
    QTextCursor c(m_text->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    if (fromErrors)
        f.setForeground(QColor(0xB0, 0x20, 0x20));
    c.insertText(text, f);
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
}

} // namespace vcs
