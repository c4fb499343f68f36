#pragma once
// The "Options" window: a tree of pages beside the pages, "Close", "Save" and "Load". Pages are
// built when first opened; every edit waits for "Save", which checks everything and then writes
// everything in one transaction of the settings store, or nothing.

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QListWidget;
class QPushButton;

namespace app {

class TGradient;
struct OptionDef;

// A page a higher layer gives (the editor's colour schemes …).
class IOptionsPage
{
public:
    virtual ~IOptionsPage() = default;
    virtual QWidget *widget() = 0;
    // Fills the controls from the store.
    virtual void load() = 0;
    // A problem to tell before anything is written; empty when fine.
    virtual QString validate() { return {}; }
    // Writes inside the save's transaction (throw to abort it).
    virtual void save() = 0;
    // After the commit (apply the new state to open windows).
    virtual void applyAfterSave() {}
};

class TaCfgForm : public QDialog
{
    Q_OBJECT
public:
    explicit TaCfgForm(QWidget *parent = nullptr);
    ~TaCfgForm() override;

    // Chooses the tree node (0 … 10) and opens its page.
    void SetIndex(int newIndex);
    int PageIndex = 0;
    QString currentPageCaption() const;

    // The start-up list comes from the connection layer.
    struct StartupList {
        std::function<QStringList()> profiles;
        std::function<QStringList()> checked;
        std::function<void(const QStringList &)> write; // runs inside the save's transaction
    };
    static StartupList &startupList();
    // Pages from higher layers by caption ("SQL Editor").
    using PageFactory = std::function<IOptionsPage *(QWidget *parent)>;
    static void registerPage(const QString &caption, PageFactory factory);
    // Input boxes and messages (tests answer them).
    std::function<QString(const QString &title, const QString &prompt, const QString &initial)> ask;
    std::function<void(const QString &)> tell;

    // Builds the page of that caption now (tests, the bench).
    QWidget *page(const QString &caption);
    // "Save": true when everything was written.
    bool saveAll();
    // "Load": every control from the store again; edits are dropped.
    void loadAll();
    // Colours picked on the grid page, waiting for "Save".
    QHash<QString, int> pendingColors() const { return m_colors; }
    void pickGridColor(int bgr);

    static constexpr const char *kTitle = "Options";

protected:
    void showEvent(QShowEvent *e) override;

private:
    struct Page;
    void buildTree();
    QWidget *buildPage(int index);
    void addGeneric(QWidget *page, const QString &caption);
    void loadControl(const OptionDef &d);
    QString controlValue(const OptionDef &d) const;
    void loadStartupList();
    void loadGridPage();
    void rebuildSchemes();
    int colorValue(const QString &name) const;
    void buildGeneral(QWidget *p);
    void buildRules(QWidget *p);
    void buildGrid(QWidget *p);
    void buildPaths(QWidget *p);
    void buildVersionControl(QWidget *p);
    void buildCloud(QWidget *p);
    void focusSetting(const QString &name);

    TGradient *m_header = nullptr;
    QTreeWidget *m_tree = nullptr;
    QStackedWidget *m_pages = nullptr;
    QList<QString> m_pageCaptions;
    QList<bool> m_built;
    QHash<QString, int> m_colors;
    QList<IOptionsPage *> m_extraPages;
    QListWidget *m_startup = nullptr;
};

} // namespace app
