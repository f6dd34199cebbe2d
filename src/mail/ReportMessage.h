// Puts a report mail together as MIME (GMime): the sender, the recipient
// list, the subject, a UTC date, the body as text/plain in windows-1251 and
// the report attached under its file name.
#pragma once
#include <string>
#include <vector>

namespace nuv2xls {

// Texts are UTF-8, as read from the settings file.
struct TReportMail {
  std::string Addresses;  // "Name <a@b>, c@d, ..."
  std::string FromAddress;
  std::string FromName;
  std::string BodyText;
  std::string Subject;
  std::string ReportPath;  // empty: a text message without attachment
};

struct TComposedMail {
  std::string Data;                            // the whole message, CR LF line ends
  std::string EnvelopeFrom;                    // "<a@b>" or "<>"
  std::vector<std::string> EnvelopeTo;         // "<a@b>" for every address of the list
  std::vector<std::string> UnparsedAddresses;  // pieces of the list that are no address
};

// Raises EMailComposeError when the report cannot be read or the list holds
// no usable address. Addresses are separated by "," or ";".
TComposedMail ComposeReportMail(const TReportMail& mail);

// A header text with every control character (CR and LF among them) turned
// into a blank, so that a value cannot start a header of its own.
std::string OneLineHeaderText(std::string text);

// "\"a\", \"b\"": texts for a result line.
std::string QuotedList(const std::vector<std::string>& texts);

}  // namespace nuv2xls
