// The host's dialogs: a message reaches the user (standard error), is kept
// for whoever asks, and the dialog answers without waiting for anyone.
#include <gtest/gtest.h>

#include "host/host_dialogs.h"
#include "tests/host/module_side.h"
#include "tests/support/text_arg.h"

using namespace hostdb_test;
using test_text::Arg;

TEST(HostDialogs, AMessageIsPrintedKeptAndAnsweredAtOnce) {
  ComPtr<HostDialogs> dialogs(NewObject<HostDialogs>());
  HostFixture host;
  host.Server().AddService(IQAVDialogs::IID, static_cast<IQAVDialogs*>(dialogs.get()));
  // The calls of the module's message function, in its order.
  ComPtr<IQAVDialog> dialog;
  ASSERT_EQ(host.Ask<IQAVDialogs>()->CreateDialog(dialog.put()), 0);
  dialog->Set_HelpContext(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dialog->ShowMessage(nullptr, Arg(u"Не могу зарегистрировать таблицу vorn_text в списке таблиц!"), 1, 0), 0);
  const String printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dialog->Get_Answer(), 1);
  EXPECT_NE(printed.find("Не могу зарегистрировать таблицу vorn_text"), String::npos) << printed;
  ASSERT_EQ(dialogs->Messages().size(), 1u);
  EXPECT_EQ(dialogs->Messages()[0].text, u"Не могу зарегистрировать таблицу vorn_text в списке таблиц!");
  EXPECT_EQ(dialogs->Messages()[0].kind, 1);
}

TEST(HostDialogs, ADialogWithButtonsAnswersWithItsDefault) {
  ComPtr<HostDialogs> dialogs(NewObject<HostDialogs>());
  dialogs->SetEcho(false);
  ComPtr<IQAVDialog> dialog;
  dialogs->CreateDialog(dialog.put());
  dialog->Set_Caption(Arg(u"Вопрос"));
  dialog->AddButton(Arg(u"Да"), 6);
  dialog->AddButton(Arg(u"Нет"), 7);
  EXPECT_EQ(dialog->Set_DefaultButton(2), E_INVALIDARG);
  EXPECT_EQ(dialog->Set_DefaultButton(1), S_OK);
  EXPECT_EQ(dialog->ShowMessage(nullptr, Arg(u"Удалить?"), 3, 0), 0);
  EXPECT_EQ(dialog->Get_Answer(), 7);
  EXPECT_FALSE(dialog->Get_CheckBoxChecked());
  dialog->ClearButtons();
  dialog->ShowMessage(nullptr, Arg(u"Готово"), 1, 0);
  EXPECT_EQ(dialog->Get_Answer(), 1);
  ASSERT_EQ(dialogs->Messages().size(), 2u);
  EXPECT_EQ(dialogs->Messages()[0].caption, u"Вопрос");
  EXPECT_EQ(dialogs->Messages()[0].answer, 7);
  EXPECT_EQ(dialogs->Messages()[1].text, u"Готово");
}
