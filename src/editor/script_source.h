#pragma once
// One text the script runner works through: the editor's text or an included file.

#include "editor/script_runner.h"
#include "editor/script_stream.h"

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
    // Set when the text is read piece by piece: `text` is then the part read and not dropped yet,
    // and offsets into it are no offsets into the file.
    ScriptStream *stream = nullptr;
    qsizetype copyEnd = -1; // where a streamed COPY's data ended (its "\\." line passed), in text
    int lineOverride = 0;   // while a streamed COPY's statement is gone from text: its line

    // Line and column (both from 1) of an offset; counts on from the last call when it can.
    std::pair<int, int> lineColumn(qsizetype offset)
    {
        if (lineOverride > 0)
            return {lineOverride, 1};
        return count(offset);
    }

    // The first n characters of text are about to go: lines stay counted from the file's start.
    void dropFront(qsizetype n)
    {
        count(n);
        m_counted -= n;
        m_lineStart -= n;
        m_baseLine = m_line;
        m_baseLineStart = m_lineStart;
    }

private:
    std::pair<int, int> count(qsizetype offset)
    {
        offset = qBound<qsizetype>(0, offset, text.size());
        if (offset < m_counted) {
            m_counted = 0;
            m_line = m_baseLine;
            m_lineStart = m_baseLineStart;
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

    qsizetype m_counted = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
    // Where text[0] stands: past the start when earlier text was dropped.
    int m_baseLine = 1;
    qsizetype m_baseLineStart = 0;
};

} // namespace editor
