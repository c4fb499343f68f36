/*
 * Paints a square in the current colour; a left click opens the colour dialog, and afterDialog
 * takes over its result.
 */
#include "app/ui/color_selector.h"

#include "platform/reg_ops.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

namespace app {

TColorSelector::TColorSelector(QWidget *parent) : QWidget(parent)
{
    resize(20, 20);
}

// Red sits in the low byte: 0xFF0000 is pure blue, (0, 0, 255).
QColor TColorSelector::toQColor(int bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int TColorSelector::fromQColor(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

void TColorSelector::setSelectedColor(int c)
{
    m_color = c;
    update();
}

void TColorSelector::LoadColor()
{
    if (Save == SmRegistry)
        setSelectedColor(int(platform::RegReadInt(RegistryName, m_color, RegistryPath)));
}

// A cancelled dialog also stores and notifies, with the colour unchanged.
void TColorSelector::afterDialog(bool accepted, int chosen)
{
    if (accepted)
        setSelectedColor(chosen);
    if (Save == SmRegistry)
        platform::RegWriteInt(RegistryName, m_color, RegistryPath);
    if (OnAfterSelectColor)
        OnAfterSelectColor(this);
}

void TColorSelector::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), toQColor(m_color));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorSelector::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QColor c = QColorDialog::getColor(toQColor(m_color), this);
    // Cancelling returns an invalid colour; its converted value is passed on but ignored, as
    // accepted is false.
    afterDialog(c.isValid(), fromQColor(c));
}

} // namespace app
