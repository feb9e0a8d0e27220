// The hits of a run as a table read from the results document, and the writers of the output
// formats text, csv and json. (The html format is the formatted hits page itself.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The hits of one results document. Cells are UTF-8 as the XML parser hands them out.
struct TQVHitTable {
  std::string Name;                            ///< the query's name (head/name)
  std::vector<std::string> Columns;            ///< head/col, in order
  std::vector<std::vector<std::string>> Rows;  ///< body/data/row; each row has Columns.size() cells
};

/// Reads the results document (the text the run's results tree holds) with the XML component's
/// parse policy. Raises EQVError
/// "Unable to read the results document (" reason ")." when it is not well-formed.
TQVHitTable QVReadHitTable(std::string_view ResultsXml);

/// Appends the rows of Other to Table, each cell under the column of its name: a column Table
/// lacks is added at the end (empty in the rows already there), a column Other lacks stays empty
/// in its rows. Hits of projects with different queries thus keep every cell under its own name.
void QVAppendHits(TQVHitTable& Table, const TQVHitTable& Other);

// Every writer answers valid UTF-8: a byte of a cell that is no part of a UTF-8 sequence is
// written as U+FFFD.

/// RFC 4180 in UTF-8: a header row of the column names, then one record per row, CR LF after
/// each record; a field holding a comma, a double quote, CR or LF is quoted, with its quotes
/// doubled. Bom puts the UTF-8 byte-order mark first, by which spreadsheet programs tell UTF-8.
/// A field that a spreadsheet would take for a formula (one that starts with =, +, -, @, a tab
/// or a CR and is not a number) gets a leading single quote and is quoted, as OWASP recommends
/// against CSV injection; numbers such as -1 stay numbers.
/// The rows are written on Jobs threads (0: all cores), as they are for QVFormatHitsJson.
std::string QVFormatHitsCsv(const TQVHitTable& Table, bool Bom = false, unsigned Jobs = 0);

/// Utf8 with every control character (U+0000-U+001F, U+007F, U+0080-U+009F) written as the
/// escape "\xHH", for text that a terminal shows: a control from a source or a file name must not
/// reach it (U+009B, for one, starts a terminal command as ESC [ does).
/// With KeepLayout, tabs and line breaks stay as they are (for whole documents).
std::string QVEscapeControls(std::string_view Utf8, bool KeepLayout = false);

/// A JSON array (RFC 8259, UTF-8) of objects keyed by column name, in column order, one hit per
/// line.
std::string QVFormatHitsJson(const TQVHitTable& Table, unsigned Jobs = 0);

/// The hits of a json report as QVFormatHitsJson writes it: an array of objects whose values are
/// strings, the columns in the order of the first object's keys (a column only later objects
/// have is added at the end). Raises EQVError "Unable to read the report (" reason ")." for
/// anything else.
TQVHitTable QVReadHitsJson(std::string_view Json);

/// The part of Count items that shard Shard of Shards (1-based) runs: a contiguous range
/// [First, Last), so that the shards' reports joined in shard order are the report of one run.
struct TQVShardRange {
  size_t First = 0;
  size_t Last = 0;
};
TQVShardRange QVShardRange(size_t Count, size_t Shard, size_t Shards);

/// Aligned columns with a header and a rule line. Line breaks and tabs in cells become spaces.
/// With Width > 0 the widest columns are shortened until a line fits in Width characters; a cell
/// is never shortened below MinCell characters and never made longer than MaxCell (0: no limit).
/// A shortened cell keeps its start and its end, joined by "...". With EscapeControls (text for a
/// terminal) the control characters of cells are written as QVEscapeControls writes them.
std::string QVFormatHitsText(const TQVHitTable& Table, size_t Width, size_t MaxCell = 0,
                             bool EscapeControls = false);

/// Shortens Text to at most Width characters, keeping its start and end around "...".
std::string QVShortenMiddle(std::string_view Text, size_t Width);
