// The Options window: every setting written and read back, Cancel keeps the store, a failed write
// keeps the window and its edits, the start-up list, grid colours and schemes.

#include "app/cfg.h"
#include "app/options_settings.h"
#include "app/ui/options_form.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <sqlite3.h>

using namespace app;

namespace {

// The captions TaCfgForm::page accepts. openAllPages walks this list so that findChild can reach
// the control of every setting.
const char *const kPages[] = {"General", "Rules", "Data grid", "Paths", "Copyright", "Version control",
                              "Cloud storage"};

// A different valid value for each setting, as the control shows it.
QString otherValue(const OptionDef &d, const QString &folder)
{
    // The value has to pass the checks made at "Save", or the round trip would stop with a
    // message. Check, list and number settings are settled by kind; the rest leave the switch and
    // are chosen by the check they carry.
    const QString name = QString::fromLatin1(d.name);
    switch (d.kind) {
    case OptionKind::Check:
        return QString::fromLatin1(d.initial) == "TRUE" ? "FALSE" : "TRUE";
    case OptionKind::List:
        return name == "GridSchema" ? "0" : "1";
    case OptionKind::Number:
        return "42";
    default:
        break;
    }
    if (d.check == OptionCheck::Folder)
        return folder;
    if (d.check == OptionCheck::WholeNumber)
        return "777";
    if (d.check == OptionCheck::WebAddress)
        return "https://search.example/?q=";
    if (d.check == OptionCheck::Encoding)
        return "ISO-8859-15";
    // The name makes each free text different, so two settings stored in each other's place would
    // be noticed. The quotes come as a pair because an unclosed one is refused in a path such as
    // ExPro.
    return "value of " + name + " \"with quotes\"";
}

// Puts a value into whichever control a setting uses. Check boxes and line edits get real mouse
// and key events, the others their setters. The text is read by type: TRUE or FALSE for a check
// box, an index for a fixed list, the text itself for an editable one. A null widget matches no
// branch and is left alone.
void setControl(QWidget *w, const QString &v)
{
    if (auto *c = qobject_cast<QCheckBox *>(w)) {
        // A click toggles, so it is sent just when the state differs. The point lies 5 pixels from
        // the left edge, on the box itself, since a wide control may have empty space at its
        // centre.
        if (c->isChecked() != (v == "TRUE"))
            QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, c->height() / 2));
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setFocus();
        e->selectAll();
        // Clears the old text first, so that an empty value also works: keyClicks would then send
        // nothing and leave the selection in place.
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, v);
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
        m->setPlainText(v);
    } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
        s->setValue(v.toInt());
    } else if (auto *b = qobject_cast<QComboBox *>(w)) {
        if (b->isEditable())
            b->setCurrentText(v);
        else
            b->setCurrentIndex(v.toInt());
    }
}

// Flattens the whole store into one map, so a single comparison shows whether anything was added,
// changed or removed. Value SC under template\gridcolors\Dark becomes the entry
// "template\gridcolors\dark|sc". Names are lowercased, so a difference in case alone does not
// count as a change.
QMap<QString, QString> dump(platform::Registry &reg)
{
    QMap<QString, QString> out;
    // A std::function rather than auto, because the lambda calls itself by name for the subkeys.
    std::function<void(const QString &)> walk = [&](const QString &key) {
        for (const auto &[n, v] : reg.values(key))
            out.insert(key.toLower() + "|" + n.toLower(), v.asText(false));
        // The root is the empty key, so its children are joined without a leading backslash.
        for (const QString &sub : reg.subKeys(key))
            walk(key.isEmpty() ? sub : key + "\\" + sub);
    };
    walk(QString());
    return out;
}

} // namespace

