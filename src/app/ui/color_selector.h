#pragma once
// A colour swatch; a click picks a colour, optionally kept in the registry.

#include <QWidget>
#include <functional>

namespace app {

class TColorSelector : public QWidget
{
    Q_OBJECT
public:
    enum SaveMethod { SmNone, SmRegistry };

    explicit TColorSelector(QWidget *parent = nullptr);

    // Colours as 0x00BBGGRR integers.
    int SelectedColor() const { return m_color; }
    void setSelectedColor(int c);
    SaveMethod Save = SmNone;
    QString RegistryPath = QStringLiteral("Software\\Fennic\\Colors");
    QString RegistryName = QStringLiteral("Colors");
    std::function<void(TColorSelector *)> OnAfterSelectColor;

    void LoadColor();
    // What a click does after the dialog: keep the choice (when confirmed), store, notify.
    void afterDialog(bool accepted, int chosen);

    static QColor toQColor(int bgr);
    static int fromQColor(const QColor &c);

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    int m_color = 0xFF0000;
};

} // namespace app
