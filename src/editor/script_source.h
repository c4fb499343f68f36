#pragma once
// One text the script runner works through: the editor's text or an included file.

#include "editor/script_runner.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace editor {

struct ScriptRunner::Source {
    Source(const QString &t, const QString &f, int d)
        : text(t), file(f), folder(f.isEmpty() ? QDir::currentPath() : QFileInfo(f).absolutePath()), depth(d)
    {
    }

    const QString &text;
    QString file;   // empty for the editor's own text
    QString folder; // where its relative includes start
    int depth = 0;  // include depth; 0 for the text given to the runner
    const Source *parent = nullptr; // the file that included this one

    // Line and column (both from 1) of an offset; counts on from the last call when it can.
    std::pair<int, int> lineColumn(qsizetype offset)
    {
        offset = qBound<qsizetype>(0, offset, text.size());
        if (offset < m_counted) {
            m_counted = 0;
            m_line = 1;
            m_lineStart = 0;
        }
        for (qsizetype i = m_counted; i < offset; ++i) {
            if (text[i] == u'\n') {
                ++m_line;
                m_lineStart = i + 1;
            }
        }
        m_counted = offset;
        return {m_line, int(offset - m_lineStart + 1)};
    }

private:
    qsizetype m_counted = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
};

} // namespace editor
