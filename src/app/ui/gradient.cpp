/*
 * Draws a two-colour gradient as a row of solid bands with a caption over it, all in an off-screen
 * pixmap that is then copied to the widget in one go. The setters repaint at once; the colours,
 * direction and angle are plain public fields, so a change to them shows only at the next paint.
 */
#include "app/ui/gradient.h"

#include <QPainter>
#include <QPixmap>

namespace app {

TGradient::TGradient(QWidget *parent) : QWidget(parent) {}

void TGradient::setCaption(const QString &c)
{
    m_caption = c;
    repaint();
}

void TGradient::setTextIdientX(int x)
{
    m_x = x;
    repaint();
}

void TGradient::setTextIdientY(int y)
{
    m_y = y;
    repaint();
}

void TGradient::setVerticalcentred(bool on)
{
    m_vcentred = on;
    repaint();
}

QSize TGradient::sizeHint() const
{
    return {200, fontMetrics().height() + 6};
}

QList<QColor> TGradient::bands(const QColor &from, const QColor &to, int extent)
{
    // At least 2, or the division by n - 1 below would be by zero. A channel going from 0 to 255
    // over 3 pixels gives 0, 128 and 255.
    const int n = std::max(2, std::min(255, extent));
    QList<QColor> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        out << QColor(int(from.red() + (to.red() - from.red()) * t + 0.5),
                      int(from.green() + (to.green() - from.green()) * t + 0.5),
                      int(from.blue() + (to.blue() - from.blue()) * t + 0.5));
    }
    return out;
}

void TGradient::paintEvent(QPaintEvent *)
{
    QPixmap buffer(size() * devicePixelRatioF());
    buffer.setDevicePixelRatio(devicePixelRatioF());
    QPainter p(&buffer);
    const bool horizontal = Direction == fdLeftToRight || Direction == fdRightToLeft;
    const int extent = horizontal ? width() : height();
    const bool reversed = Direction == fdBottomToTop || Direction == fdRightToLeft;
    const QList<QColor> colours = bands(reversed ? ColorSecond : ColorFirst,
                                        reversed ? ColorFirst : ColorSecond, extent);
    // A width of 600 gives 255 bands of 2 pixels, which cover 510; the last 90 are filled after
    // the loop.
    const int band = std::max(1, extent / int(colours.size()));
    int pos = 0;
    for (const QColor &c : colours) {
        const QRect r = horizontal ? QRect(pos, 0, band, height()) : QRect(0, pos, width(), band);
        p.fillRect(r, c);
        pos += band;
    }
    if (pos < extent) // the leftover strip takes the end colour
        p.fillRect(horizontal ? QRect(pos, 0, extent - pos, height()) : QRect(0, pos, width(), extent - pos),
                   colours.last());

    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    const int y = m_vcentred ? (height() - fm.boundingRect(QLatin1Char('T')).height()) / 2 : m_y;
    // Rotating after the shift turns the text about its own top left corner. QPainter turns
    // clockwise, so the minus makes a positive FontAngle counter-clockwise.
    p.translate(m_x, y);
    p.rotate(-FontAngle);
    p.drawText(0, fm.ascent(), m_caption);
    p.end();

    QPainter screen(this);
    screen.drawPixmap(0, 0, buffer);
}

} // namespace app
