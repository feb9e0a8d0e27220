// The names of a syntax tree's elements and attributes: the root "url" with the source's path in
// "id", one "r" per reduced rule and one "t" per token, each with its number in "id" and its
// line in "ln". Packages write them; the host reads them.
#pragma once

inline constexpr const char* cRootElementName = "url";
inline constexpr const char* cRuleElementName = "r";
inline constexpr const char* cTokenElementName = "t";
inline constexpr const char* cElementIdAttr = "id";
inline constexpr const char* cElementLineNumAttr = "ln";
