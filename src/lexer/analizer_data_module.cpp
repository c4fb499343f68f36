/*
 * Keeps two SQL lexer definitions, each with its compiled tokenizer, and signals changes to their
 * observers. The tokenizer is rebuilt only when style names or their order change.
 */
#include "analizer_data_module.h"

#include "analyzer_definitions.h"

namespace lexer {

TSyntAnalyzer::TSyntAnalyzer(LexerDefinition definition, QObject *parent)
    : QObject(parent), m_definition(std::move(definition)),
      m_tokenizer(std::make_shared<const SqlTokenizer>(m_definition))
{
}

void TSyntAnalyzer::setStyles(std::vector<StyleDef> styles)
{
    // The same names in the same order keep style numbers valid, so the compiled rules can stay.
    bool sameNames = styles.size() == m_definition.styles.size();
    for (size_t i = 0; sameNames && i < styles.size(); ++i)
        sameNames = styles[i].name == m_definition.styles[i].name;
    if (sameNames) {
        m_definition.styles = std::move(styles);
        emit stylesChanged();
        return;
    }
    LexerDefinition changed = m_definition;
    changed.styles = std::move(styles);
    // Compiled from a copy first: if this throws, the members still hold the old definition and
    // tokenizer.
    auto tokenizer = std::make_shared<const SqlTokenizer>(changed);
    m_definition = std::move(changed);
    m_tokenizer = std::move(tokenizer);
    emit definitionChanged();
}

void TSyntAnalyzer::copyStylesFrom(const TSyntAnalyzer &source)
{
    setStyles(source.styles());
}

TAnalizerDataModule &TAnalizerDataModule::instance()
{
    // Created on first use, and the same object afterwards.
    static TAnalizerDataModule module;
    return module;
}

TAnalizerDataModule::TAnalizerDataModule()
    : m_real(new TSyntAnalyzer(realAnalyzerDefinition(), this)),
      m_demo(new TSyntAnalyzer(demoAnalyzerDefinition(), this))
{
    m_real->setObjectName("RealAnalyzer");
    m_demo->setObjectName("DemoAnalyzer");
}

} // namespace lexer
