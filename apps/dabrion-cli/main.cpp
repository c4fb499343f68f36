// dabrion-cli: runs an SQL script through the editor's runner and prints one line per statement.
//   dabrion-cli --connection NAME | --connection-string CS [--delimiter D] [--rows] FILE

#include "connections/profile_store.h"
#include "db/query.h"
#include "editor/script_runner.h"
#include "platform/folders.h"
#include "schemas/tree_schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

// Streams rows as they are fetched, so a result of any size runs in little memory.
class Printer : public editor::RunObserver
{
public:
    explicit Printer(bool rows) : m_rows(rows) {}
    void queryOpened(const std::shared_ptr<editor::ResultSet> &r) override
    {
        if (m_rows)
            std::printf("%s\n", qPrintable(r->columns.join('\t')));
        m_count = 0;
        for (;;) {
            m_count += r->rows.size();
            if (m_rows)
                for (const QVariantList &row : std::as_const(r->rows)) {
                    QStringList cells;
                    for (const QVariant &v : row)
                        cells << db::Query::plainText(v).replace('\t', ' ').replace('\n', ' ');
                    std::fputs(qPrintable(cells.join('\t')), stdout);
                    std::fputc('\n', stdout);
                }
            r->rows.clear();
            if (r->atEnd)
                break;
            r->fetch(5000);
        }
    }
    void statementFinished(const editor::HistoryEntry &e) override
    {
        ++m_number;
        const qint64 rows = m_count >= 0 ? m_count : e.rows;
        m_count = -1;
        std::printf("%d\t%s\t%lld\t%s\n", m_number, qPrintable(e.kind), static_cast<long long>(rows),
                    qPrintable(e.result.simplified()));
        if (e.failed)
            m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    bool m_rows;
    int m_number = 0;
    qint64 m_count = -1;
    bool m_failed = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Dabrion");
    QCommandLineParser p;
    p.setApplicationDescription("Runs an SQL script as the Dabrion SQL editor does.");
    p.addHelpOption();
    p.addOption({"connection", "A connection profile of Dabrion.", "name"});
    p.addOption({"connection-string", "A connection string (Provider=…;Data Source=…;).", "cs"});
    p.addOption({"delimiter", "The statement delimiter (default: the profile's tree schema's, else \";\").", "d"});
    p.addOption({"rows", "Print the rows of every query as tab-separated text."});
    p.addPositionalArgument("file", "The script to run.");
    p.process(app);
    const QStringList files = p.positionalArguments();
    if (files.size() != 1 || (p.isSet("connection") == p.isSet("connection-string"))) {
        std::fprintf(stderr, "usage: dabrion-cli --connection NAME | --connection-string CS [--delimiter D] "
                             "[--rows] FILE\n");
        return 2;
    }
    if (!QFileInfo(files[0]).isFile()) {
        std::fprintf(stderr, "dabrion-cli: cannot read %s\n", qPrintable(files[0]));
        return 2;
    }

    QString cs = p.value("connection-string");
    QString delimiter = ";";
    QString profile;
    if (p.isSet("connection")) {
        profile = p.value("connection");
        if (!connections::ProfileExists(connections::profileKey(profile))) {
            std::fprintf(stderr, "dabrion-cli: no connection named \"%s\"\n", qPrintable(profile));
            return 2;
        }
        const connections::TConnectInfo info = connections::ReadProfileByName(profile);
        cs = connections::ConnectionStringOf(info);
        schemas::TreeSchema schema;
        if (schemas::readSchema(info.schema, schema) && !schema.delimiter.trimmed().isEmpty())
            delimiter = schema.delimiter.trimmed();
    }
    if (p.isSet("delimiter"))
        delimiter = p.value("delimiter");

    db::Connection connection;
    try {
        connection.open(cs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    editor::ScriptRunner runner(connection);
    runner.profile = profile;
    runner.delimiter = delimiter;
    runner.dialect = editor::ScriptRunner::dialectOf(connection);
    Printer printer(p.isSet("rows"));
    runner.RunSQL(platform::readTextFile(files[0]), printer);
    return printer.failed() ? 1 : 0;
}