// Gives each test a window whose messages, questions and start-up list are replaced by members:
// told collects messages, answer is the reply to the next question, and startup is the list of
// chosen names.
class OptionsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The three callbacks supply the names to show, supply the chosen ones, and store a new
        // choice. They are set before the window is built and belong to the class, not to one
        // window, so a second window in the same test uses them too.
        TaCfgForm::startupList() = {[] { return QStringList{"alpha", "beta", "gamma"}; },
                                    [this] { return startup; },
                                    [this](const QStringList &n) {
                                        // Written to the store as well, so that dump also notices
                                        // a start-up list saved when it should not be.
                                        reg().setString("\\Software\\Q8W2", "cname", n.join(';'));
                                        startup = n;
                                    }};
        form = std::make_unique<TaCfgForm>();
        form->tell = [this](const QString &t) { told << t; };
        // Reads answer at the time of the question, so a test can change it between two clicks on
        // the same window.
        form->ask = [this](const QString &, const QString &, const QString &) { return answer; };
    }
    void TearDown() override
    {
        // The window goes first, while the callbacks and the store it may use still exist. The
        // callbacks are then cleared because they capture this fixture.
        form.reset();
        TaCfgForm::startupList() = {};
        SettingsTest::TearDown();
    }
    void openAllPages()
    {
        form->show();
        for (const char *p : kPages)
            ASSERT_NE(form->page(p), nullptr) << p;
    }
    QPushButton *button(const char *name) { return form->findChild<QPushButton *>(name); }

    std::unique_ptr<TaCfgForm> form;
    QStringList startup{"beta"};
    QStringList told;
    QString answer;
};

TEST_F(OptionsTest, EverySettingOfEveryPageIsWrittenAndReadBack)
{
    openAllPages();
    // Nothing stored: the controls show their initial states.
    EXPECT_TRUE(form->findChild<QCheckBox *>("ShowScreen")->isChecked());
    EXPECT_FALSE(form->findChild<QCheckBox *>("WebUpdate")->isChecked());
    EXPECT_EQ(form->findChild<QLineEdit *>("RecLimit5")->text(), "10000");
    EXPECT_TRUE(form->findChild<QPlainTextEdit *>("CopyText")->toPlainText().contains("created in Dabrion"));

    // The folder must exist, since a folder setting is refused at "Save" otherwise.
    const QString folder = dir.filePath("cloud");
    QDir().mkpath(folder);
    QHash<QString, QString> wanted;
    for (const OptionDef &d : optionDefs()) {
        QWidget *w = form->findChild<QWidget *>(d.name);
        ASSERT_NE(w, nullptr) << d.name;
        wanted.insert(d.name, otherValue(d, folder));
        setControl(w, wanted[d.name]);
    }
    // Item 2 is "gamma"; "beta" is already checked from startup, so saving must give both names in
    // list order.
    form->findChild<QListWidget *>("cslist")->item(2)->setCheckState(Qt::Checked);
    QTest::mouseClick(button("SaveKey"), Qt::LeftButton);
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(startup, (QStringList{"beta", "gamma"}));

    // Stored under the settings' own names; "RecLimit" negated.
    cfg().reset();
    for (const OptionDef &d : optionDefs()) {
        const auto stored = cfg().peek(d.name);
        ASSERT_TRUE(stored.has_value()) << d.name;
        if (QString(d.name) == "GridSchema") // no scheme exists: no index
            continue;
        // Compared through storedOf, because the stored text may differ from the shown one, as
        // with the negated RecLimit.
        EXPECT_EQ(*stored, storedOf(d, wanted[d.name])) << d.name;
    }
    EXPECT_EQ(*cfg().peek("RecLimit"), "TRUE"); // shown unchecked = stored TRUE

    // A new window shows them all again.
    form = std::make_unique<TaCfgForm>();
    openAllPages();
    for (const OptionDef &d : optionDefs()) {
        QWidget *w = form->findChild<QWidget *>(d.name);
        QString shown;
        if (auto *c = qobject_cast<QCheckBox *>(w))
            shown = c->isChecked() ? "TRUE" : "FALSE";
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            shown = e->text();
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            shown = m->toPlainText();
        else if (auto *s = qobject_cast<QSpinBox *>(w))
            shown = QString::number(s->value());
        else if (auto *b = qobject_cast<QComboBox *>(w))
            shown = b->isEditable() ? b->currentText() : QString::number(b->currentIndex());
        if (QString(d.name) != "GridSchema") // no scheme exists, so no index to show
            EXPECT_EQ(shown, wanted[d.name]) << d.name;
    }
    auto *list = form->findChild<QListWidget *>("cslist");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
}

