// The document loader: any text as a tree, and a tree that loads through a small stylesheet.
#include <cstdint>
#include <string>

#include "QVErrors.h"
#include "QVXmlDom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TQVXmlDocument doc;
  doc.LoadXml(std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (doc.ParseError().ErrorCode != 0) return 0;
  TQVXmlDocument style;
  style.LoadXml(
      "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\">"
      "<xsl:template match=\"/\"><n><xsl:value-of select=\"count(//*)\"/> <xsl:value-of "
      "select=\"string-length(normalize-space(.))\"/></n></xsl:template></xsl:stylesheet>",
      true);
  try {
    doc.TransformNode(style);
  } catch (const EQVError&) {
  }
  return 0;
}
