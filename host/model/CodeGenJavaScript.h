// Renders a document object as JavaScript source, one statement per line: objects become
// JavaScript objects, bags arrays, and each document class a constructor function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CodeGenTypes.h"

/// Renders a sub-object that is not a document object: answers true and sets Value, or false.
using TQVJavaScriptForeign =
    std::function<bool(const std::string& Path, const void* Object, std::string& Value)>;

/// Appends the text of Instance and everything below it to Destination, naming the top Alias.
void JavaScriptSaveObject(std::vector<std::string>& Destination, const std::string& Alias,
                          TCodeGenBase& Instance, const TQVJavaScriptForeign& Foreign = nullptr);

/// "Alias=New;" ("var " first when Alias has neither "." nor "[").
void JavaScriptCreate(std::vector<std::string>& Destination, const std::string& Alias,
                      const std::string& New);
/// "Alias=Value;" ("var " first as above).
void JavaScriptSaveAsString(std::vector<std::string>& Destination, const std::string& Alias,
                            const std::string& Value);
/// "Alias=Value;" with Value in decimal ("var " first as above).
void JavaScriptSaveInteger(std::vector<std::string>& Destination, const std::string& Alias,
                           int32_t Value);
/// "Alias='Value';" with Value encoded for JavaScript; a "var " line keeps Value as it is.
void JavaScriptSaveString(std::vector<std::string>& Destination, const std::string& Alias,
                          const std::string& Value);
/// Keeps "#", "&", ";", digits and ASCII letters; every other byte becomes "&#" decimal ";".
std::string JavaScriptSafeString(const std::string& Value);
