// The package boundary: every interface shared by the host and the language packages, in the slot
// order of their tables, with their identifiers, the boundary value types and the one export.
//
// Binary rules (both sides):
// - An interface is an abstract struct of pure virtual functions, no data, no virtual destructor;
//   slots 0-2 are those of IQVUnknown. Under the Itanium C++ ABI the vtable is exactly the table.
// - Strings are system strings (QVWideString.h). A returned string belongs to the caller; a string
//   argument stays the caller's for the call.
// - A returned interface carries one reference for the caller. An interface argument is borrowed;
//   a callee that keeps it adds its own reference. An out argument (T**) is emptied by the caller
//   before the call; the callee stores null first, then its result with one reference.
// - Boolean is one byte 0/1, Integer 32-bit signed.
// - No exception crosses the boundary: every operation that can fail catches everything and turns
//   it into a false answer with a processing record. The only exception: consumer operations,
//   which report failure by throwing an exception derived from std::exception; the package that
//   called them catches it and reports its what() as the record's reason.
//
// Promises beyond the slots:
// - A published interface never changes: no slot is added, removed, reordered or given another
//   signature. A changed interface is a new interface with a new identifier; the old one stays.
// - The host asks every new package object for IQVMorvaneLanguagePackage through QueryInterface
//   and refuses one that does not answer.
// - Threads: a host may call ProduceFullXmlTreeForUrl and CreateSyntaxHighlighterForUrl of one
//   package object from several threads at once, for distinct files, each call with its own
//   consumer and execution context; the identity operations and the schemas (immutable once
//   created) may be called from any thread, and so may the export. A package therefore keeps no
//   mutable state shared by calls: no writable globals or statics (a function-local constant
//   initialised on first use is fine), nothing cached in the package object. Every other object
//   (a consumer, a highlighter, a processing record chain being built, a progress object) is
//   called by one thread at a time; a record chain may go to another thread once the call that
//   made it has returned. Reference counts are atomic, so AddRef and Release are safe from any
//   thread.
#pragma once

#include <cstdint>

#include "QVGuid.h"
#include "QVWideString.h"

using QVBool = uint8_t;
using QVHResult = int32_t;

constexpr QVHResult QV_S_OK = 0;
constexpr QVHResult QV_E_NOINTERFACE = static_cast<QVHResult>(0x80004002u);
constexpr QVHResult QV_E_POINTER = static_cast<QVHResult>(0x80004003u);
constexpr QVHResult QV_E_FAIL = static_cast<QVHResult>(0x80004005u);

enum TQVMorvaneProcessingInfoCategory : uint8_t { icError = 0, icWarning = 1, icHint = 2 };

enum TQVEventCategory : uint8_t {
  lcSevere = 0,
  lcError = 1,
  lcWarning = 2,
  lcStatus = 3,
  lcAudit = 4,
  lcDebug = 5,
  lcPerform = 6
};

// The boundary's value types have fixed sizes on both sides.
static_assert(sizeof(QVBool) == 1 && sizeof(QVHResult) == 4);
static_assert(sizeof(TQVMorvaneProcessingInfoCategory) == 1 && sizeof(TQVEventCategory) == 1);

