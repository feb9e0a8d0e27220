// A tree as people read it while writing queries: each rule and token element with the name its
// number stands for, and each token with its column. Only what is shown changes; tree files keep
// exactly the bytes the package wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QVMorvaneIntf.h"

/// The position of one token element of a tree, in the order the elements are written.
struct TQVTokenPosition {
  int32_t Line = 0;
  int32_t Column = 0;  ///< 1-based, in bytes of the source line
};

/// Tree (the text of a tree file) with a name attribute after the id of every "r" element (the
/// rule's name in IYaccSchema) and every "t" element (the token's name in ILexSchema), and, when
/// Columns is given, a col attribute after the ln of each token element that has one, taking
/// the positions in order. A number a schema does not know gets no name.
std::string QVAnnotateTree(std::string_view Tree, IQVMorvaneSchema* IYaccSchema,
                           IQVMorvaneSchema* ILexSchema,
                           const std::vector<TQVTokenPosition>* Columns = nullptr);
