// A language package for the tests of this folder, in process: fixed schemas, and a tree made of
// the file's lines. A file whose first line is "BROKEN n" fails with n error records ("BROKEN"
// alone fails without any); "WARN n" writes its tree and reports n warnings; "DEEP n" writes a
// tree n rule elements deep; "RAW text" writes text as it is after the declaration. A line
// "INCLUDE path" is replaced by the lines of that file, which is reported to the host's options
// as a dependency first ("INCLUDE" of a missing file reports it and includes nothing). With a
// Disk, files are read from it instead of the machine's file system.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVDiskInterface.h"
#include "QVInterfacedObject.h"
#include "QVProcessingInfoF.h"

namespace qvtest {

struct TSchemaEntry {
  int32_t Id;
  std::string Name;
  std::string Semantics;
};

class TFakeSchema final : public TQVInterfacedObject<IQVMorvaneSchema> {
 public:
  explicit TFakeSchema(std::vector<TSchemaEntry> Entries) : fEntries(std::move(Entries)) {}
  int32_t GetCount() override { return static_cast<int32_t>(fEntries.size()); }
  int32_t GetId(int32_t I) override { return fEntries.at(static_cast<size_t>(I)).Id; }
  QVBStr GetName(int32_t I) override {
    return QVAnsiToSysString(fEntries.at(static_cast<size_t>(I)).Name);
  }
  QVBStr GetSemantics(int32_t I) override {
    return QVAnsiToSysString(fEntries.at(static_cast<size_t>(I)).Semantics);
  }

 private:
  std::vector<TSchemaEntry> fEntries;
};

/// Rule 1 "goal" over the lines, rule 2 "line" per line, rules 61/62 "compound_stmt".
inline std::vector<TSchemaEntry> DefaultRules() {
  return {{1, "goal", "lines"},
          {2, "line", "tkText"},
          {61, "compound_stmt", "tkBegin stmts tkEnd"},
          {62, "compound_stmt", "tkBegin tkEnd"}};
}

class TFakePackage final : public TQVInterfacedObject<IQVMorvaneLanguagePackage> {
 public:
  std::vector<TSchemaEntry> Rules = DefaultRules();
  /// Token table ids are entry numbers, as in the real packages (kinds 257, 258).
  std::vector<TSchemaEntry> Tokens = {{1, "tkText", ""}, {2, "tkBegin", ""}};
  /// Paths in the order they were compiled.
  std::vector<std::string> Compiled;
  /// Called at the start of each compile with its number (1-based).
  std::function<void(int)> OnCompile;
  /// The defines and search paths of each compile's options ("-" for none), as "defines|paths".
  std::vector<std::string> OptionsSeen;
  /// Where sources and includes are read from (null: the machine's file system).
  TQVDiskInterface* Disk = nullptr;

  QVBStr PackageGuid() override {
    return QVAnsiToSysString("{6D6F7276-0000-4000-8000-0000000000FA}");
  }
  QVBStr PackageCopyright() override { return QVAnsiToSysString("Copyright fake"); }
  QVBStr BaseLanguageVersion() override { return QVAnsiToSysString("1"); }
  QVBStr BaseLanguage() override { return QVAnsiToSysString("Fake Language"); }
  QVBStr BaseLanguageDescription() override { return QVAnsiToSysString("Lines of text."); }
  QVBStr FileNameFilter() override { return QVAnsiToSysString("Fake (*.fk)|*.fk"); }
  IQVMorvaneSchema* ILexSchema() override { return keep(fLex, Tokens); }
  IQVMorvaneSchema* IYaccSchema() override { return keep(fYacc, Rules); }
  QVBool CreateSyntaxHighlighterForUrl(const char16_t*, IQVMorvaneExecutionContext*,
                                       IQVMorvaneProcessingOptions*, IQVSyntaxHighlight** H,
                                       IQVMorvaneProcessingInfo** I) override {
    *H = nullptr;
    *I = nullptr;
    return 0;
  }

