#pragma once
// The settings the Options window edits, each declared once: its page, the control's name (which is
// the setting's name), kind, caption, items and initial state. Load and save walk this table.

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace app {

enum class OptionKind {
    Check,    // "TRUE"/"FALSE"
    Text,     // one line
    Memo,     // several lines
    List,     // fixed items, stored as the index
    EditList, // editable items, stored as the text
    Number,   // whole number within min..max
};

enum class OptionCheck { None, WholeNumber, CommandLine, Folder, WebAddress, Encoding };

struct OptionDef {
    const char *page;    // page caption
    const char *name;    // setting = control object name
    OptionKind kind;
    const char *caption; // label or check box text
    const char *initial; // shown while nothing is stored ("TRUE"/"FALSE", index, text)
    const char *items = ""; // '|'-separated list items
    int min = 0, max = 0;
    OptionCheck check = OptionCheck::None;
    bool negated = false; // a check box that shows the opposite of the stored value
};

// Every generic setting of the Options window, in page order.
std::span<const OptionDef> optionDefs();
const OptionDef *findOption(const QString &name);

// The pages in their tree order: category rows have no page (empty caption).
struct OptionsNode {
    const char *text;     // node text
    const char *page;     // page caption, or nullptr for a category
};
std::span<const OptionsNode> optionsTree();

// The list colours: setting name, default (0x00BBGGRR).
struct ColorSetting {
    const char *item;    // "First row color" …
    const char *name;    // "Firstrowcolor" …
    int initial;
};
std::span<const ColorSetting> gridColors();
int gridColorDefault(const QString &name);

QString defaultCopyrightText();
QString defaultChangesText();

// What a setting of this window holds until it is first saved, in the store's text form: the
// state its control shows at first. Every reader of these settings takes its default from here,
// so that a setting nobody saved reads as the Options window shows it. An unknown name throws.
QString optionDefault(const QString &name);
bool optionBool(const QString &name);
int optionInt(const QString &name);
QString optionText(const QString &name);

// The value the store gets from a control state (text form, as the Cfg writes it): the
// negation for a negated check box, else unchanged.
QString storedOf(const OptionDef &d, const QString &shown);
QString shownOf(const OptionDef &d, const QString &stored);

// Checks one value as the control would give it; an empty result means it is fine.
QString optionProblem(const OptionDef &d, const QString &value);
// Checks every value; the first problem as (setting name, message), or nothing.
std::optional<QPair<QString, QString>> validateOptions(const QHash<QString, QString> &values);

// A quote left open in a command-line setting.
bool hasOpenQuote(const QString &commandLine);

constexpr const char *kWarnPasswordVisible =
    "A PASSWORD on this command line is visible to other local users while the program runs.";
constexpr const char *kSettingsNotSaved = "Settings were not saved: ";

} // namespace app
