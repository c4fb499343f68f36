#pragma once
// "Connect as ..": asks for another user name and password for the active document's connection.

#include <QDialog>

class QLineEdit;

namespace connections
{

class TConnectAs : public QDialog
{
    Q_OBJECT
public:
    explicit TConnectAs(QWidget *parent = nullptr);

    // Shows the kept dialog with `user` and `password` filled in; on OK they receive the answers.
    static bool ask(QWidget *parent, QString &user, QString &password);
    static TConnectAs &shared();

    void prefill(const QString &user, const QString &password);
    QString user() const;
    QString password() const;
    QLineEdit *userEdit() const { return m_user; }
    QLineEdit *passwordEdit() const { return m_password; }

private:
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
};

} // namespace connections
