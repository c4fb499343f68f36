/*
 * Holds the fixed table of settings behind the Options window and answers from it. optionDefault
 * finds a row by name and turns its initial control state into the stored form, and the typed
 * readers hand that to cfg() as the fallback for a setting with no stored value. Edited values
 * take another way: validateOptions walks the same table and lets optionProblem judge each value
 * it was given by the row's check.
 */
#include "app/options_settings.h"

#include "app/cfg.h"
#include "app/tool_commands.h"
#include "app/web_search.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <stdexcept>

namespace app {

namespace {

using K = OptionKind;
using C = OptionCheck;

constexpr const char *G = "General";
constexpr const char *R = "Rules";
constexpr const char *D = "Data grid";
constexpr const char *P = "Paths";
constexpr const char *Y = "Copyright";
constexpr const char *V = "Version control";
constexpr const char *S = "Cloud storage";

// The initial column is what the control shows, which for a negated row is not what is stored. A
// list's initial value is an index as text, so ClkEvent's "0" means Template. Names must stay
// unique even when letter case is ignored, because findOption stops at the first match.
const OptionDef kDefs[] = {
    {G, "ShowScreen", K::Check, "Show \"Logo screen\"", "TRUE"},
    // Unchecked until the user asks: nothing contacts the network on its own.
    {G, "WebUpdate", K::Check, "Check for update", "FALSE"},
    {G, "EmptySQLForm", K::Check, "Open a empty SQL Editor", "FALSE"},
    {G, "LoadNews", K::Check, "Show news", "TRUE"},
    {G, "ClkEvent", K::List, " Table click event", "0", "Template|Open as table|Open as select|None"},
    {G, "RRate", K::Number, "Second :", "5", "", 1, 60000},
    {G, "ConExit", K::Check, "Close program", "TRUE"},
    {G, "WarningCode", K::Check, "Run a dangerous script. Like \"drop\",\"delete\" or \"alter\"", "TRUE"},

    {R, "OneCopy", K::Check, "Allow one copy of program at a time", "FALSE"},
    {R, "EnterExec", K::Check, "Allow to execute script when will press \"ENTER\"", "FALSE"},
    // Its caption says the opposite of what the table viewer reads: shown negated.
    {R, "RecLimit", K::Check, "Allow to show warning when rows count exceeds limit", "TRUE", "", 0, 0, C::None,
     true},
    {R, "RecLimit5", K::Text, "Rows limit ", "10000", "", 1, 2147483647, C::WholeNumber},
    {R, "DEACTPR", K::Check, "Allow to lock form when the window lost focus", "FALSE"},
    {R, "AutoSize", K::Check, "Allow autosizing fields", "TRUE"},
    {R, "SizeOnlyFields", K::Check, "Allow autosizing exclude titles", "FALSE"},
    {R, "MergeMultifiles", K::Check, "Open multiple files as one", "TRUE"},
    {R, "SysType", K::List, "System type", "0", "Auto|x86|x64"},
    {R, "SmartAutocomplete", K::Check, "Enable smart auto complete", "TRUE"},
    // Scripts that are not UTF-8 (and have no byte-order mark) are read in this encoding.
    {R, kLegacyEncodingSetting, K::EditList, "Encoding of scripts that are not UTF-8", kLegacyEncodingDefault,
     "windows-1252|ISO-8859-1|ISO-8859-15|windows-1250|windows-1251|KOI8-R|Shift_JIS|GB18030|IBM850", 0, 0,
     C::Encoding},

    {D, "GridColor", K::List, "Colors", "0", "First row color|Second row color|Selected row color|Found items"},
    {D, "GridSchema", K::List, "Schema", "0"},
    {D, "DisableColorHi", K::Check, "Disable drawing grid", "FALSE"},

    {P, "ISearch", K::EditList, " Internet search string  ", kWebSearchDefault, kWebSearchDefault, 0, 0,
     C::WebAddress},
    {P, "ExPro", K::Text, "Path : ", "", "", 0, 0, C::CommandLine},
    {P, "cmd", K::EditList, " Command line  ", "x-terminal-emulator", "x-terminal-emulator|bash", 0, 0,
     C::CommandLine},
    {P, "SQLPlus", K::Text, "SQL*Plus : ", "", "", 0, 0, C::CommandLine},
    {P, "Services", K::Text, "Services : ", "systemctl list-units --type=service --all", "", 0, 0,
     C::CommandLine},

    {Y, "Author", K::Text, "Author", "Author"},
    {Y, "CopyText", K::Memo, "Title", ""},
    {Y, "ComText", K::Memo, "Changes", ""},

    {V, "vcversion", K::List, "Select version control system :", "0", "Subversion|Mercurial|Git|Bazaar"},
    {V, "InitDirectory", K::Text, "GIT directory :", "", "", 0, 0, C::Folder},

    {S, "CloudStorageName", K::List, "Select your cloud storage", "0", "SkyDrive|Dropbox|Google Drive"},
    {S, "CloudStorePath", K::Text, "Path :", "", "", 0, 0, C::Folder},
};

// A category has nullptr as its page, so test for that before comparing captions. A page need not
// have rows in kDefs: "SQL Editor" has none.
const OptionsNode kTree[] = {
    {"Detail", nullptr},        {"General", "General"},         {"Rules", "Rules"},
    {"Paths", "Paths"},         {"Design", nullptr},            {"Editor", "SQL Editor"},
    {"Grid", "Data grid"},      {"Detail2", nullptr},           {"Copyrights", "Copyright"},
    {"Version control", "Version control"}, {"Cloud storage", "Cloud storage"},
};

// The decimal values use the same layout as the hex one: 15780518 is 0xF0CAA6, so blue F0, green
// CA and red A6.
const ColorSetting kColors[] = {
    {"First row color", "Firstrowcolor", 16777215},
    {"Second row color", "Secondrowcolor", 15793151},
    {"Selected row color", "Selectedrowcolor", 15780518},
    {"Found items", "Founditems", 0x00FFFF},
};

} // namespace

std::span<const OptionDef> optionDefs() { return kDefs; }
std::span<const OptionsNode> optionsTree() { return kTree; }
std::span<const ColorSetting> gridColors() { return kColors; }

const OptionDef *findOption(const QString &name)
{
    for (const OptionDef &d : kDefs)
        if (name.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// Expects the setting name, such as "Firstrowcolor", not the item text. An unknown name gives 0,
// which is black in this layout.
int gridColorDefault(const QString &name)
{
    for (const ColorSetting &c : kColors)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.initial;
    return 0;
}

QString defaultCopyrightText()
{
    return QStringList{QString(65, '-'), "--", "-- This SQL Script created in Dabrion %version%", "-- ",
                       "-- Creation date - %datetime%", "--", QString(66, '-')}
        .join("\r\n");
}

QString defaultChangesText()
{
    return QStringList{QString(65, '-'), "-- Author is %author%", "-- Changes date - %datetime%", QString(66, '-')}
        .join("\r\n");
}

// The two memo texts have an empty initial value in kDefs and are built by functions, so they are
// picked out by name before the general case.
QString optionDefault(const QString &name)
{
    const OptionDef *d = findOption(name);
    if (!d)
        throw std::logic_error(("Not a setting of the Options window: " + name).toStdString());
    if (qstrcmp(d->name, "CopyText") == 0)
        return defaultCopyrightText();
    if (qstrcmp(d->name, "ComText") == 0)
        return defaultChangesText();
    // Needed for negated rows: RecLimit shows "TRUE" at first, so its stored default is "FALSE".
    return storedOf(*d, QString::fromUtf8(d->initial));
}

// The default is worked out before the store is asked, so an unknown name throws even if the store
// has a value for it.
bool optionBool(const QString &name) { return cfg().GetBool(name, optionDefault(name) == "TRUE"); }

int optionInt(const QString &name) { return cfg().GetInt(name, optionDefault(name).toInt()); }

QString optionText(const QString &name) { return cfg().GetString(name, optionDefault(name)); }

QString storedOf(const OptionDef &d, const QString &shown)
{
    // Just the exact text "TRUE" turns into "FALSE"; anything else, the empty text included, turns
    // into "TRUE".
    if (d.negated)
        return shown == "TRUE" ? "FALSE" : "TRUE";
    return shown;
}

// The negation is its own inverse, so one function serves both directions.
QString shownOf(const OptionDef &d, const QString &stored) { return storedOf(d, stored); }

// Goes by whether the number of double quotes is odd: one quote gives true, a closed pair gives
// false. Single quotes are not counted.
bool hasOpenQuote(const QString &commandLine)
{
    bool open = false;
    for (QChar c : commandLine)
        if (c == '"')
            open = !open;
    return open;
}

QString optionProblem(const OptionDef &d, const QString &value)
{
    switch (d.check) {
    case OptionCheck::None:
        return {};
    case OptionCheck::WholeNumber: {
        bool ok = false;
        // Grouped digits such as "10,000" do not parse and are refused, as is an empty text. For
        // RecLimit5 the bounds are 1 and 2147483647, so "0" fails too.
        const qlonglong n = value.trimmed().toLongLong(&ok);
        if (!ok || n < d.min || n > d.max)
            return QStringLiteral("%1 must be a whole number from %2 to %3.")
                .arg(QString::fromUtf8(d.caption).trimmed())
                .arg(d.min)
                .arg(QLocale(QLocale::English).toString(d.max));
        return {};
    }
    case OptionCheck::CommandLine:
        if (hasOpenQuote(value))
            return QStringLiteral("A quote is not closed in %1").arg(QString::fromUtf8(d.caption).trimmed());
        return {};
    case OptionCheck::Folder:
        // An empty folder passes as not set; a path that is given has to exist.
        if (!value.isEmpty() && !QFileInfo(value).isDir())
            return QStringLiteral("Folder not found: %1").arg(value);
        return {};
    case OptionCheck::Encoding:
        // Building a decoder is the test itself: it is invalid when Qt has no converter for the
        // name.
        if (!QStringDecoder(value.trimmed().toLatin1().constData()).isValid())
            return QStringLiteral("Unknown encoding \"%1\"").arg(value.trimmed());
        return {};
    case OptionCheck::WebAddress: {
        // The host is tested separately because a QUrl can be valid with a scheme and no host.
        const QUrl url(value.trimmed());
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
            return QStringLiteral("The search string must be an http or https address: %1").arg(value);
        return {};
    }
    }
    return {};
}

std::optional<QPair<QString, QString>> validateOptions(const QHash<QString, QString> &values)
{
    // Goes through the table and not the hash, whose order is not fixed, so the same input gives
    // the same first problem. Keys must match the table's spelling exactly; settings absent from
    // the hash are skipped and unknown keys are ignored.
    for (const OptionDef &d : kDefs) {
        const auto it = values.constFind(QString::fromLatin1(d.name));
        if (it == values.constEnd())
            continue;
        const QString problem = optionProblem(d, it.value());
        if (!problem.isEmpty())
            return QPair<QString, QString>(QString::fromLatin1(d.name), problem);
    }
    return std::nullopt;
}

} // namespace app
