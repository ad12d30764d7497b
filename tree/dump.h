// A compact, canonical one-line text of a tree::Value, for tests: two trees
// that are equal as trees dump to the same text whatever the order of their
// mapping entries, and a failing comparison shows the whole shape.
//
//   null  true  false  int(-5)  uint(18446744073709551615)
//   double(1)  double(-0)  double(1e+21)  double(nan)  double(-inf)
//   text("a\"b\\c\x01")  time(2001-12-14T21:59:43.1Z)
//   list[null,text("x")]  map{a:double(1),"b c":list[]}  anymap{int(1):null}
//
// Doubles use the shortest digits that read back. Text escapes ", \ and every
// byte that is a control character or not part of valid UTF-8 as \xhh; other
// UTF-8 is kept. Keys of a text-keyed map are bare when they are non-empty and
// made of ASCII letters, digits and _ - . / only, else quoted like text.
// Entries are sorted: map keys by their bytes, anymap keys by their dump.
#ifndef TREE_DUMP_H_
#define TREE_DUMP_H_

#include <string>

#include "tree/value.h"

namespace pbconv::tree {

// Works without recursion along lists and map values, so deep trees dump too.
std::string Dump(const Value& v);

}  // namespace pbconv::tree

#endif  // TREE_DUMP_H_
