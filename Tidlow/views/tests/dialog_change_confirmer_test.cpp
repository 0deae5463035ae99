// The Pictures library's question before a change: the message box it shows, and what each button answers.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "DialogChangeConfirmer.h"
#include "support/ModelTestSupport.h"

using namespace tidlow;
using namespace tidlow::test;

namespace {

/// Asks the question and presses the button of `role` once the box shows; the answer, and the box's texts.
struct Asked {
    bool answer = false;
    QString text;
    QString informativeText;
    QString changeButton;
};

Asked ask(QMessageBox::ButtonRole press) {
    DialogChangeConfirmer confirmer;
    Asked asked;
    QCoro::Task<bool> task = confirmer.confirm(
        {"Remove 2 items from your Pictures library?", "Removed items go to the Trash, from where you can restore them.",
         "Remove"});
    QMessageBox* box = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible()) box = found;
        return box != nullptr;
    }));
    if (!box) return asked;
    asked.text = box->text();
    asked.informativeText = box->informativeText();
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) asked.changeButton = button->text();
        if (box->buttonRole(button) == press) button->click();
    }
    asked.answer = await(std::move(task));
    return asked;
}

TEST(DialogChangeConfirmer, NamesTheChangeAndAnswersWithTheButtonPressed) {
    const Asked confirmed = ask(QMessageBox::DestructiveRole);
    EXPECT_TRUE(confirmed.answer);
    EXPECT_EQ(confirmed.text, "Remove 2 items from your Pictures library?");
    EXPECT_EQ(confirmed.informativeText, "Removed items go to the Trash, from where you can restore them.");
    EXPECT_EQ(confirmed.changeButton, "Remove");
    EXPECT_FALSE(ask(QMessageBox::RejectRole).answer);
}

} // namespace
