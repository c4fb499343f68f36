/*
 * Draws a tab strip with a close box on each tab except an empty new-document tab, and turns left
 * presses into signals. The bar asks its parent bin for a page's image number, which the bin keeps
 * as a property on the page widget itself. Layout, painting and press handling all depend on the
 * same new-document test, so a change of image or caption changes all three. The bar does not
 * remove a tab itself; it only emits the request.
 */
#include "app/ui/page_bin.h"

#include "app/ui/document_form.h"
#include "app/ui/icons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>

namespace app {

namespace {
const char *kImageProperty = "dabrionImage";
}

DocTabBar::DocTabBar(QWidget *parent) : QTabBar(parent)
{
    setMovable(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
}

// The image alone is not enough: once the tab has a caption it counts as an ordinary document and
// gets a close box.
bool DocTabBar::isNewDocTab(int index) const
{
    auto *bin = qobject_cast<PageBin *>(parentWidget());
    return bin && index >= 0 && bin->imageOf(index) == PageBin::kImageNew && tabText(index).isEmpty();
}

QRect DocTabBar::closeBoxRect(int index) const
{
    if (index < 0 || index >= count() || isNewDocTab(index))
        return {};
    const QRect r = tabRect(index);
    // With r.right() at 99 and a side of 10, the box covers x 87 to 96.
    const int side = fontMetrics().boundingRect(QLatin1Char('0')).height();
    // Right edge 2 px inside the tab's right edge, top 3 px below the tab's top.
    return QRect(r.right() - 2 - side, r.top() + 3, side, side);
}

QSize DocTabBar::tabSizeHint(int index) const
{
    QSize s = QTabBar::tabSizeHint(index);
    // Reserves room for the close box; a font height of 16 widens the tab by 20.
    if (!isNewDocTab(index))
        s.rwidth() += fontMetrics().height() + 4;
    return s;
}

void DocTabBar::paintEvent(QPaintEvent *e)
{
    QTabBar::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < count(); ++i) {
        const QRect box = closeBoxRect(i);
        if (box.isEmpty())
            continue;
        p.setPen(palette().color(QPalette::WindowText));
        // A one-pixel outline is drawn one pixel past the rectangle's width and height, hence the
        // shrink.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        const QRect x = box.adjusted(3, 3, -4, -4);
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
        if (i == currentIndex()) {
            p.setPen(palette().color(QPalette::Highlight));
            p.drawRect(tabRect(i).adjusted(1, 1, -2, -1));
        }
    }
}

void DocTabBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QTabBar::mousePressEvent(e);
        return;
    }
    const int index = tabAt(e->position().toPoint());
    if (index >= 0 && closeBoxRect(index).contains(e->position().toPoint())) {
        // Returns before the base class sees the press, so closing a background tab does not
        // select it first.
        emit closeBoxPressed(index);
        return;
    }
    QTabBar::mousePressEvent(e);
    // Checked after the base class has handled the press, so a tab that did not become current,
    // such as a disabled one, emits nothing.
    if (index >= 0 && isNewDocTab(index) && currentIndex() == index)
        emit newDocTabPressed();
}

PageBin::PageBin(QWidget *parent) : QTabWidget(parent), m_bar(new DocTabBar(this))
{
    setTabBar(m_bar);
    setDocumentMode(true);
    setObjectName("PageBin");
}

TDocumentForm *PageBin::document(int index) const
{
    return qobject_cast<TDocumentForm *>(widget(index));
}

int PageBin::newDocTabIndex() const
{
    for (int i = 0; i < count(); ++i)
        if (m_bar->isNewDocTab(i))
            return i;
    return -1;
}

// Gives -1 when there is no such page, but 0 for a page whose image was never set.
int PageBin::imageOf(int index) const
{
    QWidget *w = widget(index);
    return w ? w->property(kImageProperty).toInt() : -1;
}

void PageBin::setImage(int index, int image)
{
    if (QWidget *w = widget(index)) {
        w->setProperty(kImageProperty, image);
        setTabIcon(index, imageIcon(image));
    }
}

QIcon PageBin::imageIcon(int image)
{
    switch (image) {
    case kImageSQL:
        return app::standardIcon(QStyle::SP_FileIcon);
    case kImageTable:
        return app::standardIcon(QStyle::SP_FileDialogDetailedView);
    case kImageDesc:
        return app::standardIcon(QStyle::SP_FileDialogInfoView);
    case kImageNew:
        return app::standardIcon(QStyle::SP_FileDialogNewFolder);
    default:
        return {};
    }
}

void PageBin::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    // setImage needs the page to be in the bin, so a page added for the first time has no image
    // yet when this signal goes out.
    emit countChanged();
}

void PageBin::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    emit countChanged();
}

} // namespace app
