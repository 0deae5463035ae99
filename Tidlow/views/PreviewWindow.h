#pragma once
#include <filesystem>

#include <QWidget>

class QLabel;

namespace tidlow {

class AppModel;

/// The preview of one file, shown while the model's `previewURL` is present: the picture of an image file,
/// else the symbol of its kind, with the file's name as the window title. Closing it sets `previewURL` back
/// to absent.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    explicit PreviewWindow(AppModel& model, QWidget* parent = nullptr);

    void showFile(const std::filesystem::path& file);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppModel& model_;
    QLabel* picture_;
    QLabel* name_;
};

} // namespace tidlow
