// The rank of a mail result line in the journal: what loses recipients is an
// error, what waits for another try a warning.
#include <gtest/gtest.h>

#include <string>

#include "mail/MailReport.h"

namespace nuv2xls::test {
namespace {

TEST(MailResultKind, RecipientsLostAreErrorsWaitingOnesWarnings) {
  const struct {
    std::string line;
    // Not every Warning means a retry: credentials sent unencrypted rank as one too, and a missing
    // mail server setting is only a Note.
    TMailLineKind kind;
  } cases[] = {
      {" Отчет отправлен на почту ivanov@example.ru", TMailLineKind::Note},
      {"Не указан сервер почты", TMailLineKind::Note},
      {"ESmtpSendError ошибка с сообщением : message refused after the data: 554 5.7.1 Rejected (permanent)",
       TMailLineKind::Error},
      {"ESmtpConnectError ошибка с сообщением : no connection [в очереди: попытка 1, следующая не раньше "
       "05.03.2024 10:01:10]",
       TMailLineKind::Warning},
      {" Отчет отправлен на почту a@example.ru; не принят сервером: b@example.ru: 550 5.1.1 No such user (permanent)",
       TMailLineKind::Error},
      {" Отчет отправлен на почту a@example.ru; не принят сервером: b@example.ru: 450 4.2.1 Mailbox busy "
       "(temporary) [в очереди для b@example.ru: попытка 1, следующая не раньше 05.03.2024 10:01:10]",
       TMailLineKind::Warning},
      {" Отчет отправлен на почту a@example.ru; не распознан адрес: \"нет\"", TMailLineKind::Error},
      {"Ini-файл не прочитан: /srv/nuv2xls.ini (No such file or directory)", TMailLineKind::Error},
      {" Отчет отправлен на почту a@example.ru; внимание: логин и пароль переданы без шифрования",
       TMailLineKind::Warning},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed line shows which row failed.
  for (const auto& c : cases) EXPECT_EQ(MailResultKind(c.line), c.kind) << c.line;
}

}  // namespace
}  // namespace nuv2xls::test
