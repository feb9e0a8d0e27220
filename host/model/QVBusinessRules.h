// Validation of edited document objects before they are accepted: one rules class per document
// class, each checking in a fixed order and raising the first failure's message.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "QVObjectSchema.h"

/// Base of the rules classes; accepts every object.
class TQVObjectRules {
 public:
  virtual ~TQVObjectRules() = default;
  /// Returns if AObject is acceptable, raises with the reason otherwise; may complete AObject.
  virtual void AssertObject(TCodeGenBase& AObject);

  /// Raises "Empty field is not allowed ("FieldName")." for an empty Value.
  static void RaiseIfEmptyString(const std::string& Value, const std::string& FieldName);
  /// Raises "String is too long (MaxLen symbols maximum)." for a longer Value.
  static void RaiseIfTooLong(const std::string& Value, size_t MaxLen);
  /// Raises "At least one element in the collection is required ("BagName")." for an empty bag.
  static void RaiseIfEmptyBag(const TCodeGenBag& Bag, const std::string& BagName);
};

/// Environment options: the temp folder must exist.
class TQVOptionsRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// An installed package: its library must load and report an identity not installed yet; the
/// entry then takes the package's identifier and language name.
class TQVPackageRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// A processing template: identifier (made if missing), name and body.
class TQVTmplRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// A query: identifier (made if missing), name, selection and at least one column.
class TQVQueryRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// A query column: name and expression.
class TQVSelectRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// A workspace's identity: its name.
class TQVWorkspaceRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// A project's files: only the class is checked.
class TQVFilesRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// A project's error log: only the class is checked.
class TQVErrorsRules : public TQVObjectRules {
 public:
  void AssertObject(TCodeGenBase& AObject) override;
};

/// The rules of a document class (exact class match); TQVObjectRules itself for the others.
std::unique_ptr<TQVObjectRules> QVFindRulesForClass(const TCodeGenClass& AClass);
