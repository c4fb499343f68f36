/*
 * Builds the Options dialog and moves settings between its controls and the store. The tree on the
 * left selects a page, which is built the first time it is needed; controls are found again by
 * object name, which equals the option's name. Showing the dialog reloads all built controls, and
 * Save collects and checks everything before the first write. Grid colours wait in m_colors until
 * then, while colour schemes go to the registry at once. Pages from outside join through
 * registerPage and follow the same load, validate and save steps.
 */
#include "app/ui/options_form.h"

#include "app/cfg.h"
#include "app/options_settings.h"
#include "app/ui/color_selector.h"
#include "app/ui/gradient.h"
#include "app/ui/main_window.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/shell.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app {

namespace {

// The position in this array is also the index into the page stack, m_pageCaptions and m_built.
// The constructor opens index 2, so a change of order has to be carried over there.
const char *const kPageOrder[] = {"General", "Rules",           "SQL Editor",   "Data grid",
                                  "Paths",   "Copyright", "Version control", "Cloud storage"};
// Ends in the key separator, so a scheme name is simply appended. That is also why a name may not
// contain a backslash: it would create a deeper key instead of one scheme.
constexpr const char *kGridKey = "template\\gridcolors\\";
constexpr const char *kSchemeNameProblem = "A scheme name cannot be empty or contain \"\\\".";

// A function-local static is created on first use, so pages can be registered before main()
// without depending on the order of static initialisation.
QHash<QString, TaCfgForm::PageFactory> &factories()
{
    static QHash<QString, TaCfgForm::PageFactory> f;
    return f;
}

// The default goes through shownOf as a stored value would, so loadControl can treat both alike.
QString initialOf(const OptionDef &d) { return shownOf(d, optionDefault(QString::fromLatin1(d.name))); }

} // namespace

// One set of callbacks shared by all instances. Any of them may be unset: loadStartupList tests
// profiles and checked, and saveAll tests write.
TaCfgForm::StartupList &TaCfgForm::startupList()
{
    static StartupList s;
    return s;
}

// Registering a caption again replaces the earlier factory. It has to happen before that page is
// first built, and buildPage asks for it only when the caption is in kPageOrder and has no builder
// of its own.
void TaCfgForm::registerPage(const QString &caption, PageFactory factory)
{
    factories().insert(caption, std::move(factory));
}

TaCfgForm::TaCfgForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("aCfgForm");
    setWindowTitle(tr(kTitle));
    setModal(true);
    resize(760, 540);
    // Cancel returns a null string, which callers tell from an accepted text with isNull().
    ask = [this](const QString &title, const QString &prompt, const QString &initial) {
        bool ok = false;
        const QString s = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, initial, &ok);
        return ok ? s : QString();
    };
    tell = [this](const QString &text) { QMessageBox::warning(this, tr(kTitle), text); };

    auto *lay = new QVBoxLayout(this);
    m_header = new TGradient(this);
    m_header->setObjectName("DrinkGradient");
    m_header->setFixedHeight(26);
    m_header->ColorSecond = QColor(0x45, 0x7b, 0x9d);
    lay->addWidget(m_header);
    auto *middle = new QHBoxLayout;
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("ControlTree");
    m_tree->setHeaderHidden(true);
    m_tree->setFixedWidth(170);
    middle->addWidget(m_tree);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName("PageContData");
    middle->addWidget(m_pages, 1);
    lay->addLayout(middle, 1);
    auto *buttons = new QHBoxLayout;
    auto *load = new QPushButton(tr("Load"), this);
    load->setObjectName("LoadKey");
    buttons->addWidget(load);
    buttons->addStretch();
    auto *save = new QPushButton(tr("Save"), this);
    save->setObjectName("SaveKey");
    // Enter saves, as "OK" would; left to itself the dialog would pick the first button it meets.
    save->setDefault(true);
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName("CloseKey");
    buttons->addWidget(save);
    buttons->addWidget(close);
    lay->addLayout(buttons);
    connect(load, &QPushButton::clicked, this, [this] { loadAll(); });
    // When saveAll refuses, the dialog stays open with the user's entries in place.
    connect(save, &QPushButton::clicked, this, [this] {
        if (saveAll())
            accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    for (const char *c : kPageOrder) {
        m_pageCaptions << QString::fromLatin1(c);
        m_built << false;
        auto *holder = new QWidget(m_pages);
        // The page builders cast this layout back to QVBoxLayout, so the holder must keep this
        // type.
        holder->setLayout(new QVBoxLayout);
        m_pages->addWidget(holder);
    }
    buildTree();
    // The page open at creation is "SQL Editor" with an empty header.
    m_pages->setCurrentIndex(2);
}

// The page objects are deleted here while the dialog's child widgets still exist; Qt removes those
// later, in the base class destructor.
TaCfgForm::~TaCfgForm() { qDeleteAll(m_extraPages); }

// A node without a page starts a category, and the nodes after it hang below it until the next
// one, so the table must begin with a category. Numbers run over both kinds: a category with two
// pages takes 0, 1 and 2, and the next category is 3. SetIndex expects these numbers.
void TaCfgForm::buildTree()
{
    QTreeWidgetItem *category = nullptr;
    int index = 0;
    for (const OptionsNode &n : optionsTree()) {
        QTreeWidgetItem *item = nullptr;
        if (!n.page) {
            item = new QTreeWidgetItem(m_tree, {QString::fromLatin1(n.text)});
            category = item;
        } else {
            item = new QTreeWidgetItem(category, {QString::fromLatin1(n.text)});
            item->setData(0, Qt::UserRole + 1, QString::fromLatin1(n.page));
        }
        item->setData(0, Qt::UserRole, index++);
    }
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!item)
            return;
        PageIndex = item->data(0, Qt::UserRole).toInt();
        const QString caption = item->data(0, Qt::UserRole + 1).toString();
        // A category has no page: its number is remembered, but the page shown before stays.
        if (caption.isEmpty())
            return;
        // Built before the switch, so an empty holder is never shown.
        page(caption);
        m_pages->setCurrentIndex(int(m_pageCaptions.indexOf(caption)));
        m_header->setCaption(caption);
    });
}

