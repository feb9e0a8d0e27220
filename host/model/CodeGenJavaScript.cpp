/*
 * Walks a document object through its class's sorted properties and appends the JavaScript
 * statements that rebuild it. One writer serves each JavaScriptSaveObject call: Render creates the
 * array or object for a path, RenderMembers fills it, and sub-objects go back through Render.
 * Lines reach the destination as they are made, so those written before an EQVError stay there.
 * Rendering a bag moves its cursor and leaves it at the end.
 */
#include "CodeGenJavaScript.h"

#include <cstdio>
#include <set>

#include "QVUtility.h"

namespace {

bool isMember(const std::string& Alias) {
  // A dot or bracket means the path hangs off something declared earlier, and JavaScript allows no
  // "var" before such a path.
  return Alias.find('.') != std::string::npos || Alias.find('[') != std::string::npos;
}

std::string declared(const std::string& Alias) { return isMember(Alias) ? Alias : "var " + Alias; }

bool isScalar(const TQVPropInfo& Prop) {
  return Prop.Kind != TQVPropKind::Class && Prop.Kind != TQVPropKind::Foreign;
}

/// The shortest general form with 15 significant digits, exponent as "E" and its digits only
/// ("1E20", "1.5E-7").
std::string floatToText(double Value) {
  // For 1.5e-7, printf gives "1.5E-07": the mantissa is "1.5", the sign "-" is kept and "07" loses
  // its zero, giving "1.5E-7". A plus sign is dropped, so "1E+20" becomes "1E20". Text without an
  // "E", such as "2.5", returns unchanged.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", Value);
  std::string text = buf;
  size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "E" + sign + exponent;
}

class TJavaScriptWriter {
 public:
  TJavaScriptWriter(std::vector<std::string>& Destination, const TQVJavaScriptForeign& Foreign)
      : fOut(Destination), fForeign(Foreign) {}

  void Render(TCodeGenBase& Object, const std::string& Alias) {
    if (auto* bag = dynamic_cast<TCodeGenBag*>(&Object)) {
      JavaScriptCreate(fOut, Alias, "new Array()");
      JavaScriptSaveInteger(fOut, Alias + ".size", bag->Count());
      // The bag itself is rendered as each row, its properties being read at the cursor. An empty
      // bag leaves just the array and a size of 0.
      for (bag->First(); !bag->Eol(); bag->Next()) {
        std::string element = Alias + "[" + std::to_string(bag->Index()) + "]";
        JavaScriptCreate(fOut, element, "new Object()");
        RenderMembers(*bag, element);
      }
    } else {
      JavaScriptCreate(fOut, Alias, "new Object()");
      RenderMembers(Object, Alias);
    }
  }

