// Test doubles of a host's processing options: the current interface with the dependencies a
// package reports, and the three-slot interface of older hosts.
#pragma once

#include <string>
#include <vector>

#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"
#include "QVWideString.h"

/// Options of a host that knows only the three original slots.
class TQVTestOldOptions final : public TQVInterfacedObject<IQVMorvaneProcessingOptions> {
 public:
  std::string Defines, SearchPaths;
  bool Whitespace = false;
  QVBStr GetDefines() override { return QVAnsiToSysString(Defines); }
  QVBStr GetSearchPaths() override { return QVAnsiToSysString(SearchPaths); }
  QVBool IgnoreWhitespace() override { return Whitespace ? 1 : 0; }
};

/// Options of today's hosts; keeps every dependency reported, in order.
class TQVTestOptions final : public TQVInterfacedObject<IQVMorvaneProcessingOptions2> {
 public:
  std::string Defines, SearchPaths, Encoding;
  bool Whitespace = false, MissingIncludes = false;
  std::vector<std::string> Dependencies;

  QVHResult QueryInterface(const TGUID& IID, void** Obj) override {
    if (Obj && IID == IID_IQVMorvaneProcessingOptions) {
      *Obj = static_cast<IQVMorvaneProcessingOptions*>(this);
      AddRef();
      return QV_S_OK;
    }
    return TQVInterfacedObject<IQVMorvaneProcessingOptions2>::QueryInterface(IID, Obj);
  }
  QVBStr GetDefines() override { return QVAnsiToSysString(Defines); }
  QVBStr GetSearchPaths() override { return QVAnsiToSysString(SearchPaths); }
  QVBool IgnoreWhitespace() override { return Whitespace ? 1 : 0; }
  QVBool IgnoreMissingIncludes() override { return MissingIncludes ? 1 : 0; }
  void NoteDependency(const char16_t* Url) override {
    Dependencies.push_back(QVSysStringToAnsi(Url));
  }
  QVBStr GetEncoding() override { return QVAnsiToSysString(Encoding); }
  /// Positions are kept when WantPositions is set.
  bool WantPositions = false;
  std::vector<std::pair<int32_t, int32_t>> Positions;
  QVBool NoteTokenPosition(int32_t Line, int32_t Column) override {
    if (!WantPositions) return 0;
    Positions.emplace_back(Line, Column);
    return 1;
  }
};
