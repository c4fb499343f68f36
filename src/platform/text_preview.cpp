#include "platform/text_preview.h"

#include <QFile>
#include <QStringDecoder>
#include <stdexcept>

namespace platform {

TextPreview previewTextFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()).toStdString());
    TextPreview out;
    out.size = f.size();
    out.partial = out.size > kWholeFileLimit;
    // A file no longer than the longest line allowed needs no pass: every open of an ordinary
    // script would read it twice.
    if (!out.partial && out.size <= kLongLineLimit)
        return out;
    if (!out.partial) {
        qint64 line = 0;
        QByteArray piece;
        while (!(piece = f.read(1 << 20)).isEmpty()) {
            qsizetype from = 0;
            for (qsizetype nl; (nl = piece.indexOf('\n', from)) >= 0; from = nl + 1) {
                out.longestLine = std::max(out.longestLine, line + (nl - from));
                line = 0;
            }
            line += piece.size() - from;
            out.longestLine = std::max(out.longestLine, line);
        }
        if (f.error() != QFileDevice::NoError)
            throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()).toStdString());
        out.partial = out.longestLine > kLongLineLimit;
        if (!out.partial)
            return out;
        f.seek(0);
    }
    const QByteArray head = f.read(kPreviewBytes);
    auto bom = QStringConverter::encodingForData(head);
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(head); // a character cut at the end stays in the decoder
    if (decoder.hasError())
        text = QString::fromLatin1(head);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Lines cut short, so the control lays out no more than it shows.
    QString shown;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype nl = text.indexOf(u'\n', from);
        const qsizetype end = nl < 0 ? text.size() : nl;
        if (end - from > kPreviewLineLength)
            shown += QStringView(text).sliced(from, kPreviewLineLength).toString() + QStringLiteral(" …");
        else
            shown += QStringView(text).sliced(from, end - from);
        if (nl < 0)
            break;
        shown += u'\n';
        from = nl + 1;
    }
    out.text = shown;
    return out;
}

} // namespace platform
