/*
 * Keeps the state of a form's controls in the registry and puts it back. TDataKeeper watches its
 * owner's events and decides when to save; TINISave does the reading and writing, with one section
 * per control, named after the control's object name. The mask selects which properties take part.
 * Loading passes the current value as the default almost everywhere, so a missing entry mostly
 * leaves a control as the form set it up. load() has to run once before events lead to a save, and
 * the load and save halves must agree on entry names and counts.
 */
#include "app/ui/data_keeper.h"

#include "platform/registry.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <stdexcept>

namespace app {

namespace {

// Gives the radio buttons placed directly in a group box, and an empty list for any other widget.
// Their position in this list is the number used in "Caption n" and "ItemIndex", so changing the
// order in which the buttons are created changes what stored values refer to.
QList<QRadioButton *> radios(QWidget *w)
{
    auto *g = qobject_cast<QGroupBox *>(w);
    return g ? g->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly) : QList<QRadioButton *>();
}

bool isRadioGroup(QWidget *w) { return !radios(w).isEmpty(); }

// Controls inside another handled control (a combo box's line edit, a view's viewport …) are
// part of that control.
bool insideCompound(QWidget *w, QWidget *form)
{
    // Starts at the parent, so a combo box or view does not count as inside itself, and stops at
    // the form.
    for (QWidget *p = w->parentWidget(); p && p != form; p = p->parentWidget()) {
        if (qobject_cast<QComboBox *>(p) || qobject_cast<QAbstractSpinBox *>(p) ||
            qobject_cast<QAbstractItemView *>(p) || qobject_cast<QPlainTextEdit *>(p) ||
            qobject_cast<QTextEdit *>(p))
            return true;
    }
    return false;
}

// `has` tells a widget without pages from an empty tab widget, whose index is -1 as well.
int pageIndex(QWidget *w, bool *has)
{
    *has = true;
    if (auto *t = qobject_cast<QTabWidget *>(w))
        return t->currentIndex();
    if (auto *s = qobject_cast<QStackedWidget *>(w))
        return s->currentIndex();
    *has = false;
    return -1;
}

void setPageIndex(QWidget *w, int i)
{
    if (auto *t = qobject_cast<QTabWidget *>(w))
        t->setCurrentIndex(i);
    else if (auto *s = qobject_cast<QStackedWidget *>(w))
        s->setCurrentIndex(i);
}

// Returns false for a widget that has no caption, and then no "Caption" entry is read or written.
// The returns use the comma operator: the text is assigned first, then true is returned. A window
// title can only be that of a child window, since components() does not list the form itself.
bool caption(QWidget *w, QString *out)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return *out = b->text(), true;
    if (auto *l = qobject_cast<QLabel *>(w))
        return *out = l->text(), true;
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return *out = g->title(), true;
    if (w->isWindow())
        return *out = w->windowTitle(), true;
    return false;
}

void setCaption(QWidget *w, const QString &c)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(c);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(c);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(c);
    else if (w->isWindow())
        w->setWindowTitle(c);
}

// Only checkable widgets have this state; for an ordinary push button the result is false and
// `out` stays untouched.
bool checked(QWidget *w, bool *out)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable())
        return *out = b->isChecked(), true;
    if (auto *g = qobject_cast<QGroupBox *>(w); g && g->isCheckable())
        return *out = g->isChecked(), true;
    return false;
}

void setChecked(QWidget *w, bool on)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setChecked(on);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setChecked(on);
}

bool itemIndex(QWidget *w, int *out)
{
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        // A typed text that is no item gives no index, as in an edit box.
        *out = c->isEditable() ? c->findText(c->currentText(), Qt::MatchExactly) : c->currentIndex();
        return true;
    }
    if (auto *l = qobject_cast<QListWidget *>(w))
        return *out = l->currentRow(), true;
    return false;
}

// An index outside the list clears the choice of a fixed combo box. An editable one is left alone,
// because setCurrentIndex(-1) would wipe the typed text that was restored just before.
void setItemIndex(QWidget *w, int i)
{
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        if (i >= 0 && i < c->count())
            c->setCurrentIndex(i);
        else if (!c->isEditable())
            c->setCurrentIndex(-1);
    }
    else if (auto *l = qobject_cast<QListWidget *>(w))
        l->setCurrentRow(i);
}