TEST_F(OptionsTest, CloseChangesNothingEvenAfterColoursAndSchemes)
{
    // Three different numbers, so a colour loaded into the wrong place would show.
    reg().setInt("template\\gridcolors\\Dark", "SC", 1);
    reg().setInt("template\\gridcolors\\Dark", "FC", 2);
    reg().setInt("template\\gridcolors\\Dark", "Background", 3);
    // Taken before the pages open, so a write caused merely by opening them would also fail the
    // final comparison.
    const auto before = dump(reg());
    openAllPages();
    for (const char *n : {"ConExit", "OneCopy", "DisableColorHi"})
        setControl(form->findChild<QCheckBox *>(n), form->findChild<QCheckBox *>(n)->isChecked() ? "FALSE" : "TRUE");
    ASSERT_FALSE(form->findChild<QCheckBox *>("ConExit")->isChecked());
    setControl(form->findChild<QLineEdit *>("ExPro"), "tool FILENAME");
    form->pickGridColor(0x123456);
    QTest::mouseClick(button("GridSchemeLoad"), Qt::LeftButton);
    // FC holds 2 and lands in the second row's colour. Loading changes the window's pending
    // colours; the dump after "Close" shows that the store was not touched.
    EXPECT_EQ(form->pendingColors().value("Secondrowcolor"), 2);
    form->findChild<QListWidget *>("cslist")->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(button("CloseKey"), Qt::LeftButton);
    EXPECT_EQ(dump(reg()), before);
    // Shown again: the stored state, not the edits.
    form->show();
    // Nothing is stored for ConExit, so the window returns to its initial checked state.
    EXPECT_TRUE(form->findChild<QCheckBox *>("ConExit")->isChecked());
    EXPECT_TRUE(form->findChild<QLineEdit *>("ExPro")->text().isEmpty());
}

TEST_F(OptionsTest, BadValuesAreRefusedWithFocusAndNothingIsStored)
{
    // Each row breaks one rule. RecLimit5 is tried with text and with 0, one below the lowest
    // allowed value; ExPro opens a quote that it does not close.
    struct Case {
        const char *page, *name, *value, *message;
    } cases[] = {
        {"Rules", "RecLimit5", "abc", "Rows limit must be a whole number from 1 to 2,147,483,647."},
        {"Rules", "RecLimit5", "0", "Rows limit must be a whole number from 1 to 2,147,483,647."},
        {"Paths", "ExPro", "\"/opt/my tool -x", "A quote is not closed in Path :"},
        {"Paths", "ISearch", "file:///etc/passwd?", "The search string must be an http or https address: "
                                                   "file:///etc/passwd?"},
        {"Cloud storage", "CloudStorePath", "/no/such/folder", "Folder not found: /no/such/folder"},
        {"Rules", "LegacyEncoding", "no-such-code-page", "Unknown encoding \"no-such-code-page\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, because a refused value stays in its control and would be
        // refused again in the next one.
        form = std::make_unique<TaCfgForm>();
        form->tell = [this](const QString &t) { told << t; };
        told.clear();
        form->show();
        form->page(c.page);
        setControl(form->findChild<QWidget *>(c.name), c.value);
        const auto before = dump(reg());
        QTest::mouseClick(button("SaveKey"), Qt::LeftButton);
        // Comparing the whole list also proves that one bad value gives exactly one message.
        EXPECT_EQ(told, QStringList{c.message});
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(dump(reg()), before);
        EXPECT_EQ(form->focusWidget(), form->findChild<QWidget *>(c.name));
    }
}

TEST_F(OptionsTest, AFailedWriteKeepsTheWindowTheEditsAndTheStore)
{
    openAllPages();
    cfg().GetBool("ConExit", false); // a reader's value in memory
    setControl(form->findChild<QCheckBox *>("ConExit"), "FALSE");
    ASSERT_FALSE(form->findChild<QCheckBox *>("ConExit")->isChecked());
    const auto before = dump(reg());
    // Another program holds the store's write lock past the busy timeout.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(reg().file().toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once without changing any data, so the later
    // ROLLBACK leaves the store as it was.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QTest::mouseClick(button("SaveKey"), Qt::LeftButton);
    // Released before the checks below, which read the store again.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // An assertion that ends the test, because the next line reads told[0].
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith("Settings were not saved: ")) << told[0].toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->findChild<QCheckBox *>("ConExit")->isChecked()); // the edit is kept
    EXPECT_EQ(dump(reg()), before);
    EXPECT_FALSE(cfg().GetBool("ConExit", false)); // memory unchanged too
}

