/*
 * Builds the two lexer definitions for SQL: one for real views and one, with a sample text, for a
 * preview. Each combines styles, token expressions, word lists and range rules, and these refer to
 * one another by name, so a renamed style or rule must be changed wherever it is used. Both share
 * the word lists and the helpers; the flags passed to styles() and rangeRules() make most of the
 * difference. Nothing is compiled here: the functions return plain data.
 */
#include "analyzer_definitions.h"

#include <iterator>

namespace lexer {

namespace {

// clang-format off
const char *const kKeyWords[] = {
    "add", "after", "all", "alter", "analyze", "and", "any", "as", "asc", "avg", "begin", "between",
    "by", "cascade", "case", "column", "comment", "compute", "constraint", "constraints", "count",
    "create", "cube", "cursor", "declare", "delete", "desc", "distinct", "drop", "each", "else", "end",
    "exception", "exec", "execute", "exists", "explain", "for", "foreign", "from", "function", "grant",
    "group", "grouping", "having", "if", "in", "indentified", "index", "inner", "insert", "intersect",
    "interval", "into", "is", "join", "key", "left", "like", "loop", "max", "merge", "min", "minus",
    "modify", "month", "not", "null", "on", "open", "option", "or", "order", "outer", "package",
    "package body", "pivot", "plan", "primary", "procedure", "rank", "references", "replace", "return",
    "role", "rollup", "row", "select", "sequence", "set", "sets", "show", "sibling", "some",
    "statistics", "sum", "synonym", "table", "tablespace", "then", "transform", "trigger", "type",
    "union", "update", "user", "values", "view", "when", "where", "while", "with", "within",
};
// Some of these words, such as LEFT, MONTH and REPLACE, are also in kKeyWords, and BINARY, TIME
// and YEAR are also in kDatatypes. The lists differ in style, so moving a word can change its
// look.
const char *const kFunctions[] = {
    "ASIN", "ATAN", "ATAN2", "BENCHMARK", "BIN", "BINARY", "BIT_AND", "BIT_COUNT", "BIT_LENGTH",
    "BIT_OR", "BIT_XOR", "CAST", "CEIL", "CEILING", "CHAR_LENGTH", "CHARACTER_LENGTH", "CHARSET",
    "COALESCE", "COERCIBILITY", "COLLATION", "COMPRESS", "CONCAT", "CONCAT_WS", "CONNECTION_ID",
    "CONV", "CONVERT_TZ", "COS", "COT", "CRC32", "CURDATE", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURTIME", "DATABASE", "DATE_ADD", "DATE_FORMAT", "DATE_SUB",
    "DATEDIFF", "DAY", "DAYNAME", "DAYOFMONTH", "DAYOFWEEK", "DAYOFYEAR", "DECODE", "DEFAULT",
    "DEGREES", "DES_DECRYPT", "DES_ENCRYPT", "DIV", "ELT", "ENCODE", "ENCRYPT", "EXP", "EXPORT_SET",
    "EXTRACT", "FIELD", "FIND_IN_SET", "FLOOR", "FORMAT", "FOUND_ROWS", "FROM_DAYS", "FROM_UNIXTIME",
    "GET_FORMAT", "GET_LOCK", "GREATEST", "GROUP_CONCAT", "HEX", "HOUR", "IFNULL", "INET_ATON",
    "INET_NTOA", "INSTR", "INTERVAL", "IS NULL", "IS_FREE_LOCK", "IS_USED_LOCK", "ISNULL", "LAST_DAY",
    "LAST_INSERT_ID", "LCASE", "LEAST", "LEFT", "LENGTH", "LOAD_FILE", "LOCALTIME", "LOCALTIMESTAMP",
    "LOCATE", "LOG", "LOG10", "LOG2", "LPAD", "LTRIM", "MAKE_SET", "MAKEDATE", "MAKETIME",
    "MASTER_POS_WAIT", "MD5", "MICROSECOND", "MID", "MINUTE", "MOD", "MONTH", "MONTHNAME",
    "NAME_CONST", "OCT", "OCTET_LENGTH", "OLD_PASSWORD", "PASSWORD", "PERIOD_ADD", "PERIOD_DIF", "PI",
    "POSITION", "POW", "POWER", "QUARTER", "QUOTE", "RADIANS", "RAND", "REGEXP", "RELEASE_LOCK",
    "REPLACE", "REVERSE", "RIGHT", "RLIKE", "ROUND", "ROW_COUNT", "RPAD", "RTRIM", "SCHEMA",
    "SEC_TO_TIME", "SECOND", "SESSION_USER", "SHA1", "SIGN", "SIN", "SLEEP", "SOUNDEX", "SOUNDS",
    "SPACE", "SQRT", "STD", "STDDEV", "STDDEV_POP", "STDDEV_SAMP", "STR_TO_DATE", "STRCMP", "SUBDATE",
    "SUBSTR", "SUBSTRING", "SUBSTRING_INDEX", "SUBTIME", "SYSTEM_USER", "TAN", "TIME", "TIME_FORMAT",
    "TIME_TO_SEC", "TIMEDIFF", "TIMESTAMP", "TIMESTAMPADD", "TIMESTAMPDIFF", "TO_DAYS", "TRIM",
    "UCASE", "UNCOMPRESS", "UNCOMPRESSED_LENGTH", "UNHEX", "UNIX_TIMESTAMP", "USER", "UTC_DATE",
    "UTC_TIME", "UTC_TIMESTAMP", "UUID", "VAR_POP", "VAR_SAMP", "VARIANCE", "WEEK", "WEEKDAY",
    "WEEKOFYEAR", "XOR", "YEAR", "YEARWEEK",
};
// An entry may consist of several words, as "TIMESTAMP WITH TIME ZONE" does.
const char *const kDatatypes[] = {
    "BIGINT", "BINARY", "BLOB", "CHAR", "DATE", "ENUM", "INT", "INTEGER", "INYTEXT", "LONGBLOB",
    "LONGTEXT", "MEDIUMBLOB", "MEDIUMINT", "MEDIUMTEXT", "NUMBER", "SET", "SMALLINT", "SYSDATE",
    "TIME", "TIMESTAMP", "TIMESTAMP WITH TIME ZONE", "TINYBLOB", "TINYINT", "VARBINARY", "VARCHAR",
    "VARCHAR2", "WITH TIME ZONE", "YEAR",
};
// clang-format on

const char *const kOperations[] = {"commit", "exception", "rollback", "savepoint"};

// The array size is deduced, so a table can grow without a count or an end mark.
template <size_t N> std::vector<std::string> list(const char *const (&words)[N])
{
    return {std::begin(words), std::end(words)};
}

// Colours are written as 0xRRGGBB. The flags after the colour are bold, italic and capitals, in
// that order; paper and border have no parameter and are set by the caller.
StyleDef style(const char *name, std::uint32_t color, bool bold = false, bool italic = false,
               bool capitals = false)
{
    StyleDef s;
    s.name = name;
    s.look.color = color;
    s.look.bold = bold;
    s.look.italic = italic;
    s.look.capitals = capitals;
    return s;
}

// A light theme that keeps the classic hues (blue key words, red strings, green comments, olive
// numbers) in darker, readable tones.
std::vector<StyleDef> styles(bool withRemStyle)
{
    // Order matters as well as names: TSyntAnalyzer::setStyles treats a reordered list as a new
    // definition and compiles the rules again.
    std::vector<StyleDef> list;
    list.push_back(style("Background", 0x1F2328));
    list.push_back(style("Identifier", 0x1F2328));
    list.push_back(style("Reserved word", 0x0033B3, true, false, true));
    list.push_back(style("Operators", 0xC62828, true, false, true));
    list.push_back(style("Datatypes", 0x1A237E, true));
    list.push_back(style("String", 0xA31515));
    // The real list has 13 styles and the preview's 12. A first copy from one analyzer to the
    // other therefore changes the names and takes the rebuilding path of setStyles.
    if (withRemStyle) {
        StyleDef rem = style("REM Comment", 0x7A7400, true, true);
        rem.enabled = false; // no rule uses it; kept for colour schemes
        list.push_back(rem);
    }
    StyleDef comment = style("Comment", 0x2E7D32);
    comment.look.border = true;
    list.push_back(comment);
    list.push_back(style("Symbol", 0x1B6E3A));
    list.push_back(style("Number", 0x7A6A00));
    // White text on a blue paper; bracket() uses this style too, so a change here also alters how
    // bracket ranges look.
    StyleDef marked = style("Marked block", 0xFFFFFF);
    marked.look.paper = 0x2F6FDB;
    list.push_back(marked);
    StyleDef current = style("Current Line", 0x1F2328);
    current.look.paper = 0xE3F1FD;
    list.push_back(current);
    list.push_back(style("Collapsed", 0x1A237E, true, false, true));
    return list;
}

// The style is given by name and must be one that styles() returns.
TokenRule token(const char *name, int type, const char *style, const char *expression)
{
    return TokenRule{name, type, style, expression};
}

// Only "Key words" has the type ttMainKeyWords, and keyWords() asks for that type. A word used in
// such a range condition therefore belongs in kKeyWords.
std::vector<WordList> wordLists()
{
    return {
        {"Operations", ttSecondaryKeyWords, "Operators", list(kOperations)},
        {"Key words", ttMainKeyWords, "Reserved word", list(kKeyWords)},
        {"Functions", ttSecondaryKeyWords, "", list(kFunctions)},
        {"Datatypes", ttSecondaryKeyWords, "Datatypes", list(kDatatypes)},
    };
}

// Asks for the token type as well as the text, so "insert" inside a string or a comment, which has
// another type, is not meant.
TokenCondition keyWords(std::vector<std::string> words)
{
    return {{ttMainKeyWords}, std::move(words)};
}

// Names no token type, only the text; used for ";", the closing brackets and "rem".
TokenCondition text(const char *word)
{
    return {{}, {word}};
}

// endRule is the name of another rule in the same list, so "Insert" with "drop end" needs a rule
// of exactly that name.
RangeRule range(const char *name, RangeKind kind, std::vector<TokenCondition> conditions,
                const char *endRule = "")
{
    RangeRule rule;
    rule.name = name;
    rule.kind = kind;
    rule.conditions = std::move(conditions);
    rule.endRule = endRule;
    return rule;
}

// The closing character doubles as the name of the end rule: bracket("(", ")") needs the rule
// named ")" that rangeRules adds right after it.
RangeRule bracket(const char *open, const char *close)
{
    RangeRule rule = range(open, RangeKind::RangeStart, {{{ttSymbol}, {open}}}, close);
    rule.style = "Marked block";
    rule.pairAtCaret = true;
    return rule;
}

// Besides whole statements this holds clauses such as "where" and "order", so a clause gets a
// range of its own.
const std::vector<std::string> kStatementStarts = {
    "alter", "create", "declare", "delete",    "drop",  "group",  "having", "insert",
    "order", "pivot",  "select",  "transform", "union", "update", "where",
};
// Each of these is also in kStatementStarts, so a word such as "where" matches both the end of the
// open range and the start of the next. "declare", "delete", "drop", "insert" and "update" only
// start one.
const std::vector<std::string> kSectionEnds = {
    "alter", "create", "group", "having", "order", "pivot", "select", "transform", "union", "where",
};

// Both definitions get the statement and drop rules, but the real one has them disabled. Insert,
// comment and bracket ranges are active in both, and the REM range exists only in the real one.
std::vector<RangeRule> rangeRules(bool demo)
{
    std::vector<RangeRule> rules;
    const RangeKind onlyInDemo = demo ? RangeKind::RangeStart : RangeKind::Disabled;

    RangeRule statement = range("Statement start", onlyInDemo, {keyWords(kStatementStarts)}, "Section End");
    if (demo) {
        statement.foldable = true;
        statement.foldedText = "%s0";
        statement.staple = true;
        statement.closesAtEndOfText = true;
    }
    rules.push_back(statement);
    // A statement range ends at a semicolon or at the next section word, whichever comes first.
    rules.push_back(range("Section End", demo ? RangeKind::RangeEnd : RangeKind::Disabled,
                          {text(";"), keyWords(kSectionEnds)}));

    // "create" and "drop" are in kStatementStarts as well, so in the preview such a word matches
    // two start rules. This range names an end rule that has only the semicolon, so section words
    // do not end it.
    RangeRule drop = range("drop", onlyInDemo, {keyWords({"create", "drop"})}, "drop end");
    if (demo) {
        drop.foldable = true;
        drop.foldedText = "%S0 ...";
        drop.closesAtEndOfText = true;
    }
    rules.push_back(drop);
    // Enabled in both definitions, because the Insert range below ends with it even where the drop
    // range is disabled.
    rules.push_back(range("drop end", RangeKind::RangeEnd, {text(";")}));

    RangeRule insert = range("Insert", RangeKind::RangeStart, {keyWords({"insert"})}, "drop end");
    insert.foldable = true;
    insert.foldedText = "%S0 ...";
    insert.staple = true;
    rules.push_back(insert);

    // The condition gives a type and no words, so it is about comment tokens whatever their text.
    RangeRule commentStart =
        range("Comment Start", RangeKind::RangeStart, {{{ttComment}, {}}}, "Comment End");
    commentStart.style = "Comment";
    commentStart.foldable = true;
    commentStart.foldedText = "/* ... */";
    rules.push_back(commentStart);
    // Start and end ask for the same thing, a comment token. Negated, the end asks for a token
    // that is not a comment, so a run of comments stays together.
    RangeRule commentEnd = range("Comment End", RangeKind::RangeEnd, {{{ttComment}, {}}});
    commentEnd.negated = demo; // the preview groups neighbouring comments into one range
    rules.push_back(commentEnd);

    rules.push_back(bracket("(", ")"));
    rules.push_back(range(")", RangeKind::RangeEnd, {text(")")}));
    rules.push_back(bracket("[", "]"));
    rules.push_back(range("]", RangeKind::RangeEnd, {text("]")}));

    if (!demo) {
        RangeRule rem = range("REM Comment", RangeKind::RangeStart, {text("rem")}, "Comment End");
        rem.style = "Comment";
        rem.highlightInside = true;
        rem.inert = true;
        rem.selfClose = true;
        // A remark is a line: without this, one REM would colour the script up to the next comment.
        rem.closesAtLineEnd = true;
        rules.push_back(rem);
    }
    return rules;
}

// Gives the preview something for its rules to act on: CREATE, INSERT and DROP statements, a
// comment over two lines, nested brackets, strings and both kinds of number.
const char *const kDemoSample = R"(-- Sample script of the preview
-- Key words, data types, strings and numbers

CREATE TABLE employees (
    id INTEGER PRIMARY KEY,
    name VARCHAR2(40) NOT NULL,
    salary NUMBER(10, 2),
    hired DATE DEFAULT SYSDATE
);

INSERT INTO employees (id, name, salary, hired)
VALUES (1, 'Ann Smith', 4250.50, SYSDATE);

DROP TABLE old_employees;

/* A block comment
   over several lines */
SELECT e.name, d.title, COUNT(*) AS staff
  FROM employees e
 INNER JOIN departments d ON d.id = e.dept_id
  LEFT OUTER JOIN projects p ON p.owner_id = e.id
 WHERE e.salary > 1.5e3
 GROUP BY e.name, d.title
 ORDER BY staff DESC;
COMMIT;
)";

} // namespace

