// A reader of the small part of rich text format that the program's own "about.rtf" uses:
// groups, the font and colour tables, bold, italic, underline, font size and colour, paragraph
// alignment, paragraph and line breaks, tabs, escaped characters and \'hh bytes (Windows-1252).
// Control words it does not know are skipped, and so are destinations marked with \*.
#pragma once

#include <QString>

class QTextDocument;

/// Replaces Document's content by the text of Rtf, with its formatting. Raises EQVError
/// "Unable to read rich text (...)." when Rtf does not start with "{\rtf".
void QVReadRtf(const QByteArray& Rtf, QTextDocument& Document);
