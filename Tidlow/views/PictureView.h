#pragma once
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tidlow {

/// One picture, as large as fits the view without being enlarged beyond its pixels, centred, its aspect kept.
class PictureView : public QWidget {
    Q_OBJECT

public:
    explicit PictureView(QWidget* parent = nullptr);
    void setImage(QImage image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
    QPixmap scaled_;  ///< the picture at the view's size, made once per size rather than at every paint
};

} // namespace tidlow