constexpr TGUID IID_IQVUnknown = QVGuid("{00000000-0000-0000-C000-000000000046}");
constexpr TGUID IID_IQVMorvaneLanguagePackage = QVGuid("{EEF798AC-8154-400A-BEF8-343C00BBA1FA}");
constexpr TGUID IID_IQVMorvaneSchema = QVGuid("{EA8A56E7-CA70-4650-BCA8-8C29C1940210}");
constexpr TGUID IID_IQVSyntaxHighlight = QVGuid("{D31284D9-D905-4E7E-9A53-0CFBEA9A0A63}");
constexpr TGUID IID_IQVSyntaxHighlight2 = QVGuid("{FD6C44E2-E180-47D5-BD5D-2BA2CC5EA77F}");
constexpr TGUID IID_IQVMorvaneConsumer = QVGuid("{865FF28B-F2F6-45B7-8339-D71EC47BA7A1}");
constexpr TGUID IID_IQVMorvaneProcessingInfo = QVGuid("{FECFFDCA-6A26-48DA-B377-259A81AA4C1D}");
constexpr TGUID IID_IQVMorvaneProcessingOptions = QVGuid("{7F34260B-8B17-42F4-A39F-93A906C4D9C4}");
constexpr TGUID IID_IQVMorvaneProcessingOptions2 = QVGuid("{EB6E2165-6D18-4580-BB8B-AB2660940CC5}");
constexpr TGUID IID_IQVMorvaneExecutionContext = QVGuid("{F45AEAB9-2AE6-4819-ADD8-D186F98003BD}");
constexpr TGUID IID_IQVProgress = QVGuid("{48D6DE5E-86E6-0000-0000-000000000001}");
constexpr TGUID IID_IQVLog = QVGuid("{48D6DE5E-86E6-0000-0000-000000000003}");
constexpr TGUID IID_IQVMorvaneIdentity = QVGuid("{48D6DE5E-86E6-0000-0000-000000000009}");

/// Slots 0-2 of every interface.
struct IQVUnknown {
  /// Stores a new reference in *Obj and answers QV_S_OK, or null and QV_E_NOINTERFACE.
  virtual QVHResult QueryInterface(const TGUID& IID, void** Obj) = 0;
  virtual uint32_t AddRef() = 0;
  /// Destroys the object when the count reaches zero.
  virtual uint32_t Release() = 0;
};

struct IQVMorvaneSchema;
struct IQVSyntaxHighlight;
struct IQVSyntaxHighlight2;
struct IQVMorvaneConsumer;
struct IQVMorvaneProcessingInfo;
struct IQVMorvaneProcessingOptions;
struct IQVMorvaneProcessingOptions2;
struct IQVMorvaneExecutionContext;
struct IQVProgress;

/// A package object; made by the export of each package library.
struct IQVMorvaneLanguagePackage : IQVUnknown {
  virtual QVBStr PackageGuid() = 0;              // 3
  virtual QVBStr PackageCopyright() = 0;         // 4
  virtual QVBStr BaseLanguageVersion() = 0;      // 5
  virtual QVBStr BaseLanguage() = 0;             // 6
  virtual QVBStr BaseLanguageDescription() = 0;  // 7
  virtual QVBStr FileNameFilter() = 0;           // 8: "label|patterns"
  virtual IQVMorvaneSchema* ILexSchema() = 0;    // 9: the same object on every call
  virtual IQVMorvaneSchema* IYaccSchema() = 0;   // 10: the same object on every call
  /// 11: true when IHighlighter was produced; IHighlighter stays null on false.
  virtual QVBool CreateSyntaxHighlighterForUrl(const char16_t* Url,
                                               IQVMorvaneExecutionContext* IContext,
                                               IQVMorvaneProcessingOptions* IOptions,
                                               IQVSyntaxHighlight** IHighlighter,
                                               IQVMorvaneProcessingInfo** IInfo) = 0;
  /// 12: true when a complete tree was written into IConsumer.
  virtual QVBool ProduceFullXmlTreeForUrl(const char16_t* Url, IQVMorvaneExecutionContext* IContext,
                                          IQVMorvaneProcessingOptions* IOptions,
                                          IQVMorvaneConsumer* IConsumer,
                                          IQVMorvaneProcessingInfo** IInfo) = 0;
};

/// A read-only table of numbered entries.
struct IQVMorvaneSchema : IQVUnknown {
  virtual int32_t GetCount() = 0;                  // 3
  virtual int32_t GetId(int32_t Index) = 0;        // 4: Index is 0-based
  virtual QVBStr GetName(int32_t Index) = 0;       // 5
  virtual QVBStr GetSemantics(int32_t Index) = 0;  // 6
};

/// Colours one source file.
struct IQVSyntaxHighlight : IQVUnknown {
  virtual IQVMorvaneSchema* IHighlightSchema() = 0;                            // 3
  virtual int32_t GetTokenIndexInSchema(int32_t LineNo, int32_t LinePos) = 0;  // 4: group or -1
  virtual IQVMorvaneLanguagePackage* IPackage() = 0;                           // 5
};

