#pragma once
// The document area: tabs with a painted close box, and the new-document tab that always stands last.

#include <QTabBar>
#include <QTabWidget>

namespace app {

class TDocumentForm;

class DocTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit DocTabBar(QWidget *parent = nullptr);
    // The close box of tab i, in tab-bar coordinates (empty for the new-document tab).
    QRect closeBoxRect(int index) const;
    bool isNewDocTab(int index) const;

signals:
    void closeBoxPressed(int index);
    void newDocTabPressed();

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
};

class PageBin : public QTabWidget
{
    Q_OBJECT
public:
    static constexpr int kImageSQL = 43;
    static constexpr int kImageTable = 65;
    static constexpr int kImageDesc = 97;
    static constexpr int kImageNew = 153;

    explicit PageBin(QWidget *parent = nullptr);

    DocTabBar *docTabBar() const { return m_bar; }
    TDocumentForm *document(int index) const;
    TDocumentForm *activeDocument() const { return document(currentIndex()); }
    int newDocTabIndex() const;
    int imageOf(int index) const;
    void setImage(int index, int image);
    static QIcon imageIcon(int image);

    // Suspends the tab-change notification while a close command runs.
    bool notificationsSuspended() const { return m_suspended > 0; }
    class Suspend
    {
    public:
        explicit Suspend(PageBin *p) : m_p(p) { ++m_p->m_suspended; }
        ~Suspend() { --m_p->m_suspended; }

    private:
        PageBin *m_p;
    };

signals:
    void countChanged();

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    DocTabBar *m_bar;
    int m_suspended = 0;
};

} // namespace app