// A combo box with a fixed list has no text of its own here; its choice is kept through itemIndex.
bool textOf(QWidget *w, QString *out)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return *out = e->text(), true;
    if (auto *c = qobject_cast<QComboBox *>(w); c && c->isEditable())
        return *out = c->currentText(), true;
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return *out = QString::number(s->value()), true;
    return false;
}

void setTextOf(QWidget *w, const QString &t)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(t);
    else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // A fixed list can only take a text it contains; any other text leaves the choice as it
        // is.
        if (c->isEditable())
            c->setEditText(t);
        else if (const int i = c->findText(t); i >= 0)
            c->setCurrentIndex(i);
    } else if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(t.toInt());
}

QString memoText(QWidget *w)
{
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    if (auto *m = qobject_cast<QTextEdit *>(w))
        return m->toPlainText();
    return {};
}

bool isMemo(QWidget *w) { return qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w); }

void setMemoText(QWidget *w, const QString &t)
{
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(t);
    else if (auto *m = qobject_cast<QTextEdit *>(w))
        m->setPlainText(t);
}

} // namespace

// With "Main" as the name, the control Edit1 is kept under "SAVE\Main\Edit1"; key() adds the last
// part.
TINISave::TINISave(const QString &regFileName) : m_filename("SAVE\\" + regFileName) {}

QString TINISave::key(const QString &section) const
{
    return m_filename + '\\' + section;
}

// Accepts 0, 1, true and false in any case and with blanks around them. Another text, such as
// "yes", gives the default, just as a missing entry does.
bool TINISave::Readbool(const QString &section, const QString &entry, bool def) const
{
    const auto v = platform::Registry::instance().value(key(section), entry);
    if (!v)
        return def;
    const QString t = v->asText(false).trimmed();
    if (t == "0" || t.compare("FALSE", Qt::CaseInsensitive) == 0)
        return false;
    if (t == "1" || t.compare("TRUE", Qt::CaseInsensitive) == 0)
        return true;
    return def;
}

// A text that is no number, or one too large for an int, gives the default rather than 0.
int TINISave::Readint(const QString &section, const QString &entry, int def) const
{
    const auto v = platform::Registry::instance().value(key(section), entry);
    if (!v)
        return def;
    bool ok = false;
    const int n = v->asText(false).trimmed().toInt(&ok);
    return ok ? n : def;
}

// The default stands in for a missing entry only; an entry that holds an empty text is returned as
// empty.
QString TINISave::Readstring(const QString &section, const QString &entry, const QString &def) const
{
    const auto v = platform::Registry::instance().value(key(section), entry);
    return v ? v->asText(false) : def;
}

// Flags and numbers are stored as text, in the forms Readbool and Readint parse.
void TINISave::Writebool(const QString &section, const QString &entry, bool value)
{
    platform::Registry::instance().setString(key(section), entry, value ? "1" : "0");
}

void TINISave::Writeint(const QString &section, const QString &entry, int value)
{
    platform::Registry::instance().setString(key(section), entry, QString::number(value));
}

void TINISave::Writestring(const QString &section, const QString &entry, const QString &value)
{
    platform::Registry::instance().setExpandString(key(section), entry, value);
}

// Lists the controls at every depth below the form that get a section of their own. The object
// name becomes the section name, so nameless controls are left out, and two controls with the same
// name would share one section, where the later one overwrites the earlier. Names starting with
// "qt_" belong to helper widgets that Qt creates itself.
QList<QWidget *> TINISave::components(QWidget *form)
{
    QList<QWidget *> out;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith("qt_") || qobject_cast<QMenu *>(w) || insideCompound(w, form))
            continue;
        // This holds whatever the mask is: the captions of grouped buttons are kept only under
        // SmItems, and the chosen button only when SmItemIndex is set too.
        if (qobject_cast<QRadioButton *>(w) && isRadioGroup(w->parentWidget()))
            continue; // kept by its radio group
        out << w;
    }
    return out;
}

void TINISave::Load(QWidget *form)
{
    if (!form)
        return;
    if (has(SmWindowPosition)) {
        const QString s = form->objectName();
        const QRect g = form->geometry();
        // Each missing entry falls back to the current geometry, so a first run leaves the window
        // where it is.
        form->setGeometry(Readint(s, "Left", g.x()), Readint(s, "Top", g.y()), Readint(s, "Width", g.width()),
                          Readint(s, "Height", g.height()));
    }
    for (QWidget *c : components(form))
        Loadcomponent(c);
}

