#pragma once
// A caption bar painted with a two-colour gradient: the status line and several window headers.

#include <QColor>
#include <QWidget>

namespace app {

class TGradient : public QWidget
{
    Q_OBJECT
public:
    enum FillDirection { fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft };

    explicit TGradient(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &c);
    QColor ColorFirst = Qt::white;
    QColor ColorSecond = Qt::red;
    FillDirection Direction = fdLeftToRight;
    double FontAngle = 0;
    int TextIdientX() const { return m_x; }
    void setTextIdientX(int x);
    int TextIdientY() const { return m_y; }
    void setTextIdientY(int y);
    bool verticalcentred() const { return m_vcentred; }
    void setVerticalcentred(bool on);

    // The band colours the background is painted with, for a given extent in pixels.
    static QList<QColor> bands(const QColor &from, const QColor &to, int extent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_caption;
    int m_x = 0;
    int m_y = 0;
    bool m_vcentred = false;
};

} // namespace app