// Selecting the tree item triggers the handler in buildTree, which builds and shows the page. A
// number that matches no node changes PageIndex and nothing else.
void TaCfgForm::SetIndex(int newIndex)
{
    PageIndex = newIndex;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == newIndex) {
            m_tree->setCurrentItem(*it);
            break;
        }
}

QString TaCfgForm::currentPageCaption() const { return m_pageCaptions.value(m_pages->currentIndex()); }

// Returns the holder of a page, filling it on the first call. An unknown caption gives null.
QWidget *TaCfgForm::page(const QString &caption)
{
    const int i = int(m_pageCaptions.indexOf(caption));
    if (i < 0)
        return nullptr;
    if (!m_built[i]) {
        // Marked before building, so a call to page() made during the build gets the holder and
        // does not build twice.
        m_built[i] = true;
        buildPage(i);
    }
    return m_pages->widget(i);
}

void TaCfgForm::showEvent(QShowEvent *e)
{
    // The shown page is built before the first paint; the others wait for their node.
    page(currentPageCaption());
    // Runs on every showing, so entries left unsaved in an earlier visit are replaced by the
    // stored values.
    loadAll();
    QDialog::showEvent(e);
}

// Built-in captions are tried first, then the registered factories; a caption known to neither
// gets a label. Values are loaded at the end, because loadControl can only find controls that
// exist.
QWidget *TaCfgForm::buildPage(int index)
{
    QWidget *holder = m_pages->widget(index);
    const QString caption = m_pageCaptions[index];
    if (caption == "General")
        buildGeneral(holder);
    else if (caption == "Rules")
        buildRules(holder);
    else if (caption == "Data grid")
        buildGrid(holder);
    else if (caption == "Paths")
        buildPaths(holder);
    else if (caption == "Copyright")
        addGeneric(holder, caption);
    else if (caption == "Version control")
        buildVersionControl(holder);
    else if (caption == "Cloud storage")
        buildCloud(holder);
    else if (factories().contains(caption)) {
        IOptionsPage *p = factories().value(caption)(holder);
        // Kept in this list so that loadAll, saveAll and the destructor can reach the page.
        m_extraPages << p;
        holder->layout()->addWidget(p->widget());
        p->load();
    } else {
        holder->layout()->addWidget(new QLabel(tr("Nothing to set here yet."), holder));
    }
    // Controls made now show the stored state.
    for (const OptionDef &d : optionDefs())
        if (caption == QLatin1String(d.page))
            loadControl(d);
    // The start-up list and the grid colours do not fit the one-option, one-control pattern, so
    // they have loaders of their own.
    if (caption == "General")
        loadStartupList();
    if (caption == "Data grid")
        loadGridPage();
    return holder;
}

