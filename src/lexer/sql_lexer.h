#pragma once
// The QScintilla lexer that draws SQL by a TSyntAnalyzer's definition: token and word styles,
// capitals by display only, folding of the definition's foldable ranges with their folded texts,
// the bracket pair at the caret, and ranges highlighted while the caret is inside them.
//
// Lexing is incremental. Each line keeps its lexer state in Scintilla's line state; after an
// edit, lexing starts at the changed line and stops at the first line past the change whose state
// at its end is the one stored there, since all text after it lexes as before.

#include "analizer_data_module.h"
#include "line_styler.h"

#include <Qsci/qscilexercustom.h>

#include <QByteArray>
#include <QPair>
#include <QPointer>

#include <memory>
#include <vector>

class QsciScintilla;

namespace lexer {

class TSqlLexer : public QsciLexerCustom
{
    Q_OBJECT

public:
    // Indicators the lexer draws with; an editor using its own indicators should avoid these.
    static constexpr int kBorderIndicator = 20;
    static constexpr int kRangeIndicator = 21;

    explicit TSqlLexer(TSyntAnalyzer *analyzer, QObject *parent = nullptr);

    const char *language() const override;
    QString description(int style) const override;
    void styleText(int start, int end) override;
    void setEditor(QsciScintilla *editor) override;
    bool caseSensitive() const override { return false; }

    TSyntAnalyzer *analyzer() const { return m_analyzer; }
    // Scintilla style number of a style of the definition, -1 when there is none.
    int styleNumber(const QString &styleName) const;

    // The text a folded header line shows, empty when the line heads no fold.
    QString foldedText(int line) const;
    // Folds a header line showing its folded text, or unfolds it.
    void toggleFold(int line);

    // Marks the bracket pair and the highlighted range at the caret; runs on every caret move.
    void updateCaretMarks();
    // The bracket pair marked at the caret, or (-1, -1).
    QPair<int, int> markedPair() const { return m_markedPair; }
    // The range highlighted because the caret is inside it, [first, second), or (-1, -1).
    QPair<int, int> highlightedRange() const { return m_highlighted; }
    // Lines lexed since the lexer was made; tells how far an edit made it look.
    long long linesLexed() const { return m_linesLexed; }

private slots:
    void applyLooks();
    void reloadDefinition();
    void onModified(int pos, int type, const char *text, int length, int linesAdded, int line, int foldNow,
                    int foldPrev, int token, int annotationLinesAdded);
    void onUpdateUi(int updated);
    void onMarginClick(int position, int modifiers, int margin);

private:
    struct Pair {
        char open;
        char close;
        std::vector<int> styles;
    };
    class EditorSink;
    friend class EditorSink;

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    void buildPairs();
    void markPair(int caret, int length);
    void highlightRange(int caret, int length);

    QPointer<TSyntAnalyzer> m_analyzer;
    std::unique_ptr<LineStyler> m_styler;
    QByteArray m_language;
    std::vector<Pair> m_pairs;

    // Everything before m_validEnd was lexed and still holds, apart from lines at or after
    // m_dirtyLine, which edits have touched since.
    long m_validEnd = 0;
    int m_dirtyLine = -1;
    bool m_dirtyLinesMoved = false;

    QPair<int, int> m_markedPair{-1, -1};
    QPair<int, int> m_highlighted{-1, -1};
    long long m_linesLexed = 0;
};

TSqlLexer *createRealLexer(QObject *parent = nullptr);
TSqlLexer *createDemoLexer(QObject *parent = nullptr);

// Gives the editor a new lexer on the analyzer (RealAnalyzer when null) with a fold margin, and
// switches off QScintilla's own brace matching, which would fight the lexer's bracket marking.
TSqlLexer *attachLexer(QsciScintilla *editor, TSyntAnalyzer *analyzer = nullptr);

} // namespace lexer