  QVBool ProduceFullXmlTreeForUrl(const char16_t* Url, IQVMorvaneExecutionContext*,
                                  IQVMorvaneProcessingOptions* IOptions, IQVMorvaneConsumer* C,
                                  IQVMorvaneProcessingInfo** IInfo) override {
    *IInfo = nullptr;
    TQVIntf<IQVMorvaneProcessingInfo> last;
    std::string path = QVSysStringToAnsi(Url);
    std::u16string url = QVAnsiToWide(path);
    int number = 0;
    {
      // Runs on several threads compile files at once.
      std::lock_guard<std::mutex> lock(fSeen);
      Compiled.push_back(path);
      OptionsSeen.push_back(IOptions ? TWideString::adopt(IOptions->GetDefines()).ansi() + "|" +
                                           TWideString::adopt(IOptions->GetSearchPaths()).ansi()
                                     : "-");
      number = static_cast<int>(Compiled.size());
    }
    if (OnCompile) OnCompile(number);
    QVBool ok = 0;
    try {
      std::string text;
      if (!read(path, text)) throw std::runtime_error("Cannot open file \"" + path + "\".");
      std::istringstream in(text);
      std::vector<std::string> lines;
      for (std::string l; std::getline(in, l);) {
        if (l.rfind("INCLUDE ", 0) != 0) {
          lines.push_back(l);
          continue;
        }
        const std::string included = l.substr(8);
        void* options2 = nullptr;
        if (IOptions &&
            IOptions->QueryInterface(IID_IQVMorvaneProcessingOptions2, &options2) == QV_S_OK) {
          auto o = TQVIntf<IQVMorvaneProcessingOptions2>::adopt(
              static_cast<IQVMorvaneProcessingOptions2*>(options2));
          o->NoteDependency(w(included).get());
        }
        std::string includedText;
        read(included, includedText);
        std::istringstream inc(includedText);
        for (std::string i; std::getline(inc, i);) lines.push_back(i);
      }
      std::string first = lines.empty() ? "" : lines[0];
      if (first.rfind("RAW ", 0) == 0) {
        C->AddRaw(w(first.substr(4)).get());
        *IInfo = last.detach();
        return 1;
      }
      if (first.rfind("BROKEN", 0) == 0) {
        int n = first.size() > 7 ? std::stoi(first.substr(7)) : 0;
        C->BeginElementWithAttr(w("url").get(), w("id").get(), w(path).get());  // partial output
        for (int i = 1; i <= n; ++i)
          TQVProcessingInfo::Append(last, icError, 2, url, u"Bad line " + num(i) + u".", u"", u"",
                                    0, i, 1);
        *IInfo = last.detach();
        return 0;
      }
      if (first.rfind("DEEP", 0) == 0) {
        int n = std::stoi(first.substr(5));
        C->BeginElementWithAttr(w("url").get(), w("id").get(), w(path).get());
        for (int i = 0; i < n; ++i)
          C->BeginElementWithAttrs(w("r").get(), w("id").get(), w(i % 2 ? "61" : "2").get(),
                                   w("ln").get(), w("1").get());
        C->BeginElementWithAttrs(w("t").get(), w("id").get(), w("257").get(), w("ln").get(),
                                 w("1").get());
        C->AddValue(w("deep").get());
        C->EndElement(w("t").get());
        for (int i = 0; i < n; ++i) C->EndElement(w("r").get());
        C->EndElement(w("url").get());
        *IInfo = last.detach();
        return 1;
      }
      if (first.rfind("WARN", 0) == 0) {
        int n = std::stoi(first.substr(5));
        for (int i = 1; i <= n; ++i)
          TQVProcessingInfo::Append(last, icWarning, 3, url, u"Odd line " + num(i) + u".", u"", u"",
                                    0, i, 2);
      }
      C->BeginElementWithAttr(w("url").get(), w("id").get(), w(path).get());
      C->BeginElementWithAttrs(w("r").get(), w("id").get(), w("1").get(), w("ln").get(),
                               w("1").get());
      for (size_t i = 0; i < lines.size(); ++i) {
        std::string ln = std::to_string(i + 1);
        bool compound = lines[i].rfind("begin", 0) == 0;
        C->BeginElementWithAttrs(w("r").get(), w("id").get(), w(compound ? "61" : "2").get(),
                                 w("ln").get(), w(ln).get());
        C->BeginElementWithAttrs(w("t").get(), w("id").get(), w("257").get(), w("ln").get(),
                                 w(ln).get());
        C->AddValue(w(lines[i]).get());
        C->EndElement(w("t").get());
        C->EndElement(w("r").get());
      }
      C->EndElement(w("r").get());
      C->EndElement(w("url").get());
      ok = 1;
    } catch (const std::exception& e) {
      TQVProcessingInfo::Append(last, icError, 1, url, QVAnsiToWide(e.what()), u"", u"", -1, -1,
                                -1);
    }
    *IInfo = last.detach();
    return ok;
  }

 private:
  std::mutex fSeen;  ///< for Compiled and OptionsSeen
  bool read(const std::string& Path, std::string& Text) {
    if (Disk) return Disk->ReadFile(Path, Text) == TQVReadStatus::Okay;
    std::ifstream in(Path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    Text = all.str();
    return true;
  }
  static TWideString w(const std::string& s) { return TWideString(std::string_view(s)); }
  static std::u16string num(int i) { return QVAnsiToWide(std::to_string(i)); }
  IQVMorvaneSchema* keep(TQVIntf<IQVMorvaneSchema>& slot, const std::vector<TSchemaEntry>& e) {
    if (!slot) slot = TQVIntf<IQVMorvaneSchema>(new TFakeSchema(e));
    slot->AddRef();
    return slot.get();
  }
  TQVIntf<IQVMorvaneSchema> fLex, fYacc;
};

}  // namespace qvtest
