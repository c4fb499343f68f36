#pragma once
// The two copies of the SQL lexer definition the program ships: RealAnalyzer drives every SQL view,
// DemoAnalyzer only the preview of the options window.

#include "lexer_definition.h"

namespace lexer {

LexerDefinition realAnalyzerDefinition();
LexerDefinition demoAnalyzerDefinition();

} // namespace lexer
