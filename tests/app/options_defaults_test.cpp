// A fresh profile: "Save" on one page stores every page as the window shows it, the readers of
// the settings take the window's initial states as their defaults, and the main window's status
// line and close confirmation follow from that.

#include "app/cfg.h"
#include "app/options_settings.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/options_form.h"
#include "settings_fixture.h"
#include "test_documents.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace app;

namespace {

// Clicks a node of the Options tree as a user does.
void clickNode(TaCfgForm &form, const QString &text)
{
    auto *tree = form.findChild<QTreeWidget *>("ControlTree");
    ASSERT_TRUE(tree);
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    QApplication::processEvents();
    const QRect r = tree->visualItemRect(found.first());
    ASSERT_FALSE(r.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
}

QString shownValue(QWidget *w)
{
    if (auto *c = qobject_cast<QCheckBox *>(w))
        return c->isChecked() ? "TRUE" : "FALSE";
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    return {};
}

} // namespace

class OptionsDefaultsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        form = std::make_unique<TaCfgForm>();
        form->tell = [this](const QString &t) { told << t; };
    }
    void TearDown() override
    {
        form.reset();
        SettingsTest::TearDown();
    }

    std::unique_ptr<TaCfgForm> form;
    QStringList told;
};

TEST_F(OptionsDefaultsTest, SavingOnePageStoresEveryPageAsShown)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    clickNode(*form, "Rules");
    ASSERT_EQ(form->currentPageCaption(), "Rules");
    auto *limit = form->findChild<QLineEdit *>("RecLimit5");
    ASSERT_TRUE(limit);
    QTest::mouseClick(limit, Qt::LeftButton);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_EQ(focus, limit);
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus, "777");
    QTest::keyClick(focus, Qt::Key_Return); // Enter is "Save"
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
    EXPECT_FALSE(form->isVisible());

    // Pages never opened in this visit are stored too, as they would have shown.
    for (const OptionDef &d : optionDefs()) {
        const auto stored = cfg().peek(d.name);
        ASSERT_TRUE(stored.has_value()) << d.name;
        EXPECT_EQ(*stored, QString(d.name) == "RecLimit5" ? "777" : optionDefault(d.name)) << d.name;
    }
    cfg().reset();
    EXPECT_TRUE(cfg().GetBool("ConExit", false));
    EXPECT_TRUE(cfg().GetBool("WarningCode", false));
    EXPECT_EQ(cfg().GetString("cmd", QString()), "x-terminal-emulator");
    EXPECT_EQ(cfg().GetInt("vcversion", -1), 0);

    // A value stored before keeps its value on a page that was not opened.
    cfg().SetString("Author", "Ann");
    form->show();
    clickNode(*form, "General");
    QTest::mouseClick(form->findChild<QPushButton *>("SaveKey"), Qt::LeftButton);
    EXPECT_EQ(*cfg().peek("Author"), "Ann");
}

TEST_F(OptionsDefaultsTest, ReadersDefaultToWhatThePageShowsFirst)
{
    // The settings whose readers once had defaults of their own, as a fresh profile reads them.
    const struct {
        const char *name;
        const char *reads;
    } cases[] = {
        {"ConExit", "TRUE"},           {"AutoSize", "TRUE"},  {"RecLimit5", "10000"},
        {"ShowScreen", "TRUE"},        {"RecLimit", "FALSE"}, {"SmartAutoComplete", "TRUE"},
        {"Author", "Author"},          {"WebUpdate", "FALSE"}, {"cmd", "x-terminal-emulator"},
    };
    form->show();
    for (const char *page : {"General", "Rules", "Paths", "Copyright"})
        form->page(page);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const OptionDef *d = findOption(c.name);
        ASSERT_TRUE(d);
        // What the window shows, what a reader gets, and what the store would hold agree.
        QWidget *w = form->findChild<QWidget *>(d->name);
        ASSERT_TRUE(w);
        if (const QString shown = shownValue(w); !shown.isEmpty())
            EXPECT_EQ(storedOf(*d, shown), c.reads);
        else
            EXPECT_EQ(qobject_cast<QComboBox *>(w) ? qobject_cast<QComboBox *>(w)->currentText() : QString(),
                      c.reads);
        EXPECT_EQ(optionDefault(c.name), c.reads);
        EXPECT_EQ(optionText(c.name), c.reads);
    }
    EXPECT_TRUE(optionBool("ConExit"));
    EXPECT_EQ(optionInt("RecLimit5"), 10000);
    EXPECT_THROW(optionDefault("NoSuchSetting"), std::logic_error);
}

class MainWindowDefaultsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        registerTestDocuments();
        form = std::make_unique<TAForm>();
    }
    void TearDown() override
    {
        form.reset();
        SettingsTest::TearDown();
    }
    // Closes the window as the user does and answers the question it asks with `answer`.
    QStringList closeAnswering(QMessageBox::StandardButton answer)
    {
        QStringList asked;
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked << box->text();
                QTest::mouseClick(box->button(answer), Qt::LeftButton);
            }
        });
        form->close();
        return asked;
    }

    std::unique_ptr<TAForm> form;
};

TEST_F(MainWindowDefaultsTest, AFreshProfileAsksBeforeClosing)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(closeAnswering(QMessageBox::No), QStringList{"Close Dabrion ?"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(closeAnswering(QMessageBox::Yes), QStringList{"Close Dabrion ?"});
    EXPECT_FALSE(form->isVisible());

    // Switched off in the Options window: no question.
    cfg().SetBool("ConExit", false);
    form->show();
    EXPECT_EQ(closeAnswering(QMessageBox::No), QStringList());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowDefaultsTest, TheStatusLineKeepsTheLinesOfAMessageApart)
{
    form->show();
    const QString message = "Parameter :name has no value\nLine 1, column 1";
    form->SetStatus(message);
    EXPECT_EQ(form->statusText(), "Parameter :name has no value | Line 1, column 1");
    // A hint shown and gone (the mouse over a menu) brings the last command's text back, also
    // as one line.
    form->LastCommand = message;
    QStatusTipEvent hint("Open a recent file");
    QApplication::sendEvent(form.get(), &hint);
    EXPECT_EQ(form->statusText(), "Open a recent file");
    QStatusTipEvent gone{QString()};
    QApplication::sendEvent(form.get(), &gone);
    EXPECT_EQ(form->statusText(), "Parameter :name has no value | Line 1, column 1");
}
