// The product's identity: version numbers, names, the product GUID and web address (the last two
// are build settings), and the running program's own file name.
#pragma once

#include <string>

#include "QVMorvaneIntf.h"

namespace QVVerInfo {
/// The running program's file name without its folder.
std::string ExeNameWithExtention();
/// The same without its extension (the text from the last "." of the name on).
std::string ExeNameNoExtention();
inline constexpr const char* cMajorVersion = "1";
inline constexpr const char* cMinorVersion = "1";
inline constexpr const char* cRelease = "0";
inline constexpr const char* cBuild = "44";
inline constexpr const char* cCompanyName = "Quorvix Inc.";
inline constexpr const char* cProductNameNoVersion = "codeMorvane";
inline constexpr const char* cProductEdition = "Open Edition";
/// "codeMorvane 1.1".
std::string ProductName();
/// "1.1.0.44".
std::string ProductVersionInfo();
/// The product's fixed GUID in registry form (build setting MORVANE_PRODUCT_GUID).
std::string ProductGuid();
/// The product's web address (build setting MORVANE_PRODUCT_URL).
std::string ProductUrl();
}  // namespace QVVerInfo

/// IQVMorvaneIdentity over QVVerInfo; reference counting of a component: the interface does not
/// own the object that implements it.
class TQVIdentity : public IQVMorvaneIdentity {
 public:
  QVHResult QueryInterface(const TGUID& IID, void** Obj) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

  QVBStr ExeNameNoExtention() override;
  QVBStr ExeNameWithExtention() override;
  QVBStr MajorVersion() override;
  QVBStr MinorVersion() override;
  QVBStr ReleaseVersion() override;
  QVBStr Build() override;
  QVBStr CompanyName() override;
  QVBStr ProductName() override;
  QVBStr ProductNameNoVersion() override;
  QVBStr ProductGuid() override;
  QVBStr ProductUrl() override;
  QVBStr ProductVersionInfo() override;
  QVBStr ProductEdition() override;

 protected:
  ~TQVIdentity() = default;
};