void TINISave::Save(QWidget *form)
{
    if (!form)
        return;
    // The batch encloses the writes for the whole form; commit() is reached only when no control
    // threw on the way.
    platform::Registry::Batch batch(platform::Registry::instance());
    if (has(SmWindowPosition)) {
        const QString s = form->objectName();
        const QRect g = form->geometry();
        Writeint(s, "Left", g.x());
        Writeint(s, "Top", g.y());
        Writeint(s, "Height", g.height());
        Writeint(s, "Width", g.width());
    }
    for (QWidget *c : components(form))
        Savecomponent(c);
    batch.commit();
}

// Works in two stages. Under SmItems, controls with contents restore these first; list widgets,
// radio groups, trees and memos then return, so the single properties below do not apply to them.
// Combo boxes and all other controls go on to the second stage, where each mask bit handles one
// property.
void TINISave::Loadcomponent(QWidget *c)
{
    const QString s = c->objectName();
    if (has(SmItems)) {
        if (auto *list = qobject_cast<QListWidget *>(c)) {
            // isHidden() is the control's own flag. isVisible() would also be false while the
            // window itself is not shown, which is the case when a save runs on Hide.
            list->setVisible(Readbool(s, "Visible", !list->isHidden()));
            // The number of rows is not stored for a list widget: the form must have filled it
            // already, and only the state and caption of the existing rows are restored.
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *it = list->item(i);
                const QString n = QString::number(i);
                it->setCheckState(Readbool(s, "Checked " + n, it->checkState() == Qt::Checked) ? Qt::Checked
                                                                                             : Qt::Unchecked);
                const bool enabled = Readbool(s, "Enabled " + n, it->flags() & Qt::ItemIsEnabled);
                it->setFlags(enabled ? it->flags() | Qt::ItemIsEnabled : it->flags() & ~Qt::ItemIsEnabled);
                it->setText(Readstring(s, "Caption " + n, it->text()));
            }
            return;
        }
        if (isRadioGroup(c)) {
            const auto buttons = radios(c);
            for (int i = 0; i < buttons.size(); ++i)
                buttons[i]->setText(Readstring(s, "Caption " + QString::number(i), buttons[i]->text()));
            if (has(SmItemIndex)) {
                const int idx = Readint(s, "ItemIndex", -1);
                // The stored index is -1 when no button was checked; the form's own choice then
                // stays.
                if (idx >= 0 && idx < buttons.size())
                    buttons[idx]->setChecked(true);
            }
            return;
        }
        if (auto *combo = qobject_cast<QComboBox *>(c)) {
            const int count = Readint(s, "Count", -1);
            // "Count" holds the last index, not the number of items, so a stored -1 means an empty
            // list. Only this test tells that from a missing entry, which must leave the form's
            // items alone.
            const auto stored = platform::Registry::instance().valueExists(key(s), "Count");
            if (stored) {
                QStringList items;
                // Item numbers start at 1 here: three items are stored as Count 2 with "Items 1"
                // to "Items 3", and the loop runs up to 2 + 1.
                for (int i = 1; i <= count + 1; ++i)
                    items << Readstring(s, "Items " + QString::number(i), QString());
                combo->clear();
                combo->addItems(items);
                // Comes after the refill, which changes the current text. The index follows in the
                // second stage, when the items are there again.
                if (combo->isEditable())
                    combo->setEditText(Readstring(s, "Text", combo->currentText()));
            }
        } else if (auto *view = qobject_cast<QTreeWidget *>(c)) {
            view->setVisible(Readbool(s, "Visible", !view->isHidden()));
            view->clear();
            // "ColumnsCount" is the last column's index too. If three columns were stored (2) and
            // the tree now has four, min(4, 2 + 1) = 3 captions are read and the fourth keeps its
            // own.
            const int columns = std::min(view->columnCount(), Readint(s, "ColumnsCount", view->columnCount() - 1) + 1);
            QStringList headers;
            for (int i = 0; i < view->columnCount(); ++i)
                headers << (i < columns ? Readstring(s, "ColumnCaption " + QString::number(i),
                                                     view->headerItem()->text(i))
                                        : view->headerItem()->text(i));
            view->setHeaderLabels(headers);
            // The rows were cleared above, so a missing "Count" leaves the tree empty.
            const int count = Readint(s, "Count", -1);
            for (int i = 0; i <= count; ++i) {
                const QString n = QString::number(i);
                QStringList cells{Readstring(s, "Item " + n, QString())};
                // Column 0 is "Item n" and the others are "SubItem n j" with j one less than the
                // column. For three columns SubCount is 1, giving "SubItem 0 0" and "SubItem 0 1"
                // for the first row; for a single column it is -1 and the loop does not run.
                const int sub = Readint(s, "SubCount " + n, -1);
                for (int j = 0; j <= sub; ++j)
                    cells << Readstring(s, "SubItem " + n + " " + QString::number(j), QString());
                view->addTopLevelItem(new QTreeWidgetItem(cells));
            }
            return;
        } else if (isMemo(c)) {
            setMemoText(c, Readstring(s, "Text", memoText(c)));
            return;
        }
        // property() is invalid for a widget without such a property, so these entries exist only
        // for widgets that have it.
        if (c->property("Filter").isValid())
            c->setProperty("Filter", Readstring(s, "Filter", c->property("Filter").toString()));
        if (c->property("DefaultExt").isValid())
            c->setProperty("DefaultExt", Readstring(s, "DefaultExt", c->property("DefaultExt").toString()));
        bool hasPage = false;
        const int page = pageIndex(c, &hasPage);
        if (hasPage)
            setPageIndex(c, Readint(s, "ActivePageIndex", page));
    }
    QString text;
    bool on = false;
    int index = 0;
    if (has(SmHint))
        c->setToolTip(Readstring(s, "Hint", c->toolTip()));
    if (has(SmCaption) && caption(c, &text))
        setCaption(c, Readstring(s, "Caption", text));
    if (has(SmEnabled))
        c->setEnabled(Readbool(s, "Enabled", c->isEnabled()));
    if (has(SmVisible))
        c->setVisible(Readbool(s, "Visible", !c->isHidden()));
    if (has(SmChecked) && checked(c, &on))
        setChecked(c, Readbool(s, "Checked", on));
    // Text goes before the index: a valid index then selects its item, while -1 leaves a typed
    // text standing in an editable combo box.
    if (has(SmText) && textOf(c, &text))
        setTextOf(c, Readstring(s, "Text", text));
    if (has(SmItemIndex) && itemIndex(c, &index))
        setItemIndex(c, Readint(s, "ItemIndex", index));
}

