#pragma once
// Every failure of the database layer is a db::Error; its text is what the user may see, so it
// never carries a password (see maskPassword).

#include <QString>
#include <stdexcept>

namespace db {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    QString message() const { return m_message; }

private:
    QString m_message;
};

// The text of any failure: a db::Error's own message, else what() (a cause from another library).
inline QString messageOf(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace db
