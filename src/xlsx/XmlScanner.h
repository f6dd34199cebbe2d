// One pass of expat over a part held in memory, with namespaces resolved and
// the byte position of every tag, so that a part can be spliced where the
// parser saw its elements. A DTD (and with it every entity declaration) is
// refused: a package part has no use for one, and it is how entity bombs and
// external entities get in.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace nuv2xls {

// The namespaces the parts of a workbook use.
inline constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";

struct TXmlTag {
  std::string_view Ns, Name;  // namespace URI (empty when none) and local name
  const char** Attributes = nullptr;
  size_t Begin = 0, Length = 0;  // the tag's bytes in the part; an end tag of <a/> has Length 0

  // An attribute's value by local name and namespace (none for plain attributes).
  const char* Attribute(std::string_view name, std::string_view ns = {}) const;
  bool Is(std::string_view name, std::string_view ns = kMainNs) const { return Name == name && Ns == ns; }
};

class TXmlHandler {
 public:
  virtual ~TXmlHandler() = default;
  virtual void Start(const TXmlTag& tag) = 0;
  virtual void End(const TXmlTag& /*tag*/) {}
  virtual void Text(std::string_view /*text*/) {}
  // Checked after each start tag: true ends the scan there, as a success.
  virtual bool Done() const { return false; }
};

// Scans the part; a part that is not well-formed XML, has a DTD or is not
// UTF-8 fails with an EXlsxError naming the file, the part and the line.
// partial: data is only the start of the part.
void ScanXml(std::string_view data, const std::string& fileName, const std::string& partName, TXmlHandler& handler,
             bool partial = false);

// The start of a part up to its root element: fails as ScanXml does when the
// prolog has a DTD, or when it does not reach the root element within head
// although the part goes on (complete: head is the whole part).
void CheckXmlProlog(std::string_view head, bool complete, const std::string& fileName, const std::string& partName);

}  // namespace nuv2xls