// Adds one labelled control per option of the page, chosen by the option's kind. The object name
// set at the end is the link that loadControl, controlValue, saveAll and focusSetting rely on.
void TaCfgForm::addGeneric(QWidget *page, const QString &caption)
{
    auto *form = new QFormLayout;
    for (const OptionDef &d : optionDefs()) {
        // buildGrid makes these two controls by hand; a second widget with the same name would
        // make the lookup by name ambiguous.
        if (caption != QLatin1String(d.page) || qstrcmp(d.name, "GridColor") == 0 ||
            qstrcmp(d.name, "GridSchema") == 0)
            continue;
        const QString label = QString::fromUtf8(d.caption);
        QWidget *w = nullptr;
        switch (d.kind) {
        case OptionKind::Check:
            w = new QCheckBox(label, page);
            form->addRow(w);
            break;
        case OptionKind::Text:
            w = new QLineEdit(page);
            form->addRow(label, w);
            break;
        case OptionKind::Memo:
            w = new QPlainTextEdit(page);
            w->setToolTip("Tags : %version% %author% %datetime% %date% %time% %table% %tablename%");
            form->addRow(label, w);
            break;
        case OptionKind::List:
        case OptionKind::EditList: {
            auto *c = new QComboBox(page);
            c->setEditable(d.kind == OptionKind::EditList);
            // Empty parts are dropped, so "a||b" gives two entries and b has index 1. A plain list
            // is kept by index, so inserting an item in the middle changes what a stored number
            // selects.
            c->addItems(QString::fromUtf8(d.items).split('|', Qt::SkipEmptyParts));
            w = c;
            form->addRow(label, w);
            break;
        }
        case OptionKind::Number: {
            auto *s = new QSpinBox(page);
            // The range must be set before a value is loaded, since the spin box clamps values to
            // the range it has at that moment.
            s->setRange(d.min, d.max);
            w = s;
            form->addRow(label, w);
            break;
        }
        }
        w->setObjectName(QString::fromLatin1(d.name));
    }
    static_cast<QVBoxLayout *>(page->layout())->addLayout(form);
}

// Shows the stored value, or the default when nothing is stored. Without a control, because its
// page is not built, it does nothing.
void TaCfgForm::loadControl(const OptionDef &d)
{
    QWidget *w = findChild<QWidget *>(QString::fromLatin1(d.name));
    if (!w)
        return;
    const auto stored = cfg().peek(QString::fromLatin1(d.name));
    const QString value = stored ? shownOf(d, *stored) : initialOf(d);
    if (auto *c = qobject_cast<QCheckBox *>(w))
        c->setChecked(value == "TRUE");
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(value);
    else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(value);
    else if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(value.toInt());
    else if (auto *b = qobject_cast<QComboBox *>(w)) {
        // An editable list shows the text itself; a plain one treats it as an index. With three
        // items "1" selects the second, while "5" is out of range and leaves the selection as it
        // was.
        if (b->isEditable())
            b->setCurrentText(value);
        else if (const int i = value.toInt(); i >= 0 && i < b->count())
            b->setCurrentIndex(i);
    }
}

// The counterpart of loadControl: check boxes give "TRUE" or "FALSE", plain lists their index,
// editable lists their text. A missing control gives an empty string, which is why saveAll looks
// for the widget first.
QString TaCfgForm::controlValue(const OptionDef &d) const
{
    QWidget *w = findChild<QWidget *>(QString::fromLatin1(d.name));
    if (auto *c = qobject_cast<QCheckBox *>(w))
        return c->isChecked() ? "TRUE" : "FALSE";
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return QString::number(s->value());
    if (auto *b = qobject_cast<QComboBox *>(w))
        return b->isEditable() ? b->currentText() : QString::number(b->currentIndex());
    return {};
}

// Returns all built pages to the stored state and drops grid colours not yet saved. Pages not
// built are skipped here and load themselves when built.
void TaCfgForm::loadAll()
{
    m_colors.clear();
    for (const OptionDef &d : optionDefs())
        loadControl(d);
    for (IOptionsPage *p : std::as_const(m_extraPages))
        p->load();
    loadStartupList();
    loadGridPage();
}

