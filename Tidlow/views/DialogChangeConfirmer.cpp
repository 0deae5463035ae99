#include "DialogChangeConfirmer.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tidlow {

QCoro::Task<bool> DialogChangeConfirmer::confirm(ChangeQuestion question) {
    // Modal to the window the user works in; never to another message box, which goes away (and would take
    // this one with it) once it is answered.
    QWidget* parent = QApplication::activeWindow();
    if (parent && (!parent->isVisible() || qobject_cast<QMessageBox*>(parent))) parent = nullptr;
    QPointer<QMessageBox> dialog = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(question.title),
                                                   QMessageBox::NoButton, parent);
    dialog->setObjectName(QStringLiteral("libraryChangeDialog"));
    dialog->setInformativeText(QString::fromStdString(question.detail));
    QPushButton* change = dialog->addButton(QString::fromStdString(question.confirmButton), QMessageBox::DestructiveRole);
    QPushButton* cancel = dialog->addButton(QMessageBox::Cancel);
    dialog->setDefaultButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    co_await qCoro(dialog.data(), &QMessageBox::finished);
    if (!dialog) co_return false;
    const bool confirmed = dialog->clickedButton() == change;
    dialog->deleteLater();
    co_return confirmed;
}

} // namespace tidlow
