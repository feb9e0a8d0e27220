/*
 * Implements the processing records and the shared ownership behind them. A record starts in a
 * TChain block of its own, and linking it to another record of this module merges the two blocks
 * in setNeighbour, so neighbour pointers inside a block need no counting. Other records stay
 * outside and are held by a counted reference. Create sets the previous link, then calls
 * AttachInfo on the earlier record to set the next link; the first and last walks follow these
 * links.
 */
#include "QVProcessingInfoF.h"

namespace {
// The address of this object differs in every module that compiles this file, which tells this
// module's records apart from layout-identical records of another library.
const char kModuleTag = 0;

// Private identifier under which a record hands out its implementation object.
constexpr TGUID IID_TQVProcessingInfoImpl = QVGuid("{4D6F7276-616E-6550-5249-6E666F496D70}");

QVBStr toBStr(const std::u16string& s) {
  return QVSysAllocStringLen(s.data(), static_cast<uint32_t>(s.size()));
}
}  // namespace

// Owns its records: destroying the block deletes the whole list, so a record must be in exactly
// one block's list at a time.
struct TQVProcessingInfo::TChain {
  std::atomic<int64_t> refs{0};
  std::vector<TQVProcessingInfo*> records;
  ~TChain() {
    for (TQVProcessingInfo* r : records) delete r;
  }
};

TQVProcessingInfo* TQVProcessingInfo::Create(TQVMorvaneProcessingInfoCategory Category,
                                             int32_t ErrorCode, std::u16string Url,
                                             std::u16string Reason, std::u16string Line,
                                             std::u16string SrcText, int32_t Pos, int32_t LineNo,
                                             int32_t LinePos,
                                             IQVMorvaneProcessingInfo* IPreviousInfo) {
  auto* r = new TQVProcessingInfo();
  r->fCategory = Category;
  r->fErrorCode = ErrorCode;
  r->fUrl = std::move(Url);
  r->fReason = std::move(Reason);
  r->fLine = std::move(Line);
  r->fSrcText = std::move(SrcText);
  r->fPos = Pos;
  r->fLineNo = LineNo;
  r->fLinePos = LinePos;
  r->fModuleTag = &kModuleTag;
  r->fChain = new TChain();
  r->fChain->records.push_back(r);
  if (IPreviousInfo) {
    // Joining first puts r under the earlier record's count; when that record belongs to this
    // module, the AttachInfo call below finds a shared block and only has to set pointers.
    r->setNeighbour(r->fIPrevInfo, r->fForeignPrev, IPreviousInfo);
    IPreviousInfo->AttachInfo(r);
  }
  return r;
}

void TQVProcessingInfo::Append(TQVIntf<IQVMorvaneProcessingInfo>& Last,
                               TQVMorvaneProcessingInfoCategory Category, int32_t ErrorCode,
                               std::u16string Url, std::u16string Reason, std::u16string Line,
                               std::u16string SrcText, int32_t Pos, int32_t LineNo,
                               int32_t LinePos) {
  // The new record is referenced before the old value of Last is dropped, so a chain held only
  // through Last goes from count 1 to 2 and back to 1, never to 0.
  Last = TQVIntf<IQVMorvaneProcessingInfo>(
      Create(Category, ErrorCode, std::move(Url), std::move(Reason), std::move(Line),
             std::move(SrcText), Pos, LineNo, LinePos, Last.get()));
}

TQVProcessingInfo* TQVProcessingInfo::own(IQVMorvaneProcessingInfo* IInfo) {
  if (!IInfo) return nullptr;
  void* p = nullptr;
  // The private identifier adds no reference, so there is nothing to release here, even when the
  // tag does not match.
  if (IInfo->QueryInterface(IID_TQVProcessingInfoImpl, &p) != QV_S_OK || !p) return nullptr;
  auto* r = static_cast<TQVProcessingInfo*>(p);
  return r->fModuleTag == &kModuleTag ? r : nullptr;
}

