#include "PreviewWindow.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "MediaKind.h"
#include "Style.h"
#include "ViewText.h"
#include "model/AppModel.h"

namespace tidlow {

PreviewWindow::PreviewWindow(AppModel& model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model) {
    auto* column = new QVBoxLayout(this);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(320, 240);
    name_ = new QLabel(this);
    name_->setAlignment(Qt::AlignCenter);
    style::applyTextColour(name_, style::colour(style::Colour::secondary, this));
    column->addWidget(picture_, 1);
    column->addWidget(name_);
    resize(720, 560);
}

void PreviewWindow::showFile(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    const QString name = QString::fromStdString(file.filename().string());
    setWindowTitle(name);
    name_->setText(name);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize bounds(900, 700);
    if (reader.canRead()) {
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > bounds.width() || size.height() > bounds.height()))
            reader.setScaledSize(size.scaled(bounds, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull()) {
            picture_->setPixmap(QPixmap::fromImage(image));
            return;
        }
    }
    const MediaKind kind = mediaKindFromPathExtension(file.extension().string().substr(file.has_extension() ? 1 : 0));
    const char* symbol = kind == MediaKind::video ? "film" : kind == MediaKind::audio ? "waveform" : "doc";
    picture_->setPixmap(style::symbol(QString::fromLatin1(symbol)).pixmap(128, 128));
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    model_.setPreviewURL(std::nullopt);
    QWidget::closeEvent(event);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tidlow
