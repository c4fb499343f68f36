#pragma once
// The pane that shows what a version-control command prints, as it prints it, and how it ended.

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace vcs {

class VcsRunner;

class TVcsOutput : public QWidget
{
    Q_OBJECT
public:
    explicit TVcsOutput(QWidget *parent = nullptr);
    // Shows everything `runner` reports (several runners may report here).
    void follow(VcsRunner *runner);
    QString text() const;
    void append(const QString &text);
    QPlainTextEdit *view() const { return m_text; }

    static constexpr const char *kExitText = "Exit status: %1";
    static constexpr const char *kStoppedText = "Stopped.";
    static constexpr const char *kCrashedText = "The client ended abnormally.";

private:
    void write(const QString &text, bool fromErrors);

    QPlainTextEdit *m_text;
    QPushButton *m_stop;
};

} // namespace vcs
