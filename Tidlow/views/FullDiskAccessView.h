#pragma once
#include "UnavailableContentView.h"

namespace tidlow {

class AppModel;

/// The prompt shown while the system keeps WhatsApp's media folder private: why access is needed, a button
/// that opens the desktop's settings (or says that none was found) and "Scan Again". Neither button is ever
/// disabled.
class FullDiskAccessView : public UnavailableContentView {
    Q_OBJECT

public:
    explicit FullDiskAccessView(AppModel& model, QWidget* parent = nullptr);

    QPushButton* openSettingsButton() const { return openSettings_; }
    QPushButton* scanAgainButton() const { return scanAgain_; }

private:
    void tellNoSettingsProgram();

    QPushButton* openSettings_;
    QPushButton* scanAgain_;
};

} // namespace tidlow
