/*
 * Runs expat once over a part in memory and hands its events to a TXmlHandler. ScanXml registers
 * the callbacks with a TScan as their shared state; element and text callbacks go through Guarded,
 * which keeps a handler's exception out of expat's C frames. A stop leaves its reason in TScan,
 * and ScanXml reads it after XML_Parse returns to choose between success, the handler's own
 * message and a damage report. CheckXmlProlog uses the same scan with a handler that ends at the
 * root element.
 */
#include "xlsx/XmlScanner.h"

#include <expat.h>

#include <cstring>
#include <memory>

#include "xlsx/XlsxError.h"

namespace nuv2xls {

namespace {

// XML 1.0 allows no U+0001 in a document, so the first one in a name from expat is the join
// between namespace URI and local name.
constexpr char kNsSeparator = '\x01';

// Expat gives a name without a namespace no separator: "urn:a\x01row" splits into "urn:a" and
// "row", plain "row" into "" and "row". The views point into expat's string and must not outlive
// the callback.
std::pair<std::string_view, std::string_view> SplitName(const char* qualified) {
  const std::string_view name(qualified);
  const size_t at = name.find(kNsSeparator);
  if (at == std::string_view::npos) return {{}, name};
  return {name.substr(0, at), name.substr(at + 1)};
}

struct TScan {
  XML_Parser Parser;
  TXmlHandler& Handler;
  std::string Refused;  // why the scan was stopped by us
  std::string Thrown;   // a handler's failure, passed on after the parser stops
  bool Done = false;    // the handler has seen what it wanted
};

void Stop(TScan& scan, std::string why) {
  // The first reason stays, so a DTD that also declares an entity is reported as a DTD.
  if (scan.Refused.empty()) scan.Refused = std::move(why);
  XML_StopParser(scan.Parser, XML_FALSE);
}

template <typename F>
void Guarded(TScan& scan, F&& f) {
  // Expat may still deliver a callback after XML_StopParser, such as the end of an empty element
  // stopped in its start; the handler must not see it.
  if (!scan.Refused.empty() || !scan.Thrown.empty() || scan.Done) return;
  try {
    f();
  } catch (const std::exception& e) {
    scan.Thrown = e.what();
    XML_StopParser(scan.Parser, XML_FALSE);
  }
}

TXmlTag TagHere(TScan& scan, const char* name, const char** attributes) {
  TXmlTag tag;
  std::tie(tag.Ns, tag.Name) = SplitName(name);
  tag.Attributes = attributes;
  tag.Begin = static_cast<size_t>(XML_GetCurrentByteIndex(scan.Parser));
  tag.Length = static_cast<size_t>(XML_GetCurrentByteCount(scan.Parser));
  return tag;
}

void XMLCALL OnStart(void* data, const char* name, const char** attributes) {
  auto& scan = *static_cast<TScan*>(data);
  Guarded(scan, [&] {
    scan.Handler.Start(TagHere(scan, name, attributes));
    if (scan.Handler.Done()) {
      scan.Done = true;
      XML_StopParser(scan.Parser, XML_FALSE);
    }
  });
}

void XMLCALL OnEnd(void* data, const char* name) {
  auto& scan = *static_cast<TScan*>(data);
  Guarded(scan, [&] { scan.Handler.End(TagHere(scan, name, nullptr)); });
}

void XMLCALL OnText(void* data, const char* text, int length) {
  auto& scan = *static_cast<TScan*>(data);
  Guarded(scan, [&] { scan.Handler.Text(std::string_view(text, static_cast<size_t>(length))); });
}

void XMLCALL OnDoctype(void* data, const char*, const char*, const char*, int) {
  Stop(*static_cast<TScan*>(data), "it declares a document type (DTD), which a package part may not have");
}

void XMLCALL OnEntity(void* data, const char*, int, const char*, int, const char*, const char*, const char*,
                      const char*) {
  Stop(*static_cast<TScan*>(data), "it declares an entity, which a package part may not have");
}

int XMLCALL OnExternalEntity(XML_Parser, const char*, const char*, const char*, const char*) {
  return XML_STATUS_ERROR;  // never fetched
}

// Splicing writes UTF-8: a part in another encoding is not taken.
bool NotUtf8(std::string_view data) {
  if (data.size() >= 2 && ((data[0] == '\xFE' && data[1] == '\xFF') || (data[0] == '\xFF' && data[1] == '\xFE')))
    return true;
  // Without a declaration XML means UTF-8. Otherwise the quoted value after "encoding" is compared
  // in lower case: "UTF-8" passes, "ISO-8859-1" does not.
  if (data.substr(0, 5) != "<?xml") return false;
  const size_t end = data.find("?>");
  const std::string_view declaration = data.substr(0, end);
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return false;
  const size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return false;
  std::string name(declaration.substr(quote + 1, declaration.find(declaration[quote], quote + 1) - quote - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name != "utf-8" && name != "utf8";
}

struct TParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

const char* TXmlTag::Attribute(std::string_view name, std::string_view ns) const {
  if (!Attributes) return nullptr;
  // The array alternates names and values up to a null. An unprefixed attribute has no namespace
  // even under a default xmlns, so it matches the empty ns.
  for (const char** a = Attributes; *a; a += 2) {
    const auto [attributeNs, local] = SplitName(*a);
    if (local == name && attributeNs == ns) return a[1];
  }
  return nullptr;
}

namespace {

class TRootFinder final : public TXmlHandler {
 public:
  bool Found = false;
  void Start(const TXmlTag&) override { Found = true; }
  bool Done() const override { return Found; }
};

}  // namespace

void CheckXmlProlog(std::string_view head, bool complete, const std::string& fileName, const std::string& partName) {
  TRootFinder finder;
  ScanXml(head, fileName, partName, finder, !complete);
  // A complete head without a root element already fails in expat. A partial one ends without an
  // error, so the missing root is noticed here; an empty partial head passes.
  if (!finder.Found && !complete && !head.empty())
    throw EXlsxError("The workbook \"" + fileName + "\" has a damaged part \"" + partName +
                     "\": its prolog is longer than " + std::to_string(head.size()) + " bytes");
}

void ScanXml(std::string_view data, const std::string& fileName, const std::string& partName, TXmlHandler& handler,
             bool partial) {
  const auto fail = [&](const std::string& what) {
    throw EXlsxError("The workbook \"" + fileName + "\" has a damaged part \"" + partName + "\": " + what);
  };
  if (NotUtf8(data)) fail("it is not in UTF-8");
  if (data.size() > static_cast<size_t>(INT32_MAX)) fail("it is larger than 2 GB");
  std::unique_ptr<XML_ParserStruct, TParserFree> parser(XML_ParserCreateNS("UTF-8", kNsSeparator));
  if (!parser) throw std::bad_alloc();
  TScan scan{parser.get(), handler, {}, {}};
  XML_SetUserData(parser.get(), &scan);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  XML_SetEntityDeclHandler(parser.get(), OnEntity);
  XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // One call takes the whole buffer, so byte indexes count from the start of data. With partial
  // the input is not final, and a cut-off tag or unclosed element is no error.
  const XML_Status status =
      XML_Parse(parser.get(), data.data(), static_cast<int>(data.size()), partial ? XML_FALSE : XML_TRUE);
  // Comes first because the handler's own stop also makes XML_Parse return an error status. Thrown
  // and Refused precede status for the same reason: expat would only say that parsing was aborted.
  if (scan.Done) return;
  if (!scan.Thrown.empty()) throw EXlsxError(scan.Thrown);
  const std::string line = " (line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")";
  if (!scan.Refused.empty()) fail(scan.Refused + line);
  if (status != XML_STATUS_OK) fail(std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + line);
}

}  // namespace nuv2xls
