#pragma once
// A script read piece by piece, for running a file that is not open in an editor: the runner keeps
// only the statement being cut (and COPY data passing through), so a dump of any size runs in the
// same small memory.

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <memory>

namespace editor {

class ScriptStream
{
public:
    static constexpr qsizetype kPiece = 1 << 20; // bytes read at a time

    // Reads `device` (opened) in pieces with `decoder`; a byte-order mark is dropped. `name` names
    // the script in failures.
    ScriptStream(std::unique_ptr<QIODevice> device, QStringDecoder decoder, const QString &name);

    // The part of the script read and not yet dropped.
    QString &text() { return m_text; }
    // Everything was read (or reading failed: see error()).
    bool atEnd() const { return m_atEnd; }
    // Appends the next piece; false when nothing more came.
    bool readMore();
    // Why reading stopped early; empty at a clean end.
    const QString &error() const { return m_error; }
    // The first n characters are done with.
    void dropFront(qsizetype n);

private:
    std::unique_ptr<QIODevice> m_device;
    QStringDecoder m_decoder;
    QString m_name;
    QString m_text;
    QByteArray m_piece;
    bool m_atEnd = false;
    bool m_first = true;
    QString m_error;
};

// Opens a script file to be read as a stream, in the encoding readScriptFile would choose: its
// byte-order mark, else UTF-8 when every byte is (the file is read through once to know), else
// `legacyEncoding` (the setting when empty). `note` gets what readScriptFile's note says.
// Throws std::runtime_error "cannot read <path>: <reason>".
std::unique_ptr<ScriptStream> openScriptStream(const QString &path, QString *note,
                                               const QString &legacyEncoding = {});
// Standard input or another device that cannot be read twice: `encoding` when given, else its
// byte-order mark, else UTF-8, whose first invalid byte stops the reading with an error that says
// to choose the encoding.
std::unique_ptr<ScriptStream> openScriptStream(std::unique_ptr<QIODevice> device, const QString &name,
                                               const QString &encoding = {});

} // namespace editor
