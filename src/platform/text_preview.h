#pragma once
// A text file too big for an editor control to hold fast: a huge file, or one with a line so long
// that laying it out takes seconds and gigabytes. Such a file is shown by its start only.

#include <QString>

namespace platform {

struct TextPreview {
    bool partial = false; // the file is too big: `text` is its start only
    QString text;         // the start, lines cut at kPreviewLineLength characters
    qint64 size = 0;      // bytes
    qint64 longestLine = 0; // bytes of the longest line seen; 0 when the file was not read through
};

constexpr qint64 kWholeFileLimit = 64LL << 20; // bytes an editor takes whole
constexpr qint64 kLongLineLimit = 1 << 20;     // bytes of one line an editor takes
constexpr qint64 kPreviewBytes = 256 << 10;
constexpr qsizetype kPreviewLineLength = 10000;

// Reads no more of the file than it needs: nothing but its size when it is over kWholeFileLimit, else
// one pass for its longest line. Throws std::runtime_error when the file cannot be read.
TextPreview previewTextFile(const QString &path);

} // namespace platform