// The mirror of Loadcomponent, with the same two stages and the same early returns. An entry
// renamed or counted differently here must change there as well, or stored values are no longer
// found.
void TINISave::Savecomponent(QWidget *c)
{
    const QString s = c->objectName();
    if (has(SmItems)) {
        if (auto *list = qobject_cast<QListWidget *>(c)) {
            Writebool(s, "Visible", !list->isHidden());
            for (int i = 0; i < list->count(); ++i) {
                const QListWidgetItem *it = list->item(i);
                const QString n = QString::number(i);
                Writebool(s, "Checked " + n, it->checkState() == Qt::Checked);
                Writebool(s, "Enabled " + n, it->flags() & Qt::ItemIsEnabled);
                Writestring(s, "Caption " + n, it->text());
            }
            return;
        }
        if (isRadioGroup(c)) {
            const auto buttons = radios(c);
            // Stays -1 when no button is checked.
            int checkedIndex = -1;
            for (int i = 0; i < buttons.size(); ++i) {
                Writestring(s, "Caption " + QString::number(i), buttons[i]->text());
                if (buttons[i]->isChecked())
                    checkedIndex = i;
            }
            if (has(SmItemIndex))
                Writeint(s, "ItemIndex", checkedIndex);
            return;
        }
        if (auto *combo = qobject_cast<QComboBox *>(c)) {
            Writeint(s, "Count", combo->count() - 1);
            for (int i = 0; i < combo->count(); ++i)
                Writestring(s, "Items " + QString::number(i + 1), combo->itemText(i));
            if (combo->isEditable())
                Writestring(s, "Text", combo->currentText());
        } else if (auto *view = qobject_cast<QTreeWidget *>(c)) {
            Writebool(s, "Visible", !view->isHidden());
            Writeint(s, "Count", view->topLevelItemCount() - 1);
            Writeint(s, "ColumnsCount", view->columnCount() - 1);
            for (int i = 0; i < view->columnCount(); ++i)
                Writestring(s, "ColumnCaption " + QString::number(i), view->headerItem()->text(i));
            // Only top-level rows are written; children of a row are not kept.
            for (int i = 0; i < view->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *it = view->topLevelItem(i);
                const QString n = QString::number(i);
                Writestring(s, "Item " + n, it->text(0));
                Writeint(s, "SubCount " + n, view->columnCount() - 2);
                for (int j = 1; j < view->columnCount(); ++j)
                    Writestring(s, "SubItem " + n + " " + QString::number(j - 1), it->text(j));
            }
            return;
        } else if (isMemo(c)) {
            Writestring(s, "Text", memoText(c));
            return;
        }
        if (c->property("Filter").isValid())
            Writestring(s, "Filter", c->property("Filter").toString());
        if (c->property("DefaultExt").isValid())
            Writestring(s, "DefaultExt", c->property("DefaultExt").toString());
        bool hasPage = false;
        const int page = pageIndex(c, &hasPage);
        if (hasPage)
            Writeint(s, "ActivePageIndex", page);
    }
    QString text;
    bool on = false;
    int index = 0;
    if (has(SmHint))
        Writestring(s, "Hint", c->toolTip());
    if (has(SmCaption) && caption(c, &text))
        Writestring(s, "Caption", text);
    if (has(SmEnabled))
        Writebool(s, "Enabled", c->isEnabled());
    if (has(SmVisible))
        Writebool(s, "Visible", !c->isHidden());
    if (has(SmChecked) && checked(c, &on))
        Writebool(s, "Checked", on);
    if (has(SmItemIndex) && itemIndex(c, &index))
        Writeint(s, "ItemIndex", index);
    if (has(SmText) && textOf(c, &text))
        Writestring(s, "Text", text);
}