/// The highlighters of today's packages: the three slots above, then the text they coloured,
/// which is not always the file's bytes (a form stored in binary is coloured as its text form).
/// A host asks for it with QueryInterface; without it, the text is the file as it is.
struct IQVSyntaxHighlight2 : IQVSyntaxHighlight {
  /// 6: the number of lines, numbered from 1 as GetTokenIndexInSchema numbers them.
  virtual int32_t GetLineCount() = 0;
  /// 7: line LineNo without its line end, in 8-bit text (one character per byte); empty for a
  /// number out of range.
  virtual QVBStr GetLine(int32_t LineNo) = 0;
};

/// Receives XML text; implemented by the host. Failures are thrown (see the header comment).
struct IQVMorvaneConsumer : IQVUnknown {
  virtual void AddRaw(const char16_t* Value) = 0;                               // 3
  virtual void ElementAtOnce(const char16_t* Name, const char16_t* Value) = 0;  // 4
  virtual void BeginElement(const char16_t* Name) = 0;                          // 5
  virtual void BeginElementWithAttr(const char16_t* Name, const char16_t* Attr,
                                    const char16_t* AttrValue) = 0;  // 6
  virtual void BeginElementWithAttrs(const char16_t* Name, const char16_t* Attr1,
                                     const char16_t* AttrValue1, const char16_t* Attr2,
                                     const char16_t* AttrValue2) = 0;  // 7
  virtual void AddValue(const char16_t* Value) = 0;                    // 8
  virtual void EndElement(const char16_t* Name) = 0;                   // 9
};

/// One error, warning or hint, linked into a chain.
struct IQVMorvaneProcessingInfo : IQVUnknown {
  virtual TQVMorvaneProcessingInfoCategory GetCategory() = 0;    // 3
  virtual int32_t GetErrorCode() = 0;                            // 4
  virtual QVBStr GetUrl() = 0;                                   // 5
  virtual QVBStr GetReason() = 0;                                // 6
  virtual QVBStr GetSrcText() = 0;                               // 7
  virtual int32_t GetPos() = 0;                                  // 8
  virtual QVBStr GetLine() = 0;                                  // 9
  virtual int32_t GetLineNo() = 0;                               // 10
  virtual int32_t GetLinePos() = 0;                              // 11
  virtual IQVMorvaneProcessingInfo* GetFirstInfo() = 0;          // 12
  virtual IQVMorvaneProcessingInfo* GetLastInfo() = 0;           // 13
  virtual IQVMorvaneProcessingInfo* GetNextInfo() = 0;           // 14: null at the end
  virtual IQVMorvaneProcessingInfo* GetPrevInfo() = 0;           // 15: null at the start
  virtual void AttachInfo(IQVMorvaneProcessingInfo* IInfo) = 0;  // 16
};

/// Per-run processing options; null means "none": the package behaves exactly as with empty
/// options. A package asks for IQVMorvaneProcessingOptions2 with QueryInterface and uses only
/// these three slots when the host's object does not have it.
struct IQVMorvaneProcessingOptions : IQVUnknown {
  /// 3: symbols defined before the first line, ';'-separated; spaces around an entry and letter
  /// case do not count. They are not built in: $UNDEF removes them.
  virtual QVBStr GetDefines() = 0;
  /// 4: folders searched in order, ';'-separated, for an include that is not in the main file's
  /// folder.
  virtual QVBStr GetSearchPaths() = 0;
  /// 5: whitespace and line-end tokens are left out of the tree (elements, frames and ln
  /// attributes of every other token stay as they are).
  virtual QVBool IgnoreWhitespace() = 0;
};