// The definition for real views: it has the extra REM style and the REM range, and carries no
// sample text.
LexerDefinition realAnalyzerDefinition()
{
    LexerDefinition def;
    def.styles = styles(true);
    // In the number rules, 1.5e3 fits the first half of the Float expression and 4250.50 the
    // second, while 40 fits neither and is left to Integer. In the string rules the "$"
    // alternative lets a string without its closing quote match as well.
    def.tokenRules = {
        token("String", ttString, "String", R"(".*?("|$))"),
        token("String 2", ttString, "String", R"('.*?('|$))"),
        token("Any name", ttIdentifier, "Identifier", R"([a-z_]\w*)"),
        token("Float", ttFloatConst, "Number", R"(\d+\.?\d+e[\+\-]?\d+|\d+\.\d+)"),
        token("Integer", ttIntegerConst, "Number", R"(\d+)"),
        token("REM Comment", ttComment, "Comment", R"(/rem.*/i)"),
        token("Comment", ttComment, "Comment", "(?s)/\\*.*?(\\*/|\\Z)\n"),
        token("Comment 2", ttComment, "Comment", R"(--.*)"),
        token("Symbol", ttSymbol, "Symbol", R"([/\*,\.;:\(\)=<>\+\-\[\]])"),
    };
    def.wordLists = wordLists();
    // False leaves statement and drop ranges disabled, so real views fold only INSERT statements
    // and comments.
    def.rangeRules = rangeRules(false);
    return def;
}

// The preview's definition, with the statement ranges switched on.
LexerDefinition demoAnalyzerDefinition()
{
    LexerDefinition def;
    def.styles = styles(false);
    // A list of its own, not derived from the real one: the REM rule has another expression and
    // another place. A change to a rule the two have in common must be made in both.
    def.tokenRules = {
        token("String", ttString, "String", R"(".*?("|$))"),
        token("String 2", ttString, "String", R"('.*?('|$))"),
        token("Any name", ttIdentifier, "Identifier", R"([a-z_]\w*)"),
        token("Float", ttFloatConst, "Number", R"(\d+\.?\d+e[\+\-]?\d+|\d+\.\d+)"),
        token("Integer", ttIntegerConst, "Number", R"(\d+)"),
        token("Comment", ttComment, "Comment", "(?s)/\\*.*?(\\*/|\\Z)\n"),
        token("Comment 2", ttComment, "Comment", R"(--.*)"),
        token("REM Comment", ttComment, "Comment", R"(REM.*)"),
        token("Symbol", ttSymbol, "Symbol", R"([/\*,\.;:\(\)=<>\+\-\[\]])"),
    };
    def.wordLists = wordLists();
    def.rangeRules = rangeRules(true);
    // Only this definition sets a sample text.
    def.sampleText = kDemoSample;
    return def;
}

} // namespace lexer
