// TQVProcessingInfo: one error, warning or hint, doubly linked into a chain of records.
//
// The records of one chain share a single reference count, so holding any record keeps the whole
// chain alive, and the last outside release frees every record of it at once. (Both neighbour
// links are references, which would otherwise form a cycle.)
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"

class TQVProcessingInfo final : public IQVMorvaneProcessingInfo {
 public:
  /// Makes a record with no reference yet and, if IPreviousInfo is given, appends it there.
  static TQVProcessingInfo* Create(TQVMorvaneProcessingInfoCategory Category, int32_t ErrorCode,
                                   std::u16string Url, std::u16string Reason, std::u16string Line,
                                   std::u16string SrcText, int32_t Pos, int32_t LineNo,
                                   int32_t LinePos, IQVMorvaneProcessingInfo* IPreviousInfo);

  /// Appends a new record after `Last` (which may be empty) and makes it the new last record:
  /// the way every creator in this system records a condition.
  static void Append(TQVIntf<IQVMorvaneProcessingInfo>& Last,
                     TQVMorvaneProcessingInfoCategory Category, int32_t ErrorCode,
                     std::u16string Url, std::u16string Reason, std::u16string Line,
                     std::u16string SrcText, int32_t Pos, int32_t LineNo, int32_t LinePos);

  QVHResult QueryInterface(const TGUID& IID, void** Obj) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  TQVMorvaneProcessingInfoCategory GetCategory() override { return fCategory; }
  int32_t GetErrorCode() override { return fErrorCode; }
  QVBStr GetUrl() override;
  QVBStr GetReason() override;
  QVBStr GetSrcText() override;
  int32_t GetPos() override { return fPos; }
  QVBStr GetLine() override;
  int32_t GetLineNo() override { return fLineNo; }
  int32_t GetLinePos() override { return fLinePos; }
  IQVMorvaneProcessingInfo* GetFirstInfo() override;
  IQVMorvaneProcessingInfo* GetLastInfo() override;
  IQVMorvaneProcessingInfo* GetNextInfo() override;
  IQVMorvaneProcessingInfo* GetPrevInfo() override;
  void AttachInfo(IQVMorvaneProcessingInfo* IInfo) override;

 private:
  struct TChain;

  TQVProcessingInfo() = default;
  ~TQVProcessingInfo() = default;
  /// This record's own implementation when IInfo is one of this module's records, else null.
  static TQVProcessingInfo* own(IQVMorvaneProcessingInfo* IInfo);
  void setNeighbour(IQVMorvaneProcessingInfo*& field, TQVIntf<IQVMorvaneProcessingInfo>& hold,
                    IQVMorvaneProcessingInfo* value);

  TQVMorvaneProcessingInfoCategory fCategory = icError;
  int32_t fErrorCode = 0;
  std::u16string fUrl;
  std::u16string fReason;
  std::u16string fSrcText;
  int32_t fPos = -1;
  std::u16string fLine;
  int32_t fLineNo = -1;
  int32_t fLinePos = -1;
  IQVMorvaneProcessingInfo* fIPrevInfo = nullptr;
  IQVMorvaneProcessingInfo* fINextInfo = nullptr;
  // A neighbour that is not a record of this module cannot join the shared count; it is held
  // by an ordinary counted reference instead.
  TQVIntf<IQVMorvaneProcessingInfo> fForeignPrev;
  TQVIntf<IQVMorvaneProcessingInfo> fForeignNext;
  const void* fModuleTag = nullptr;
  TChain* fChain = nullptr;
};
