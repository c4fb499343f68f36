#pragma once
// The one holder of the SQL lexer definition: RealAnalyzer for every view that highlights SQL and
// DemoAnalyzer for the preview of the options window. Lexers observe their analyzer, so a style
// list copied onto RealAnalyzer reaches every open editor.

#include "lexer_definition.h"
#include "sql_tokenizer.h"

#include <QObject>

#include <memory>
#include <vector>

namespace lexer {

class TSyntAnalyzer : public QObject
{
    Q_OBJECT

public:
    // Throws std::invalid_argument when the definition does not compile.
    explicit TSyntAnalyzer(LexerDefinition definition, QObject *parent = nullptr);

    const LexerDefinition &definition() const { return m_definition; }
    const std::vector<StyleDef> &styles() const { return m_definition.styles; }
    // Compiled rules, shared by all lexers of this analyzer.
    std::shared_ptr<const SqlTokenizer> tokenizer() const { return m_tokenizer; }

    // Replaces the style list. With the same names in the same order only the looks change;
    // otherwise style numbers move and every view lexes its text again. Throws
    // std::invalid_argument, changing nothing, when a rule's style is missing from the list.
    void setStyles(std::vector<StyleDef> styles);
    // What the options window does in both directions: takes the whole style list of source.
    void copyStylesFrom(const TSyntAnalyzer &source);

signals:
    void stylesChanged();
    void definitionChanged();

private:
    LexerDefinition m_definition;
    std::shared_ptr<const SqlTokenizer> m_tokenizer;
};

class TAnalizerDataModule : public QObject
{
    Q_OBJECT

public:
    static TAnalizerDataModule &instance();

    TSyntAnalyzer *RealAnalyzer() const { return m_real; }
    TSyntAnalyzer *DemoAnalyzer() const { return m_demo; }

private:
    TAnalizerDataModule();

    TSyntAnalyzer *m_real;
    TSyntAnalyzer *m_demo;
};

} // namespace lexer
