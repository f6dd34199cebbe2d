// The challenge mechanisms against the examples of their RFCs, and server
// messages that do not fit.
#include "mail/SmtpAuth.h"

#include <gtest/gtest.h>

#include "mail/MailErrors.h"

namespace nuv2xls {
namespace {

TEST(SmtpAuth, CramMd5GivesTheResponseOfRfc2195) {
  EXPECT_EQ(CramMd5Response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
            "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(SmtpAuth, ScramSha256GivesTheExchangeOfRfc7677) {
  TScramSha256 scram("user", "pencil", "rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(scram.ClientFirst(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(
      scram.ClientFinal("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096"),
      "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  EXPECT_TRUE(scram.ServerFinalIsValid("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
  EXPECT_FALSE(scram.ServerFinalIsValid("v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
  EXPECT_FALSE(scram.ServerFinalIsValid("e=invalid-proof"));
  EXPECT_FALSE(scram.ServerFinalIsValid("v=not base64"));
}

TEST(SmtpAuth, ScramNamesAreEscaped) {
  EXPECT_EQ(TScramSha256("a=b,c", "p", "nonce").ClientFirst(), "n,,n=a=3Db=2Cc,r=nonce");
}

// A hostile or broken server's first message fails the login, bounded.
TEST(SmtpAuth, ScramRefusesServerMessagesThatDoNotFit) {
  for (const char* serverFirst : {
           "",
           "r=abcdef,s=W22ZaJ0SNY7soEsUEjb6gQ==",            // no iteration count
           "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",              // no nonce
           "r=abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",        // the client's nonce alone
           "r=zzzzzzzz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",   // not ours continued
           "r=abcdef,s=***,i=4096",                          // salt not base64
           "r=abcdef,s=,i=4096",                             // empty salt
           "r=abcdef,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0",        // no iteration
           "r=abcdef,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1000001",  // would hold the task
           "r=abcdef,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=99999999999999999999", "r=abcdef,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=-1",
           "m=ext,r=abcdef,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",  // a mandatory extension
       }) {
    TScramSha256 scram("user", "pencil", "abc");
    EXPECT_THROW(scram.ClientFinal(serverFirst), ESmtpLoginError) << serverFirst;
    EXPECT_FALSE(scram.ServerFinalIsValid("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=")) << serverFirst;
  }
}

TEST(SmtpAuth, Base64DecodesOnlyWholeBase64) {
  EXPECT_EQ(Base64Decode("cGVuY2ls"), "pencil");
  EXPECT_EQ(Base64Decode("cGVuY2lsMQ=="), "pencil1");
  EXPECT_EQ(Base64Decode("cGVuY2lsMTI="), "pencil12");
  EXPECT_EQ(Base64Decode(""), "");
  for (const char* bad : {"cGVuY2l", "cGVu Y2ls", "cG=uY2ls", "cGVuY2l=MQ==", "====", "cGVuY2lsMQ=a"})
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  EXPECT_EQ(Base64Encode("pencil12"), "cGVuY2lsMTI=");
}

}  // namespace
}  // namespace nuv2xls
