/*
 * Builds the program's identity strings and hands them out through a component interface. Free
 * functions join the header's constants into a name and a version, return the GUID and address set
 * by the build, and take the file name from the running process. The class methods convert these
 * strings to system strings, so C++ callers and interface callers get the same values.
 */
#include "QVVerInfo.h"

#include <unistd.h>

#include <climits>
#include <string>

#ifndef MORVANE_PRODUCT_GUID
#error "MORVANE_PRODUCT_GUID is a build setting"
#endif
#ifndef MORVANE_PRODUCT_URL
#error "MORVANE_PRODUCT_URL is a build setting"
#endif

namespace QVVerInfo {

std::string ExeNameWithExtention() {
  std::string path(4096, '\0');
  // readlink writes no closing zero and returns the byte count, so the buffer is cut to n before
  // use; a failure gives an empty name.
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return "";
  path.resize(static_cast<size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

std::string ExeNameNoExtention() {
  std::string name = ExeNameWithExtention();
  size_t dot = name.rfind('.');
  // Cuts at the last dot: "a.tar.gz" gives "a.tar".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ProductName() {
  return std::string(cProductNameNoVersion) + " " + cMajorVersion + "." + cMinorVersion;
}

std::string ProductVersionInfo() {
  return std::string(cMajorVersion) + "." + cMinorVersion + "." + cRelease + "." + cBuild;
}

std::string ProductGuid() { return MORVANE_PRODUCT_GUID; }
std::string ProductUrl() { return MORVANE_PRODUCT_URL; }

}  // namespace QVVerInfo

QVHResult TQVIdentity::QueryInterface(const TGUID& IID, void** Obj) {
  if (!Obj) return QV_E_POINTER;
  *Obj = nullptr;
  // Both accepted ids get the same interface pointer, and a refused one leaves the null stored
  // above. No reference is counted, because AddRef and Release just return 1.
  if (!(IID == IID_IQVUnknown) && !(IID == IID_IQVMorvaneIdentity)) return QV_E_NOINTERFACE;
  *Obj = static_cast<IQVMorvaneIdentity*>(this);
  return QV_S_OK;
}

QVBStr TQVIdentity::ExeNameNoExtention() {
  return QVAnsiToSysString(QVVerInfo::ExeNameNoExtention());
}
QVBStr TQVIdentity::ExeNameWithExtention() {
  return QVAnsiToSysString(QVVerInfo::ExeNameWithExtention());
}
QVBStr TQVIdentity::MajorVersion() { return QVAnsiToSysString(QVVerInfo::cMajorVersion); }
QVBStr TQVIdentity::MinorVersion() { return QVAnsiToSysString(QVVerInfo::cMinorVersion); }
QVBStr TQVIdentity::ReleaseVersion() { return QVAnsiToSysString(QVVerInfo::cRelease); }
QVBStr TQVIdentity::Build() { return QVAnsiToSysString(QVVerInfo::cBuild); }
QVBStr TQVIdentity::CompanyName() { return QVAnsiToSysString(QVVerInfo::cCompanyName); }
QVBStr TQVIdentity::ProductName() { return QVAnsiToSysString(QVVerInfo::ProductName()); }
QVBStr TQVIdentity::ProductNameNoVersion() {
  return QVAnsiToSysString(QVVerInfo::cProductNameNoVersion);
}
QVBStr TQVIdentity::ProductGuid() { return QVAnsiToSysString(QVVerInfo::ProductGuid()); }
QVBStr TQVIdentity::ProductUrl() { return QVAnsiToSysString(QVVerInfo::ProductUrl()); }
QVBStr TQVIdentity::ProductVersionInfo() {
  return QVAnsiToSysString(QVVerInfo::ProductVersionInfo());
}
QVBStr TQVIdentity::ProductEdition() { return QVAnsiToSysString(QVVerInfo::cProductEdition); }
