/*
 * Builds the access prompt on UnavailableContentView: a symbol, a title, an explanation and two
 * buttons wired to AppModel. "Open Settings" asks the model to open the desktop's settings and,
 * only when that call returns false, shows a notice. "Scan Again" asks the model to scan. Both
 * lambdas hold the model by reference, so it must outlive this view.
 */
#include "FullDiskAccessView.h"

#include <QMessageBox>
#include <QPushButton>

#include "model/AppModel.h"

namespace tidlow {

FullDiskAccessView::FullDiskAccessView(AppModel& model, QWidget* parent)
    : UnavailableContentView(QStringLiteral("lock.shield"), tr("Allow Access"),
                             tr("Your system keeps WhatsApp's media folder private. To clean it, give your user "
                                "account read access to that folder (for a sandboxed install, allow Tidlow access "
                                "to your home folder in its permissions), then come back and scan again.\n\n"
                                "Tidlow only reads WhatsApp's media folder, and nothing leaves this computer."),
                             parent) {
    openSettings_ = addAction(tr("Open Settings"), true);
    scanAgain_ = addAction(tr("Scan Again"));
    // Connecting with `this` as context ends the connection when the view is destroyed; the model
    // itself is not guarded.
    connect(openSettings_, &QPushButton::clicked, this, [this, &model] {
        if (!model.openFullDiskAccessSettings()) tellNoSettingsProgram();
    });
    connect(scanAgain_, &QPushButton::clicked, this, [&model] { model.scan(); });
}

// The box is parented to the top-level window and deleted on close, and open() returns at once. So
// each failed attempt makes a fresh box that blocks only this window. Plain text keeps the
// translated strings from being read as rich text.
void FullDiskAccessView::tellNoSettingsProgram() {
    auto* box = new QMessageBox(QMessageBox::Information, QString(), tr("No settings program found"),
                                QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("noSettingsProgram"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(tr("Open your system's settings yourself and give your user account read access to "
                               "WhatsApp's media folder, then come back and scan again."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace tidlow
