/*
 * Drives the SQL editor's page inside the settings form and checks a colour scheme through Save,
 * Load and Delete. The page's buttons work on a demo analyzer, while the real one takes over the
 * colours once the whole form is saved. Both analyzers are shared instances, so the fixture notes
 * the real one's styles before a test and puts them into both afterwards.
 */
#include "app/ui/options_form.h"
#include "editor/ui/editor_options_page.h"
#include "lexer/analizer_data_module.h"
#include "platform/registry.h"
#include "settings_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>

namespace {

class EditorOptionsPage : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        editor::registerEditorOptionsPage();
        saved = real()->styles();
    }
    void TearDown() override
    {
        real()->setStyles(saved);
        demo()->setStyles(saved);
        SettingsTest::TearDown();
    }
    static lexer::TSyntAnalyzer *real() { return lexer::TAnalizerDataModule::instance().RealAnalyzer(); }
    static lexer::TSyntAnalyzer *demo() { return lexer::TAnalizerDataModule::instance().DemoAnalyzer(); }
    static void setDemoColor(int style, std::uint32_t rgb)
    {
        // This is a copy of the style list, so the new colour counts only once the whole list is
        // handed back.
        auto styles = demo()->styles();
        styles[size_t(style)].look.color = rgb;
        demo()->setStyles(styles);
    }
    static void click(QWidget *page, const QString &text)
    {
        for (auto *b : page->findChildren<QAbstractButton *>())
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        // Records a failure without ending the test, so later expectations still run.
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    std::vector<lexer::StyleDef> saved;
};

} // namespace

TEST_F(EditorOptionsPage, SchemesRoundTripAndSaveReachesTheEditors)
{
    app::TaCfgForm form;
    QWidget *page = form.page("SQL Editor");
    ASSERT_TRUE(page);
    auto *styles = page->findChild<QComboBox *>("FormatNames");
    ASSERT_TRUE(styles);
    ASSERT_EQ(styles->count(), int(demo()->styles().size()));
    const int last = styles->count() - 1;

    setDemoColor(last, 0x123456);
    // Answers the page's request for a scheme name; the name becomes the last part of the registry
    // keys checked below.
    editor::editorSchemeName() = [](const QString &) { return QStringLiteral("Dark"); };
    click(page, "Save");
    const QString name = QString::fromStdString(demo()->styles()[size_t(last)].name);
    const auto stored = platform::Registry::instance().value("template\\colors\\Dark", name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->number, 0x563412); // kept as 0xBBGGRR
    EXPECT_EQ(page->findChild<QComboBox *>("ColorSchema")->currentText(), "Dark");

    // A different colour goes in first, so finding 0x123456 again proves that Load read the stored
    // scheme.
    setDemoColor(last, 0xabcdef);
    click(page, "Load");
    EXPECT_EQ(demo()->styles()[size_t(last)].look.color, 0x123456u);
    EXPECT_NE(real()->styles()[size_t(last)].look.color, 0x123456u); // not before the window saves
    ASSERT_TRUE(form.saveAll());
    EXPECT_EQ(real()->styles()[size_t(last)].look.color, 0x123456u);

    click(page, "Delete");
    EXPECT_FALSE(platform::Registry::instance().keyExists("template\\colors\\Dark"));
    EXPECT_FALSE(platform::Registry::instance().keyExists("template\\Font\\Dark"));
    EXPECT_EQ(page->findChild<QComboBox *>("ColorSchema")->count(), 0);
}