void TQVProcessingInfo::setNeighbour(IQVMorvaneProcessingInfo*& field,
                                     TQVIntf<IQVMorvaneProcessingInfo>& hold,
                                     IQVMorvaneProcessingInfo* value) {
  hold.reset();
  field = value;
  if (!value) return;
  TQVProcessingInfo* other = own(value);
  if (!other) {
    hold = TQVIntf<IQVMorvaneProcessingInfo>(value);
    return;
  }
  if (other->fChain == fChain) return;
  // Join the two chains: the smaller record list moves into the larger block, counts add up.
  TChain* keep = fChain;
  TChain* gone = other->fChain;
  if (keep->records.size() < gone->records.size()) std::swap(keep, gone);
  for (TQVProcessingInfo* r : gone->records) {
    r->fChain = keep;
    keep->records.push_back(r);
  }
  keep->refs += gone->refs.load();
  // The list must be emptied before the delete, or ~TChain would free the records that have just
  // moved to the other block.
  gone->records.clear();
  delete gone;
}

QVHResult TQVProcessingInfo::QueryInterface(const TGUID& IID, void** Obj) {
  if (!Obj) return QV_E_POINTER;
  *Obj = nullptr;
  if (IID == IID_TQVProcessingInfoImpl) {
    *Obj = this;  // no reference: used only while the caller holds one
    return QV_S_OK;
  }
  if (IID == IID_IQVUnknown || IID == IID_IQVMorvaneProcessingInfo) {
    *Obj = static_cast<IQVMorvaneProcessingInfo*>(this);
    AddRef();
    return QV_S_OK;
  }
  return QV_E_NOINTERFACE;
}

uint32_t TQVProcessingInfo::AddRef() { return static_cast<uint32_t>(++fChain->refs); }

uint32_t TQVProcessingInfo::Release() {
  // The block is read into a local because deleting it destroys this record too, and fChain with
  // it; nothing after the delete may touch a member.
  TChain* chain = fChain;
  int64_t n = --chain->refs;
  if (n == 0) delete chain;
  return static_cast<uint32_t>(n < 0 ? 0 : n);
}

QVBStr TQVProcessingInfo::GetUrl() { return toBStr(fUrl); }
QVBStr TQVProcessingInfo::GetReason() { return toBStr(fReason); }
QVBStr TQVProcessingInfo::GetSrcText() { return toBStr(fSrcText); }
QVBStr TQVProcessingInfo::GetLine() { return toBStr(fLine); }

// Follows previous links only, which need not mirror the next links after an insertion: when
// A.AttachInfo(B) joins A -> C and B -> D, D leads back to B, not to A. The result carries a
// reference for the caller.
IQVMorvaneProcessingInfo* TQVProcessingInfo::GetFirstInfo() {
  TQVIntf<IQVMorvaneProcessingInfo> cur(this);
  while (true) {
    auto prev = TQVIntf<IQVMorvaneProcessingInfo>::adopt(cur->GetPrevInfo());
    if (!prev) break;
    cur = prev;
  }
  return cur.detach();
}

IQVMorvaneProcessingInfo* TQVProcessingInfo::GetLastInfo() {
  TQVIntf<IQVMorvaneProcessingInfo> cur(this);
  while (true) {
    auto next = TQVIntf<IQVMorvaneProcessingInfo>::adopt(cur->GetNextInfo());
    if (!next) break;
    cur = next;
  }
  return cur.detach();
}

IQVMorvaneProcessingInfo* TQVProcessingInfo::GetNextInfo() {
  if (fINextInfo) fINextInfo->AddRef();
  return fINextInfo;
}

IQVMorvaneProcessingInfo* TQVProcessingInfo::GetPrevInfo() {
  if (fIPrevInfo) fIPrevInfo->AddRef();
  return fIPrevInfo;
}

// Puts IInfo after this record and hands the former next record on to it, which repeats down the
// chain until a record has no next to hand on. Previous links stay as they are. A null IInfo just
// cuts the next link.
void TQVProcessingInfo::AttachInfo(IQVMorvaneProcessingInfo* IInfo) {
  IQVMorvaneProcessingInfo* oldNext = fINextInfo;
  // Attaching the record that already follows (or this record itself) would link a record to
  // itself, and a walk along the next links would never end.
  if (IInfo == oldNext || IInfo == static_cast<IQVMorvaneProcessingInfo*>(this)) return;
  TQVIntf<IQVMorvaneProcessingInfo> keepForeign = fForeignNext;  // survives the relinking
  setNeighbour(fINextInfo, fForeignNext, IInfo);
  if (oldNext && IInfo) IInfo->AttachInfo(oldNext);
}
