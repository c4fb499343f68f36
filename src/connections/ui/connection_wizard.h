#pragma once
// The "Connection Wizard": creates a profile from a few answers, one step at a time.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

namespace connections
{

class TConnectionWizard : public QDialog
{
    Q_OBJECT
public:
    enum Type { InstalledProviders = 0, CustomString = 1, OdbcSources = 2 };
    enum Step { TypeStep = 0, ProviderStep, DataSourceStep, AuthenticationStep, NameStep, SchemaStep };

    explicit TConnectionWizard(QWidget *parent = nullptr);

    // Shows the kept wizard modally; true when it created a profile.
    static bool run(QWidget *parent);
    static TConnectionWizard &shared();

    // Driving the wizard without exec(): prepareShow() is what showing it does.
    void prepareShow();
    Step step() const;
    Type type() const;
    void setType(Type t);
    // "Next >" (saves on the last step) and "< Back"; these throw, the buttons report.
    void next();
    void back();
    void finish();
    // Fills the table from the providers or the ODBC sources, with the filter text.
    void updateList();
    // "Load from file": the file's text becomes the string, its name the data source.
    void loadConnectionStringFile(const QString &fileName);
    bool created() const { return m_created; }

    QLabel *header() const { return m_header; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *nextButton() const { return m_next; }
    QTableWidget *table() const { return m_table; }
    QComboBox *filterBox() const { return m_filter; }
    QPlainTextEdit *connectionStringEdit() const { return m_string; }
    QLineEdit *dataSourceEdit() const { return m_dataSource; }
    QLineEdit *userEdit() const { return m_user; }
    QLineEdit *passwordEdit() const { return m_password; }
    QRadioButton *windowsAuthentication() const { return m_windowsAuth; }
    QRadioButton *databaseAuthentication() const { return m_databaseAuth; }
    QLineEdit *nameEdit() const { return m_name; }
    QListWidget *schemaList() const { return m_schemas; }

public slots:
    void NextClick();
    void BackClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    QWidget *buildTypePage();
    QWidget *buildProviderPage();
    QWidget *buildDataSourcePage();
    QWidget *buildAuthenticationPage();
    QWidget *buildNamePage();
    QWidget *buildSchemaPage();
    void goTo(Step s);

    bool m_created = false;
    QLabel *m_header = nullptr;
    QStackedWidget *m_steps = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QRadioButton *m_types[3] = {};
    QWidget *m_tablePanel = nullptr;
    QWidget *m_stringPanel = nullptr;
    QTableWidget *m_table = nullptr;
    QComboBox *m_filter = nullptr;
    QPlainTextEdit *m_string = nullptr;
    QLineEdit *m_dataSource = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QRadioButton *m_windowsAuth = nullptr;
    QRadioButton *m_databaseAuth = nullptr;
    QLineEdit *m_name = nullptr;
    QListWidget *m_schemas = nullptr;
};

} // namespace connections