/// The options of today's hosts: the three slots above, then what follows. New operations are
/// added at the end of this table; a package calls only slots it knows.
struct IQVMorvaneProcessingOptions2 : IQVMorvaneProcessingOptions {
  /// 6: an include that cannot be found is a warning record (at the directive's line and column)
  /// and is processed as an empty file, instead of failing the file.
  virtual QVBool IgnoreMissingIncludes() = 0;
  /// 7: the package reports every file besides Url that the tree it writes depends on, so that
  /// the host can tell when the tree is out of date: each include it read (called before it is
  /// read) and each place where it looked for an include and found none. Url is a path of the
  /// local file system; the same path may be reported more than once. Never fails.
  virtual void NoteDependency(const char16_t* Url) = 0;
  /// 8: the code page of the sources, a name iconv knows ("WINDOWS-1252", "CP850", "UTF-8");
  /// empty means Windows-1252. A file that starts with a UTF-8 byte-order mark is UTF-8 whatever
  /// this says.
  virtual QVBStr GetEncoding() = 0;
  /// 9: the position of each token element that carries a line, in the order they are written,
  /// for a host that shows columns. Answers false when the host wants no positions: the package
  /// then makes no further call for that tree. Never fails.
  virtual QVBool NoteTokenPosition(int32_t Line, int32_t Column) = 0;
};

/// The host's execution context; null means "cannot be cancelled".
struct IQVMorvaneExecutionContext : IQVUnknown {
  virtual IQVProgress* IProgress() = 0;  // 3: the progress object, or null
};

/// The host's progress object. Packages call only CanContinueBusy.
struct IQVProgress : IQVUnknown {
  virtual void Abort() = 0;                                                           // 3
  virtual void BeginBusy(void* Sender) = 0;                                           // 4
  virtual void EndBusy(void* Sender) = 0;                                             // 5
  virtual QVBool CanContinueBusy() = 0;                                               // 6
  virtual QVBool IsBusy() = 0;                                                        // 7
  virtual void SetProgress(void* Sender, int32_t Percentage) = 0;                     // 8
  virtual void SetMessage(void* Sender, const char16_t* Message) = 0;                 // 9
  virtual void SetStatus(void* Sender, const char16_t* Message) = 0;                  // 10
  virtual QVBool DoesUserConfirmAction(const char16_t* Message, QVBool Default) = 0;  // 11
};

/// The product's identity, implemented by the host's hub.
struct IQVMorvaneIdentity : IQVUnknown {
  virtual QVBStr ExeNameNoExtention() = 0;    // 3
  virtual QVBStr ExeNameWithExtention() = 0;  // 4
  virtual QVBStr MajorVersion() = 0;          // 5
  virtual QVBStr MinorVersion() = 0;          // 6
  virtual QVBStr ReleaseVersion() = 0;        // 7: "Release"; the base interface owns that name
  virtual QVBStr Build() = 0;                 // 8
  virtual QVBStr CompanyName() = 0;           // 9
  virtual QVBStr ProductName() = 0;           // 10
  virtual QVBStr ProductNameNoVersion() = 0;  // 11
  virtual QVBStr ProductGuid() = 0;           // 12
  virtual QVBStr ProductUrl() = 0;            // 13
  virtual QVBStr ProductVersionInfo() = 0;    // 14
  virtual QVBStr ProductEdition() = 0;        // 15
};

/// An event log; no deliverable implements it.
struct IQVLog : IQVUnknown {
  virtual void LogEvent(TQVEventCategory Category, const char16_t* Message, IQVUnknown* Data) = 0;
  virtual void LogObjectEvent(void* Sender, TQVEventCategory Category, const char16_t* Message,
                              IQVUnknown* Data) = 0;
  virtual void LogLogicalEvent(const char16_t* Source, TQVEventCategory Category,
                               const char16_t* Message, IQVUnknown* Data) = 0;
};

/// The one export of every package library: sets *IPackage to null, then to a new package object
/// with one reference owned by the caller, and returns 0. IContext is neither used nor kept.
using TQVCreatePackageInstance = QVHResult (*)(IQVMorvaneExecutionContext* IContext,
                                               IQVMorvaneLanguagePackage** IPackage);
inline constexpr const char* cQVCreatePackageInstanceName = "QVCreatePackageInstance";

#define QV_PACKAGE_EXPORT extern "C" __attribute__((visibility("default")))
