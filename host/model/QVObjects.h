// The object stream: both documents are stored as a flat sequence of small self-describing records
// (string, integer and float records keyed by alias hashes), objects between begin and end markers.
//
// Reading is strict and sequential: a record that does not match is never skipped; the value
// provider (if any) may stand in for it without consuming anything. When no value is supplied the
// error names what was being read: the property ("Unable to read value of integer property
// (MaxErrors)."), or the object for its markers ("Error reading object (TAWorkspace).", "Unable to
// find object class (...)."). A file that ends early, a length or element count larger than the
// rest of the file could hold, or bags that together claim more elements than the whole file
// could hold, gives "Stream read error."; nothing is allocated beyond the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "CodeGenTypes.h"
#include "QVUtility.h"

/// Supplies a value for a record that is not in the file: answers true and sets Value, or false.
/// AObject is the object being read (null while the header is read).
using TQVObjectStreamerValueProvider =
    std::function<bool(const std::string& Alias, TCodeGenBase* AObject, std::string& Value)>;

/// The signature that opens every options and workspace file.
inline constexpr const char* cQVFileSignature = "{8CE5512A-8121-431B-8651-9774715B5125}";

/// The alias hash: the sum of the unsigned byte values of Name.
uint32_t GetAliashHash(std::string_view Name);

/// The provider of the options file: every missing record reads as "0", so an options file
/// written before a property existed still loads.
bool QVOptionsValueProvider(const std::string& Alias, TCodeGenBase* AObject, std::string& Value);

/// Saves and loads document trees in the object stream format.
class TQVObjectStreamer {
 public:
  /// Disk is where saving goes (tests pass failing ones).
  explicit TQVObjectStreamer(TQVDiskInterface& Disk = QVRealDisk()) : fDisk(Disk) {}

  /// Writes the header and AObject's block; replaces FileName only once the whole file is safely
  /// on disk, so a failure leaves the previous file as it was. Alias is not stored.
  void SaveObjectToFile(const std::string& FileName, const std::string& Alias,
                        TCodeGenBase& AObject);
  /// Reads a new object of AClass, owned by the caller and with Owner as its owner, from FileName.
  /// On any error nothing is left behind and the error propagates. Alias is not used.
  std::unique_ptr<TCodeGenBase> LoadObjectFromFile(const std::string& FileName,
                                                   const std::string& Alias,
                                                   TQVObjectStreamerValueProvider ValueProvider,
                                                   TCodeGenBase* Owner,
                                                   const TCodeGenClass& AClass);
  template <class T>
  std::unique_ptr<T> LoadObjectFromFile(const std::string& FileName, const std::string& Alias,
                                        TQVObjectStreamerValueProvider ValueProvider,
                                        TCodeGenBase* Owner = nullptr) {
    return std::unique_ptr<T>(static_cast<T*>(
        LoadObjectFromFile(FileName, Alias, std::move(ValueProvider), Owner, T::ClassInfo())
            .release()));
  }

  /// The bytes of a file holding AObject.
  std::string SaveObjectToBytes(TCodeGenBase& AObject);
  /// LoadObjectFromFile on bytes already in memory.
  std::unique_ptr<TCodeGenBase> LoadObjectFromBytes(std::string_view Bytes,
                                                    TQVObjectStreamerValueProvider ValueProvider,
                                                    TCodeGenBase* Owner,
                                                    const TCodeGenClass& AClass);

 private:
  // Writing.
  void WriteStringRecord(std::string_view Alias, std::string_view Value);
  void WriteInteger(std::string_view Name, int32_t Value);
  void WriteFloat(std::string_view Name, double Value);
  void WriteExecute(TCodeGenBase& AObject);
  void WriteProperties(TCodeGenBase& AObject);

  // Reading.
  bool TryReadString(std::string_view Alias, std::string& Value);
  bool TryReadInteger(std::string_view Name, int32_t& Value);
  bool AskProvider(const std::string& Alias, TCodeGenBase* AObject, std::string& Value);
  std::string ReadString(const std::string& Alias, TCodeGenBase* AObject);
  int32_t ReadInteger(const std::string& Name, TCodeGenBase* AObject);
  double ReadFloat(const std::string& Name, TCodeGenBase* AObject);
  void ReadHeader();
  void ReadBegin(TCodeGenBase& AObject);
  void ReadEnd(TCodeGenBase& AObject);
  void ReadExecute(TCodeGenBase& AObject);
  void ReadProperties(TCodeGenBase& AObject);
  void ReadBytes(void* Data, size_t Size);
  size_t Remaining() const { return fInput.size() - fPos; }

  TQVDiskInterface& fDisk;
  std::string fOutput;      // the file being written
  std::string_view fInput;  // the file being read
  size_t fPos = 0;
  size_t fElementBudget = 0;  // bag elements the rest of this load may still create
  TQVObjectStreamerValueProvider fValueProvider;
};