TEST_F(OptionsTest, GridSchemeSaveAndLoadKeepTheColoursInANewStore)
{
    form->show();
    form->page("Data grid");
    answer = "Mine";
    QTest::mouseClick(button("GridSchemeSave"), Qt::LeftButton);
    // With no colours stored, the scheme gets the window's initial ones. After loading and saving,
    // SC comes back as the first row's colour, FC as the second row's and Background as the
    // selected row's.
    EXPECT_EQ(reg().value("template\\gridcolors\\Mine", "SC")->number, 16777215);
    EXPECT_EQ(reg().value("template\\gridcolors\\Mine", "FC")->number, 15793151);
    EXPECT_EQ(reg().value("template\\gridcolors\\Mine", "Background")->number, 15780518);
    QTest::mouseClick(button("GridSchemeLoad"), Qt::LeftButton);
    QTest::mouseClick(button("SaveKey"), Qt::LeftButton);
    EXPECT_EQ(cfg().GetInt("Firstrowcolor", 0), 16777215);
    EXPECT_EQ(cfg().GetInt("Secondrowcolor", 0), 15793151);
    EXPECT_EQ(cfg().GetInt("Selectedrowcolor", 0), 15780518);

    // Names that would land elsewhere in the store are refused.
    form->show();
    form->page("Data grid");
    // The name becomes a key below template\gridcolors. An empty one would mean that key itself,
    // and "a\b" would make a key b inside a, since the backslash separates levels.
    for (const char *bad : {"", "a\\b"}) {
        answer = bad;
        told.clear();
        QTest::mouseClick(button("GridSchemeSave"), Qt::LeftButton);
        EXPECT_EQ(told, QStringList{"A scheme name cannot be empty or contain \"\\\"."});
    }
    // Neither refused name left a key behind.
    EXPECT_EQ(reg().subKeys("template\\gridcolors\\"), QStringList{"Mine"});
    // "Found items" picked: stored as "Founditems" at "Save".
    form->findChild<QComboBox *>("GridColor")->setCurrentIndex(3);
    // The colour goes to the entry selected in GridColor, so the index has to be set first.
    // 0x0000FF is stored as decimal 255.
    form->pickGridColor(0x0000FF);
    QTest::mouseClick(button("SaveKey"), Qt::LeftButton);
    EXPECT_EQ(*cfg().peek("Founditems"), "255");
}

TEST_F(OptionsTest, TreeNodesOpenTheirPagesAndACustomCloudPathSurvivesShowing)
{
    form->show();
    EXPECT_EQ(form->currentPageCaption(), "SQL Editor");
    form->SetIndex(1);
    EXPECT_EQ(form->currentPageCaption(), "General");
    form->SetIndex(0); // a category opens nothing
    EXPECT_EQ(form->currentPageCaption(), "General");
    form->SetIndex(10);
    EXPECT_EQ(form->currentPageCaption(), "Cloud storage");
    // A custom path stored together with entry 1. Hiding and showing the window makes it read the
    // store again, and selecting that entry while loading must not replace the path.
    cfg().setMany({{"CloudStorePath", dir.path()}, {"CloudStorageName", "1"}});
    form->hide();
    form->show();
    EXPECT_EQ(form->findChild<QLineEdit *>("CloudStorePath")->text(), dir.path());
    auto *names = form->findChild<QComboBox *>("CloudStorageName");
    EXPECT_EQ(names->currentIndex(), 1);
    names->setFocus();
    // A real key press moves the list from entry 1 to entry 2, and this time the path is replaced
    // by that entry's folder under the home directory.
    QTest::keyClick(names, Qt::Key_Down); // the user's choice sets the path
    EXPECT_EQ(form->findChild<QLineEdit *>("CloudStorePath")->text(), QDir::homePath() + "/Google Drive/");
}