// Switches the page stack directly, so the tree selection does not follow and no page is built.
// The option's page must be one of kPageOrder, since its index is used unchecked.
void TaCfgForm::focusSetting(const QString &name)
{
    for (const OptionDef &d : optionDefs())
        if (name == QLatin1String(d.name)) {
            const int i = int(m_pageCaptions.indexOf(QString::fromUtf8(d.page)));
            m_pages->setCurrentIndex(i);
            m_header->setCaption(m_pageCaptions[i]);
        }
    if (QWidget *w = findChild<QWidget *>(name))
        w->setFocus();
}

// Works in four steps: collect the values, validate, write, then let the pages apply the result. A
// failed check returns before anything is written.
bool TaCfgForm::saveAll()
{
    // Every page is written as it shows, opened in this visit or not: a page never opened shows
    // what is stored, or its initial state, which a reader must not take for "off".
    QList<QPair<QString, QString>> writes;
    QHash<QString, QString> values;
    for (const OptionDef &d : optionDefs()) {
        const QString name = QString::fromLatin1(d.name);
        // An option without a control is written back with its stored value or its default. It is
        // left out of values, so the validation sees just what the controls hold.
        if (!findChild<QWidget *>(name)) {
            writes.append({name, cfg().peek(name).value_or(optionDefault(name))});
            continue;
        }
        const QString shown = controlValue(d);
        values.insert(QString::fromLatin1(d.name), shown);
        // Validation gets the text as shown, while the store gets the form made by storedOf.
        writes.append({QString::fromLatin1(d.name), storedOf(d, shown)});
    }
    if (const auto problem = validateOptions(values)) {
        // The setting is brought into view before the message, so the user sees it behind the box.
        focusSetting(problem->first);
        tell(problem->second);
        return false;
    }
    for (IOptionsPage *p : std::as_const(m_extraPages))
        if (const QString problem = p->validate(); !problem.isEmpty()) {
            tell(problem);
            return false;
        }
    // Holds just the colours picked or loaded from a scheme since the last load or save.
    for (auto it = m_colors.cbegin(); it != m_colors.cend(); ++it)
        writes.append({it.key(), QString::number(it.value())});
    QStringList startup;
    // If the General page was never built there is no list to read, and writing an empty one would
    // clear the user's stored choice.
    const bool startupBuilt = m_startup != nullptr && startupList().write;
    if (startupBuilt)
        for (int i = 0; i < m_startup->count(); ++i)
            if (m_startup->item(i)->checkState() == Qt::Checked)
                startup << m_startup->item(i)->text();
    try {
        // The start-up list and the outside pages are saved inside setMany's callback, so an
        // exception from any of them reaches the catch below. The unsaved colours are then still
        // in m_colors and the dialog stays open for another try.
        cfg().setMany(writes, [&] {
            if (startupBuilt)
                startupList().write(startup);
            for (IOptionsPage *p : std::as_const(m_extraPages))
                p->save();
        });
    } catch (const std::exception &e) {
        tell(QString::fromLatin1(kSettingsNotSaved) + QString::fromUtf8(e.what()));
        return false;
    }
    // The store now holds these colours, so colorValue can read them from there.
    m_colors.clear();
    // Called after everything is stored, so a page that rereads settings here gets the new ones.
    for (IOptionsPage *p : std::as_const(m_extraPages))
        p->applyAfterSave();
    return true;
}

// ---- General

void TaCfgForm::buildGeneral(QWidget *p)
{
    addGeneric(p, "General");
    auto *box = new QGroupBox(tr(" Connect to database after startup "), p);
    auto *bl = new QVBoxLayout(box);
    // A non-null m_startup is how loadStartupList and saveAll know that this page has been built.
    m_startup = new QListWidget(box);
    m_startup->setObjectName("cslist");
    m_startup->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_startup, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu;
        auto setAll = [this](Qt::CheckState s) {
            for (int i = 0; i < m_startup->count(); ++i)
                m_startup->item(i)->setCheckState(s);
        };
        menu.addAction(tr("Select all"), this, [setAll] { setAll(Qt::Checked); });
        menu.addAction(tr("Unselect all"), this, [setAll] { setAll(Qt::Unchecked); });
        menu.exec(m_startup->mapToGlobal(at));
    });
    bl->addWidget(m_startup);
    p->layout()->addWidget(box);
    // Bound to the main window's command, which restores the data folder from its archive.
    auto *fix = new QPushButton(tr("Fix documents"), p);
    fix->setObjectName("FixDocuments");
    connect(fix, &QPushButton::clicked, this, [] {
        // Goes through the window's action, so the button runs the same handler as the menu entry.
        if (TAForm *w = TAForm::instance())
            if (QAction *a = w->action("FixDocuments"))
                a->trigger();
    });
    p->layout()->addWidget(fix);
}