// The owner is also the QObject parent, so the keeper is deleted together with the form it
// watches.
TDataKeeper::TDataKeeper(QWidget *owner, const QString &regPath, TSaveMask mask)
    : QObject(owner), m_mask(mask)
{
    m_ini.Setfilename(regPath);
    if (owner)
        owner->installEventFilter(this);
}

// Null when the parent is no widget; Load and Save return at once in that case.
QWidget *TDataKeeper::owner() const { return qobject_cast<QWidget *>(parent()); }

// IsBusy is set while values are applied, so changes that loading causes, and calls to save() from
// either callback, write nothing back half-way. m_loaded is set last and opens the way for the
// saves in eventFilter; an inactive keeper never gets there.
void TDataKeeper::load()
{
    if (!Active)
        return;
    IsBusy = true;
    if (OnBeforeLoad)
        OnBeforeLoad();
    m_ini.Setmask(m_mask);
    m_ini.Load(owner());
    if (OnAfterLoad)
        OnAfterLoad();
    IsBusy = false;
    m_loaded = true;
}

void TDataKeeper::save()
{
    if (!Active || IsBusy)
        return;
    m_ini.Setmask(m_mask);
    m_ini.Save(owner());
}

// Takes the key as given, without the path TINISave puts in front, and creates it again, so the
// key still exists afterwards.
void TDataKeeper::deletekey(const QString &key)
{
    auto &reg = platform::Registry::instance();
    reg.deleteKey(key);
    reg.createKey(key);
}

void TDataKeeper::extracttofile(const QString &)
{
    throw std::runtime_error("The system registry editor \"regedit.exe\" cannot be started");
}

void TDataKeeper::importfromfile(const QString &)
{
    throw std::runtime_error("The system registry editor \"regedit.exe\" cannot be started");
}

bool TDataKeeper::eventFilter(QObject *watched, QEvent *event)
{
    // The window's state is kept when controls come and go and when the window closes.
    // Before the first load a save would overwrite the stored state with the defaults.
    if (watched == parent() && m_loaded) {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved: {
            auto *child = static_cast<QChildEvent *>(event)->child();
            // Only named widgets have a section, so other children coming or going change nothing
            // worth a save. A widget that gets its name after being created under the form has
            // none yet at ChildAdded, and so causes no save then.
            if (child != this && child->isWidgetType() && !qobject_cast<QMenu *>(child) &&
                !child->objectName().isEmpty())
                save();
            break;
        }
        case QEvent::Hide:
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    // The event is only observed, never held back: the base class returns false and the form
    // handles it as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace app
