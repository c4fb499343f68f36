#pragma once
// Saves and restores the state of a window's controls under a registry key, one section (sub-key)
// per control named after the control's object name.
//
// Control kinds: QListWidget = check-list box; QGroupBox holding QRadioButtons = radio group;
// QComboBox = combo box (not editable = drop-down list); QTreeWidget = list view;
// QPlainTextEdit/QTextEdit = memo; QLineEdit, QAbstractButton, QLabel, QGroupBox, QSpinBox;
// QTabWidget/QStackedWidget = page control ("ActivePageIndex"). Dynamic properties "Filter" and
// "DefaultExt" are kept for any control that has them.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace app {

enum TSaveMasks {
    SmWindowPosition,
    SmHint,
    SmCaption,
    SmEnabled,
    SmVisible,
    SmChecked,
    SmItemIndex,
    SmText,
    SmItems,
};
using TSaveMask = unsigned;
constexpr TSaveMask maskOf(std::initializer_list<TSaveMasks> members)
{
    TSaveMask m = 0;
    for (TSaveMasks s : members)
        m |= 1u << s;
    return m;
}
constexpr TSaveMask kIniSaveDefaultMask = 488;    // Enabled, Checked, ItemIndex, Text, Items
constexpr TSaveMask kDataKeeperDefaultMask = 510; // all but the window position

class TINISave
{
public:
    // Filename := "SAVE\" + regFileName.
    explicit TINISave(const QString &regFileName = {});

    void Setfilename(const QString &filename) { m_filename = filename; }
    QString Getfilename() const { return m_filename; }
    void Setmask(TSaveMask m) { m_mask = m; }
    TSaveMask Getmask() const { return m_mask; }

    void Load(QWidget *form);
    void Save(QWidget *form);
    void Loadcomponent(QWidget *comp);
    void Savecomponent(QWidget *comp);

    bool Readbool(const QString &section, const QString &entry, bool def) const;
    int Readint(const QString &section, const QString &entry, int def) const;
    QString Readstring(const QString &section, const QString &entry, const QString &def) const;
    void Writebool(const QString &section, const QString &entry, bool value);
    void Writeint(const QString &section, const QString &entry, int value);
    void Writestring(const QString &section, const QString &entry, const QString &value);

    // The controls of a window that the keeper handles, in creation order.
    static QList<QWidget *> components(QWidget *form);

private:
    bool has(TSaveMasks m) const { return m_mask & (1u << m); }
    QString key(const QString &section) const;

    QString m_filename;
    TSaveMask m_mask = kIniSaveDefaultMask;
};

class TDataKeeper : public QObject
{
    Q_OBJECT
public:
    // The owner window is the parent.
    explicit TDataKeeper(QWidget *owner, const QString &regPath = {}, TSaveMask mask = kDataKeeperDefaultMask);

    bool Active = true;
    bool IsBusy = false;
    std::function<void()> OnBeforeLoad, OnAfterLoad;

    QString RegPath() const { return m_ini.Getfilename(); }
    void setRegPath(const QString &path) { m_ini.Setfilename(path); }
    TSaveMask Mask() const { return m_mask; }
    void setMask(TSaveMask m) { m_mask = m; }

    void load();
    void save();
    // The key, from the root, is deleted with everything below it and created again empty.
    void deletekey(const QString &key);
    // Registry export and import through the system's registry editor, which this platform lacks.
    void extracttofile(const QString &diskfilename);
    void importfromfile(const QString &diskfilename);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *owner() const;
    TINISave m_ini;
    TSaveMask m_mask;
    bool m_loaded = false;
};

} // namespace app
