// A generated tree, as the tree writer writes trees, for the benchmarks that read trees.
#pragma once

#include <string>

/// A tree of Statements assignments in nested rule elements, a few tokens each (text mostly
/// references), a line break after every end tag; with Comments, a comment token before each.
inline std::string QVBenchTreeText(int Statements, bool Comments = false) {
  std::string s = "<?xml version=\"1.0\"?><url id=\"/src/U.pas\"><r id=\"2\" ln=\"1\">";
  for (int i = 0; i < Statements; ++i) {
    const std::string ln = std::to_string(i + 1);
    if (Comments)
      s += "<t id=\"273\" ln=\"" + ln +
           "\">{&#32;a&#32;comment&#32;of&#32;some&#32;words&#46;}</t>\r\n";
    s += "<r id=\"486\" ln=\"" + ln + "\"><r id=\"463\" ln=\"" + ln + "\"><r id=\"678\" ln=\"" +
         ln + "\"><t id=\"262\" ln=\"" + ln + "\">X" + ln +
         "</t>\r\n</r>\r\n<t id=\"265\">&#32;</t>\r\n";
    s += "<t id=\"276\" ln=\"" + ln + "\">&#58;&#61;</t>\r\n<t id=\"265\">&#32;</t>\r\n";
    s +=
        "<r id=\"531\" ln=\"" + ln + "\"><t id=\"264\" ln=\"" + ln + "\">1</t>\r\n</r>\r\n</r>\r\n";
    s += "<t id=\"284\" ln=\"" + ln + "\">&#59;</t>\r\n</r>\r\n";
  }
  return s + "</r>\r\n</url>\r\n";
}