// Rebuilds the list from the callbacks, so ticks not yet saved are lost. Without a profiles
// callback the list stays empty; without a checked callback the names appear unticked.
void TaCfgForm::loadStartupList()
{
    if (!m_startup)
        return;
    m_startup->clear();
    const StartupList &s = startupList();
    if (!s.profiles)
        return;
    const QStringList checked = s.checked ? s.checked() : QStringList();
    for (const QString &name : s.profiles()) {
        auto *item = new QListWidgetItem(name, m_startup);
        item->setCheckState(checked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
}

// ---- Rules

void TaCfgForm::buildRules(QWidget *p)
{
    addGeneric(p, "Rules");
    auto *words = new QPushButton(tr("Edit words"), p);
    connect(words, &QPushButton::clicked, this, [this] {
        // The program folder is read-only: the data folder's copy is the one read first.
        const QString mine = platform::dataFolder() + "Template.lst";
        // Copied only while the user has no file of their own, so edited words are not
        // overwritten.
        if (!QFileInfo::exists(mine) && QFileInfo::exists(platform::shippedFolder() + "Template.lst"))
            QFile::copy(platform::shippedFolder() + "Template.lst", mine);
        // Still missing means there was nothing to copy or the copy failed; an empty file is then
        // created for the editor to open.
        if (!QFileInfo::exists(mine)) {
            QFile f(mine);
            f.open(QIODevice::WriteOnly);
        }
        if (!platform::shellOpen(mine))
            tell(tr("Can't open %1").arg(mine));
    });
    p->layout()->addWidget(words);
}

// ---- Data grid

void TaCfgForm::buildGrid(QWidget *p)
{
    auto *box = new QGroupBox(tr(" Data grid colors "), p);
    auto *form = new QFormLayout(box);
    auto *items = new QComboBox(box);
    items->setObjectName("GridColor");
    // The visible text is the item's name, and the data beside it is the setting name that
    // colorValue and m_colors use as key.
    for (const ColorSetting &c : gridColors())
        items->addItem(QString::fromLatin1(c.item), QString::fromLatin1(c.name));
    auto *picker = new TColorSelector(box);
    picker->setObjectName("GridNullColor");
    picker->setToolTip(tr("Select color"));
    auto *row = new QHBoxLayout;
    row->addWidget(items, 1);
    row->addWidget(picker);
    form->addRow(tr("Colors"), row);
    auto *schemes = new QComboBox(box);
    schemes->setObjectName("GridSchema");
    form->addRow(tr("Schema"), schemes);
    auto *disable = new QCheckBox(tr("Disable drawing grid"), box);
    disable->setObjectName("DisableColorHi");
    form->addRow(disable);
    auto *bar = new QHBoxLayout;
    auto *save = new QPushButton(tr("Save"), box);
    auto *load = new QPushButton(tr("Load"), box);
    auto *del = new QPushButton(tr("Delete"), box);
    save->setObjectName("GridSchemeSave");
    load->setObjectName("GridSchemeLoad");
    del->setObjectName("GridSchemeDelete");
    bar->addWidget(save);
    bar->addWidget(load);
    bar->addWidget(del);
    form->addRow(bar);
    auto *demo = new QListWidget(box);
    demo->setObjectName("DemoGrid");
    for (int i = 0; i < 6; ++i)
        demo->addItem(tr("Row %1").arg(i + 1));
    form->addRow(demo);
    p->layout()->addWidget(box);

    // Rows alternate from the first: row 0 gets "Firstrowcolor", row 1 "Secondrowcolor". Colours
    // come from colorValue, so unsaved picks show at once.
    auto repaintDemo = [this, demo] {
        for (int i = 0; i < demo->count(); ++i)
            demo->item(i)->setBackground(
                TColorSelector::toQColor(colorValue(i % 2 ? "Secondrowcolor" : "Firstrowcolor")));
    };
    connect(items, &QComboBox::currentIndexChanged, this, [this, items, picker] {
        picker->setSelectedColor(colorValue(items->currentData().toString()));
    });
    picker->OnAfterSelectColor = [this](TColorSelector *s) { pickGridColor(s->SelectedColor()); };
    // windowTitleChanged serves as the repaint signal. loadGridPage and pickGridColor emit it with
    // the title unchanged, because the repaint function is local to this method.
    connect(this, &TaCfgForm::windowTitleChanged, this, repaintDemo);
    connect(save, &QPushButton::clicked, this, [this, schemes] {
        const QString name = ask(tr("Enter file name"), tr("Example : BlackColorsTheme"), schemes->currentText());
        if (name.isNull())
            return;
        // The name becomes one level of a registry key, so blanks alone and backslashes are
        // refused. Cancel was already handled by the null test.
        if (name.trimmed().isEmpty() || name.contains('\\'))
            return tell(tr(kSchemeNameProblem));
        auto &reg = platform::Registry::instance();
        platform::Registry::Batch batch(reg);
        // "FC" holds the second row's colour and "SC" the first's. The Load button reads them back
        // the same way, so both places must change together or saved schemes would swap their
        // rows.
        reg.setInt(kGridKey + name, "FC", colorValue("Secondrowcolor"));
        reg.setInt(kGridKey + name, "SC", colorValue("Firstrowcolor"));
        reg.setInt(kGridKey + name, "Background", colorValue("Selectedrowcolor"));
        if (!batch.commit())
            return tell(tr("The scheme was not saved: %1").arg(reg.lastError()));
        rebuildSchemes();
        // rebuildSchemes clears the box, so the new name has to be selected after it.
        schemes->setCurrentText(name);
    });
    connect(load, &QPushButton::clicked, this, [this, schemes, repaintDemo, items, picker] {
        if (schemes->currentText().isEmpty())
            return;
        auto &reg = platform::Registry::instance();
        const QString key = kGridKey + schemes->currentText();
        // A value missing from the scheme leaves that colour as it is. The colours go to m_colors
        // alone, so loading a scheme is a preview until the dialog is saved.
        auto take = [&](const char *value, const char *setting) {
            if (const auto v = reg.value(key, value))
                m_colors[setting] = int(v->asText().toLongLong());
        };
        take("SC", "Firstrowcolor");
        take("FC", "Secondrowcolor");
        take("Background", "Selectedrowcolor");
        picker->setSelectedColor(colorValue(items->currentData().toString()));
        repaintDemo();
    });
    connect(del, &QPushButton::clicked, this, [this, schemes] {
        if (schemes->currentText().isEmpty())
            return;
        // Takes effect at once, without waiting for the dialog's Save; closing the dialog does not
        // bring the scheme back.
        platform::Registry::instance().deleteKey(kGridKey + schemes->currentText());
        rebuildSchemes();
    });
    m_colors.clear();
    repaintDemo();
}

// Refills the box from the registry, sorted without regard to case. The selection is lost, so a
// caller that needs it must set it again.
void TaCfgForm::rebuildSchemes()
{
    auto *schemes = findChild<QComboBox *>("GridSchema");
    if (!schemes)
        return;
    schemes->clear();
    QStringList names = platform::Registry::instance().subKeys(kGridKey);
    names.sort(Qt::CaseInsensitive);
    schemes->addItems(names);
}

void TaCfgForm::loadGridPage()
{
    auto *items = findChild<QComboBox *>("GridColor");
    if (!items)
        return;
    // The names must be in the box before the stored choice is loaded, or there would be nothing
    // to select.
    rebuildSchemes();
    if (const OptionDef *d = findOption("GridSchema"))
        loadControl(*d);
    if (items->currentIndex() < 0)
        items->setCurrentIndex(0);
    if (auto *picker = findChild<TColorSelector *>("GridNullColor"))
        picker->setSelectedColor(colorValue(items->currentData().toString()));
    // Repaints the demo rows through the connection made in buildGrid.
    emit windowTitleChanged(windowTitle());
}

// Looks in three places in order: colours not yet saved, the store, then the built-in default.
int TaCfgForm::colorValue(const QString &name) const
{
    if (m_colors.contains(name))
        return m_colors.value(name);
    return cfg().GetInt(name, gridColorDefault(name));
}

// Keeps the colour under the setting chosen in the box. It reaches the store in saveAll, and
// reloading the dialog discards it.
void TaCfgForm::pickGridColor(int bgr)
{
    auto *items = findChild<QComboBox *>("GridColor");
    if (!items || items->currentIndex() < 0)
        return;
    m_colors[items->currentData().toString()] = bgr;
    if (auto *picker = findChild<TColorSelector *>("GridNullColor"))
        picker->setSelectedColor(bgr);
    emit windowTitleChanged(windowTitle());
}

// ---- Paths

void TaCfgForm::buildPaths(QWidget *p)
{
    auto *types = new QGroupBox(tr(" Associate a file type "), p);
    auto *tl = new QHBoxLayout(types);
    auto *list = new QListWidget(types);
    list->setObjectName("FileTypes");
    // The boxes start unticked and do not show which types are associated already. The list owns
    // its items.
    for (const char *ext : {".ORA", ".SQL", ".RMAN", ".SNP"})
        (new QListWidgetItem(QString::fromLatin1(ext), list))->setCheckState(Qt::Unchecked);
    list->setMaximumHeight(90);
    tl->addWidget(list);
    auto *assoc = new QPushButton(tr("Associate"), types);
    tl->addWidget(assoc);
    p->layout()->addWidget(types);
    connect(assoc, &QPushButton::clicked, this, [this, list] {
        QStringList exts;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                exts << list->item(i)->text();
        if (exts.isEmpty())
            return;
        // A false result is reported as files written but desktop tools missing, so the message
        // names the types in both cases.
        const bool ok = platform::registerFileAssociation(QCoreApplication::applicationFilePath(), exts);
        tell(ok ? tr("Associated: %1").arg(exts.join(", "))
                : tr("The association files were written, but the desktop tools (xdg-mime) are missing: "
                     "%1 may not open with Dabrion.")
                      .arg(exts.join(", ")));
    });

    addGeneric(p, "Paths");
    auto *bar = new QHBoxLayout;
    for (const char *t : {"Default", "Edit", "Select", "Open directory"}) {
        auto *b = new QPushButton(tr(t), p);
        bar->addWidget(b);
        // The handler compares the untranslated text, so the buttons keep working when tr() gives
        // them other captions.
        connect(b, &QPushButton::clicked, this, [this, t] {
            const QString which = QString::fromLatin1(t);
            if (which == "Default") {
                if (auto *c = findChild<QComboBox *>("ISearch"))
                    c->setCurrentText("https://www.google.com/search?q=");
            } else if (which == "Edit") {
                const QString f = platform::dataFolder() + "search.lst";
                // An existing file is left alone; opening for writing would empty it.
                if (!QFileInfo::exists(f)) {
                    QFile file(f);
                    file.open(QIODevice::WriteOnly);
                }
                if (!platform::shellOpen(f))
                    tell(tr("Can't open %1").arg(f));
            } else if (which == "Select") {
                const QString f = QFileDialog::getOpenFileName(this, tr("Select"), QString(),
                                                               tr("All files (*)"));
                // A path with a space is put in quotes, "/opt/my tools/run" for example, so that
                // splitCommand below reads it back as one argument.
                if (!f.isEmpty() && QFileInfo::exists(f))
                    if (auto *e = findChild<QLineEdit *>("ExPro"))
                        e->setText(f.contains(' ') ? '"' + f + '"' : f);
            } else if (auto *e = findChild<QLineEdit *>("ExPro")) {
                // The first word is the program: "/opt/sql/sqlplus /NOLOG" leads to "/opt/sql". A
                // bare name such as "sqlplus" has no folder, so absolutePath() gives the current
                // working directory.
                const QStringList argv = QProcess::splitCommand(e->text());
                const QString dir = argv.isEmpty() ? QString() : QFileInfo(argv.first()).absolutePath();
                if (dir.isEmpty() || !QFileInfo(dir).isDir())
                    return tell(tr("Folder not found: %1").arg(dir));
                platform::shellOpen(dir);
            }
        });
    }
    p->layout()->addItem(bar);
    auto *help = new QPlainTextEdit(p);
    help->setObjectName("ExProHelp");
    help->setReadOnly(true);
    help->setPlainText("filename\nusername\npassword\n\nsqlplus username/password@db filename\n"
                       "sqlplus username/password filename\nsqlplus /NOLOG\n\n"
                       "SQL*Plus gets its logon through a private temporary script, never on its command line. "
                       "For other programs: " +
                       QString::fromLatin1(kWarnPasswordVisible));
    help->setMaximumHeight(150);
    p->layout()->addWidget(help);
}

// ---- Version control

void TaCfgForm::buildVersionControl(QWidget *p)
{
    addGeneric(p, "Version control");
    // Found by name after addGeneric has made it. The lambdas use it and "vcversion" without a
    // null check, so both options must stay on this page.
    auto *dir = findChild<QLineEdit *>("InitDirectory");
    auto *browse = new QPushButton(tr("..."), p);
    browse->setObjectName("InitDirectoryButton");
    p->layout()->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, [this, dir] {
        const QString f = QFileDialog::getExistingDirectory(this, tr("GIT directory :"), dir->text());
        if (!f.isEmpty())
            dir->setText(f);
    });
    auto *tools = findChild<QComboBox *>("vcversion");
    auto showGit = [tools, dir, browse] {
        // Index 2 must remain the Git entry in the item list of "vcversion"; the directory field
        // is shown for that entry alone.
        const bool git = tools->currentIndex() == 2;
        dir->setVisible(git);
        browse->setVisible(git);
        // The form layout made the label itself and set the field as its buddy, which is the way
        // to find it and hide it along with the field.
        for (auto *label : dir->parentWidget()->findChildren<QLabel *>())
            if (label->buddy() == dir)
                label->setVisible(git);
    };
    connect(tools, &QComboBox::currentIndexChanged, this, showGit);
    auto *downloads = new QGroupBox(tr(" Download "), p);
    auto *dl = new QHBoxLayout(downloads);
    const std::pair<const char *, const char *> sites[] = {
        {"Download Subversion", "https://subversion.apache.org/packages.html"},
        {"Download Mercurial", "https://www.mercurial-scm.org/downloads"},
        {"Download Git", "https://git-scm.com/downloads"},
        {"Download Bazaar", "https://launchpad.net/bzr"},
    };
    for (const auto &[text, url] : sites) {
        auto *b = new QPushButton(tr(text), downloads);
        dl->addWidget(b);
        // The address is copied into the handler, which outlives the local array.
        connect(b, &QPushButton::clicked, this, [this, u = QString::fromLatin1(url)] {
            if (!platform::shellOpen(u))
                tell(tr("Can't open %1").arg(u));
        });
    }
    p->layout()->addWidget(downloads);
    static_cast<QVBoxLayout *>(p->layout())->addStretch();
    // Queued, so it runs after buildPage has loaded the stored tool. It is needed because
    // currentIndexChanged stays silent when the loaded index equals the current one.
    QMetaObject::invokeMethod(this, showGit, Qt::QueuedConnection);
}

// ---- Cloud storage

void TaCfgForm::buildCloud(QWidget *p)
{
    addGeneric(p, "Cloud storage");
    auto *path = findChild<QLineEdit *>("CloudStorePath");
    auto *names = findChild<QComboBox *>("CloudStorageName");
    // Only a user's choice sets the path: loading the index must keep a path typed by hand.
    connect(names, &QComboBox::activated, this, [path](int i) {
        const char *sub[] = {"/SkyDrive/", "/Dropbox/", "/Google Drive/"};
        // The array must follow the item order of "CloudStorageName". With home "/home/u", index 1
        // gives "/home/u/Dropbox/"; an index outside 0 to 2 falls back to the last entry.
        path->setText(QDir::homePath() + sub[i >= 0 && i < 3 ? i : 2]);
    });
    auto *browse = new QPushButton(tr("..."), p);
    browse->setObjectName("CloudStorePathButton");
    connect(browse, &QPushButton::clicked, this, [this, path] {
        const QString f = QFileDialog::getExistingDirectory(this, tr("Path :"), path->text());
        // The dialog returns a folder without a final slash, so one is added to match the paths
        // set above. Cancel returns an empty string and keeps the old path.
        if (!f.isEmpty())
            path->setText(f + '/');
    });
    p->layout()->addWidget(browse);
    auto *note = new QLabel(tr("Note :\n\nThe program doesn't use the cloud storages API. \n"
                               "For synchronization, use the desktop version of the services."),
                            p);
    note->setObjectName("CloudNote");
    p->layout()->addWidget(note);
    static_cast<QVBoxLayout *>(p->layout())->addStretch();
}

} // namespace app