 private:
  void RenderMembers(TCodeGenBase& Object, const std::string& Alias) {
    const TCodeGenClass& cls = Object.ClassType();
    std::vector<const TQVPropInfo*> scalars;
    for (const TQVPropInfo* prop : cls.SortedProperties)
      if (isScalar(*prop)) scalars.push_back(prop);

    // The insert succeeds just for a class name new to this writer, so the function is written
    // once, ahead of the first call to it.
    if (!scalars.empty() && fMet.insert(cls.ClassName).second) {
      std::string params;
      for (const TQVPropInfo* prop : scalars)
        params += (params.empty() ? "" : ", ") + std::string(prop->Name);
      fOut.push_back("");
      fOut.push_back("function " + cls.ClassName + " (" + params + "){");
      for (const TQVPropInfo* prop : scalars)
        fOut.push_back(std::string("  this.") + prop->Name + " = " + prop->Name + ";");
      fOut.push_back("}");
    }

    if (!scalars.empty()) {
      // Same list and order as the parameters above, since JavaScript matches arguments by
      // position.
      std::string values;
      for (const TQVPropInfo* prop : scalars) {
        if (!values.empty()) values += ", ";
        values += ValueText(Object, *prop);
      }
      // This replaces the object Render created, so it must come before the members below, which
      // would otherwise be lost with the old object. Render has already declared the alias, hence
      // no "var".
      fOut.push_back(Alias + " = new " + cls.ClassName + "(" + values + ");");
    } else if (!dynamic_cast<TCodeGenBag*>(&Object)) {
      JavaScriptCreate(fOut, Alias, "new Object()");
    }

    for (const TQVPropInfo* prop : cls.SortedProperties) {
      std::string member = Alias + "." + prop->Name;
      if (prop->Kind == TQVPropKind::Class) {
        // A null sub-object writes nothing, so the member stays undefined in the script.
        if (TCodeGenBase* sub = prop->GetObject(Object)) Render(*sub, member);
      } else if (prop->Kind == TQVPropKind::Foreign) {
        const void* foreign = prop->GetForeign(Object);
        if (!foreign) continue;
        std::string text;
        // An absent callback and one that answers false end the same way.
        if (!fForeign || !fForeign(member, foreign, text))
          throw EQVError(std::string("Unsupported class type (") + prop->ForeignClassName + ").");
        // The path has a dot, so JavaScriptSaveString encodes the already encoded text again;
        // "turns&#32;3" passes through that unchanged.
        JavaScriptSaveString(fOut, member, JavaScriptSafeString(text));
      }
    }
  }

  static std::string ValueText(TCodeGenBase& Object, const TQVPropInfo& Prop) {
    switch (Prop.Kind) {
      case TQVPropKind::Integer:
        return std::to_string(Prop.GetInteger(Object));
      case TQVPropKind::Boolean:
        return Prop.GetInteger(Object) ? "true" : "false";
      case TQVPropKind::Float:
        return floatToText(Prop.GetFloat(Object));
      case TQVPropKind::String:
        return "'" + JavaScriptSafeString(Prop.GetString(Object)) + "'";
      default:
        // Class and Foreign properties don't get here, because RenderMembers passes on just what
        // isScalar accepts.
        throw EQVError(std::string("Unsupported property type (") + Prop.Name + ").");
    }
  }

  // Both references must outlive the writer, which holds here because it lives for a single
  // expression in JavaScriptSaveObject.
  std::vector<std::string>& fOut;
  const TQVJavaScriptForeign& fForeign;
  std::set<std::string> fMet;  // classes whose constructor function has been written
};

}  // namespace

void JavaScriptSaveObject(std::vector<std::string>& Destination, const std::string& Alias,
                          TCodeGenBase& Instance, const TQVJavaScriptForeign& Foreign) {
  TJavaScriptWriter(Destination, Foreign).Render(Instance, Alias);
}

void JavaScriptCreate(std::vector<std::string>& Destination, const std::string& Alias,
                      const std::string& New) {
  Destination.push_back(declared(Alias) + "=" + New + ";");
}

void JavaScriptSaveAsString(std::vector<std::string>& Destination, const std::string& Alias,
                            const std::string& Value) {
  Destination.push_back(declared(Alias) + "=" + Value + ";");
}

void JavaScriptSaveInteger(std::vector<std::string>& Destination, const std::string& Alias,
                           int32_t Value) {
  Destination.push_back(declared(Alias) + "=" + std::to_string(Value) + ";");
}

void JavaScriptSaveString(std::vector<std::string>& Destination, const std::string& Alias,
                          const std::string& Value) {
  std::string text = isMember(Alias) ? QVJavaScriptEncodeValue(Value) : Value;
  Destination.push_back(declared(Alias) + "='" + text + "';");
}

std::string JavaScriptSafeString(const std::string& Value) {
  // Keeping "&", "#" and ";" lets encoded text pass through a second time unchanged. A quote
  // becomes "&#39;", so it can't end the literal around it.
  static const TQVCharSet kSafe =
      QVCharRanges({{'#', '#'}, {'&', '&'}, {';', ';'}, {'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
  return CharEncode(Value, kSafe);
}
