// The one exception type of the host: carries the exact message that the user sees, and a kind
// that callers branch on (never on the wording).
#pragma once

#include <stdexcept>
#include <string>

/// What went wrong, for callers that treat some failures apart (exit statuses, retries).
enum class TQVErrorKind {
  General,           ///< any other failure
  Usage,             ///< bad usage of a front end: unknown flag, bad argument, bad expression
  Setup,             ///< bad setup: unknown package or query, unreadable options or workspace
  QuerySyntax,       ///< a query's blanks do not fit the grammar ("Syntax error (...).")
  DuplicatePackage,  ///< a package of the same PackageGuid is installed already
  Cancelled,         ///< the user cancelled a dialog or a question ("Operation cancelled.")
};

/// A failure with a fixed English message ("Unable to compile file (" path ").").
class EQVError : public std::runtime_error {
 public:
  explicit EQVError(const std::string& Message) : std::runtime_error(Message) {}
  EQVError(TQVErrorKind Kind, const std::string& Message)
      : std::runtime_error(Message), fKind(Kind) {}
  TQVErrorKind Kind() const { return fKind; }

 private:
  TQVErrorKind fKind = TQVErrorKind::General;
};
